// The record a call leaves in its conversation, the rating after it, and the one-toast-per-2 s
// rule for call errors.

export type CallRecordStatus = 'completed' | 'rejected' | 'timeout' | 'cancelled'

/** H:MM:SS with hours, else M:SS (minutes not padded). */
export function formatCallDuration(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds))
  const h = Math.floor(s / 3600)
  const m = Math.floor((s % 3600) / 60)
  const ss = String(s % 60).padStart(2, '0')
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${m}:${ss}`
}

/** MM:SS, HH:MM:SS past an hour: the in-call counter. */
export function formatCallClock(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds))
  const h = Math.floor(s / 3600)
  const pad = (n: number) => String(n).padStart(2, '0')
  const rest = `${pad(Math.floor((s % 3600) / 60))}:${pad(s % 60)}`
  return h > 0 ? `${pad(h)}:${rest}` : rest
}

type T = (key: string, params?: Record<string, unknown>) => string

export function callRecordContent(status: string, duration: number, t: T): string {
  switch (status) {
    case 'completed':
      return t('call.durationFormat', { duration: formatCallDuration(duration) })
    case 'rejected':
      return t('call.rejected')
    case 'timeout':
      return t('call.timeout')
    case 'cancelled':
      return t('call.cancelled')
    default:
      return t('call.notConnected')
  }
}

export interface CallFeedback {
  conversationId: string
  targetUserId: string
  rating: number
  text: string
  duration: number
  callType: 'audio' | 'video'
}

export const FEEDBACK_KEY = 'call_feedback'
export const FEEDBACK_KEPT = 100

/** Keeps feedback that could not be sent: newest first, at most 100. */
export function storeFeedbackLocally(feedback: CallFeedback, storage: Storage = localStorage, now = Date.now()): void {
  let list: unknown[] = []
  try {
    const parsed = JSON.parse(storage.getItem(FEEDBACK_KEY) || '[]')
    if (Array.isArray(parsed)) list = parsed
  } catch {
    list = []
  }
  const id = `${now}_${Math.random().toString(16).slice(2, 10)}`
  list.unshift({ ...feedback, id, at: now })
  try {
    storage.setItem(FEEDBACK_KEY, JSON.stringify(list.slice(0, FEEDBACK_KEPT)))
  } catch {
    // storage full: the thanks is shown all the same
  }
}

/** Lets one toast through per window; the rest are swallowed. */
export function toastGate(windowMs = 2000, now: () => number = Date.now) {
  let last = -Infinity
  return (): boolean => {
    const at = now()
    if (at - last < windowMs) return false
    last = at
    return true
  }
}

/** "good", "medium" or "poor" from a statistics sample. */
export function callQuality(s: { packetLossRate?: number; packetsLost?: number; packetsReceived?: number; rttMs?: number; roundTripTime?: number }): 'good' | 'medium' | 'poor' {
  const loss = s.packetLossRate ?? (s.packetsLost ?? 0) / Math.max(1, (s.packetsLost ?? 0) + (s.packetsReceived ?? 0))
  const rtt = s.rttMs ?? (s.roundTripTime ?? 0) * 1000
  if (loss < 0.03 && rtt < 250) return 'good'
  if (loss < 0.1 && rtt < 600) return 'medium'
  return 'poor'
}

export function callDetailLine(s: { packetLossRate?: number; rttMs?: number; roundTripTime?: number; inboundKbps?: number; outboundKbps?: number }, t: T): string {
  const parts: string[] = []
  const rtt = s.rttMs ?? (s.roundTripTime ?? 0) * 1000
  parts.push(`${Math.round(rtt)}ms`)
  const loss = Math.round((s.packetLossRate ?? 0) * 100)
  if (loss) parts.push(t('call.packetLoss', { n: loss }))
  const down = Math.round(s.inboundKbps ?? 0)
  const up = Math.round(s.outboundKbps ?? 0)
  if (down || up) parts.push(`↓${down} ↑${up} kbps`)
  return parts.join(' · ')
}
