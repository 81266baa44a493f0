// Call statistics: one sample from a peer connection's report (rates against the previous one)
// and the bitrate the video sender is held to for that sample.

export interface StatsTotals {
  bytesReceived: number
  bytesSent: number
  packetsReceived: number
  packetsSent: number
  packetsLost: number
  jitter: number
  roundTripTime: number
  at?: number
}

export interface StatsSample extends StatsTotals {
  inboundKbps?: number
  outboundKbps?: number
  packetLossRate?: number
  rttMs: number
}

type Entry = Record<string, unknown> & { type?: string }
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0)

export function statsSample(report: RTCStatsReport | Iterable<Entry> | Map<string, Entry>, previous: StatsTotals | null, now: number): StatsSample {
  const totals: StatsTotals = { bytesReceived: 0, bytesSent: 0, packetsReceived: 0, packetsSent: 0, packetsLost: 0, jitter: 0, roundTripTime: 0 }
  const entries: Entry[] = []
  ;(report as { forEach(cb: (v: Entry) => void): void }).forEach((v: Entry) => entries.push(v))
  for (const s of entries) {
    if (s.type === 'inbound-rtp') {
      totals.bytesReceived += num(s.bytesReceived)
      totals.packetsReceived += num(s.packetsReceived)
      totals.packetsLost += num(s.packetsLost)
      totals.jitter = Math.max(totals.jitter, num(s.jitter))
    } else if (s.type === 'outbound-rtp') {
      totals.bytesSent += num(s.bytesSent)
      totals.packetsSent += num(s.packetsSent)
    } else if (s.type === 'candidate-pair' && s.state === 'succeeded' && s.currentRoundTripTime !== undefined) {
      totals.roundTripTime = num(s.currentRoundTripTime)
    }
  }
  const sample: StatsSample = { ...totals, rttMs: Math.round(totals.roundTripTime * 1000) }
  if (previous && previous.at !== undefined) {
    const elapsed = Math.max(1, now - previous.at)
    sample.inboundKbps = ((totals.bytesReceived - previous.bytesReceived) * 8) / elapsed
    sample.outboundKbps = ((totals.bytesSent - previous.bytesSent) * 8) / elapsed
    const lost = Math.max(0, totals.packetsLost - previous.packetsLost)
    const received = Math.max(0, totals.packetsReceived - previous.packetsReceived)
    sample.packetLossRate = lost / Math.max(1, received + lost)
  }
  return sample
}

/** The cap for the video sender: tested in order, the first that holds wins. */
export function videoBitrateFor(sample: Pick<StatsSample, 'packetLossRate' | 'rttMs' | 'outboundKbps'>): { maxBitrate: number; scaleResolutionDownBy: number } {
  const loss = sample.packetLossRate ?? 0
  const rtt = sample.rttMs
  const out = sample.outboundKbps ?? 0
  if (loss > 0.08 || rtt > 600) return { maxBitrate: 350_000, scaleResolutionDownBy: 2 }
  if (loss > 0.03 || rtt > 350) return { maxBitrate: 800_000, scaleResolutionDownBy: 1.5 }
  if (out > 0 && out < 250) return { maxBitrate: 600_000, scaleResolutionDownBy: 2 }
  return { maxBitrate: 1_500_000, scaleResolutionDownBy: 1 }
}

export async function adaptVideoSender(sender: RTCRtpSender, sample: StatsSample): Promise<void> {
  try {
    const params = sender.getParameters()
    if (!params.encodings || !params.encodings.length) params.encodings = [{}]
    Object.assign(params.encodings[0], videoBitrateFor(sample))
    await sender.setParameters(params)
  } catch {
    // A sender that refuses keeps what it has.
  }
}
