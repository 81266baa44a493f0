// A fake peer connection, media and signalling for the engine's tests: enough of WebRTC's
// state machine (signalling states, descriptions, candidates) to show what the engine does.
import { vi } from 'vitest'
import type { EngineDeps } from './CallEngine'

type Rec = Record<string, unknown>

export class FakeTrack {
  static n = 0
  id = `t${++FakeTrack.n}`
  enabled = true
  muted = false
  readyState: 'live' | 'ended' = 'live'
  onunmute: (() => void) | null = null
  constructor(public kind: 'audio' | 'video') {}
  stop() {
    this.readyState = 'ended'
  }
}

export class FakeStream {
  tracks: FakeTrack[]
  constructor(tracks: FakeTrack[] = []) {
    this.tracks = [...tracks]
  }
  getTracks() {
    return [...this.tracks]
  }
  getAudioTracks() {
    return this.tracks.filter((t) => t.kind === 'audio')
  }
  getVideoTracks() {
    return this.tracks.filter((t) => t.kind === 'video')
  }
  addTrack(t: FakeTrack) {
    this.tracks.push(t)
  }
  removeTrack(t: FakeTrack) {
    this.tracks = this.tracks.filter((x) => x !== t)
  }
}

export class FakePC {
  signalingState: RTCSignalingState = 'stable'
  connectionState = 'new'
  iceConnectionState = 'new'
  localDescription: RTCSessionDescriptionInit | null = null
  remoteDescription: RTCSessionDescriptionInit | null = null
  added: RTCIceCandidateInit[] = []
  senders: { track: FakeTrack | null; replaceTrack: ReturnType<typeof vi.fn>; getParameters: () => Rec; setParameters: ReturnType<typeof vi.fn> }[] = []
  closed = false
  restarted = 0
  offers: (RTCOfferOptions | undefined)[] = []
  statsReport = new Map<string, Rec>()
  rejectCandidate: string | null = null
  onicecandidate: ((ev: { candidate: unknown }) => void) | null = null
  ontrack: ((ev: { track: FakeTrack }) => void) | null = null
  ondatachannel: ((ev: { channel: unknown }) => void) | null = null
  onconnectionstatechange: (() => void) | null = null
  oniceconnectionstatechange: (() => void) | null = null
  channel = { readyState: 'connecting', sent: [] as string[], send(t: string) { this.sent.push(t) }, close() {}, onmessage: null as null | ((e: { data: unknown }) => void) }
  constructor(public config: RTCConfiguration) {}
  createDataChannel() {
    return this.channel
  }
  addTrack(track: FakeTrack) {
    const params: Rec = { encodings: [] }
    this.senders.push({ track, replaceTrack: vi.fn(async () => {}), getParameters: () => params, setParameters: vi.fn(async (p: Rec) => Object.assign(params, p)) })
  }
  getSenders() {
    return this.senders
  }
  async createOffer(options?: RTCOfferOptions) {
    this.offers.push(options)
    return { type: 'offer' as const, sdp: `offer-${this.offers.length}` }
  }
  async createAnswer() {
    return { type: 'answer' as const, sdp: 'answer' }
  }
  async setLocalDescription(d: RTCSessionDescriptionInit) {
    if (d.type === 'rollback') {
      this.localDescription = null
      this.signalingState = 'stable'
      return
    }
    this.localDescription = d
    this.signalingState = d.type === 'offer' ? 'have-local-offer' : 'stable'
  }
  async setRemoteDescription(d: RTCSessionDescriptionInit) {
    if (d.type === 'offer' && this.signalingState === 'have-local-offer') throw new Error('Failed to set remote offer sdp: Called in wrong state: have-local-offer')
    this.remoteDescription = d
    this.signalingState = d.type === 'offer' ? 'have-remote-offer' : 'stable'
  }
  async addIceCandidate(c: RTCIceCandidateInit) {
    if (c.candidate === this.rejectCandidate) throw new Error('bad candidate')
    this.added.push(c)
  }
  restartIce() {
    this.restarted += 1
  }
  async getStats() {
    return this.statsReport
  }
  close() {
    this.closed = true
  }
  // test drivers
  connect() {
    this.connectionState = 'connected'
    this.onconnectionstatechange?.()
  }
}

export function fakeEngineWorld(o: { blacklisted?: string[]; getUserMedia?: EngineDeps['getUserMedia'] } = {}) {
  const sent: { type: string; data: Rec }[] = []
  const listeners = new Map<string, Set<(p: unknown) => void>>()
  const pcs: FakePC[] = []
  const captured: FakeStream[] = []
  const securityLog = vi.fn()
  const deps: EngineDeps = {
    signalling: {
      send: (type, data) => void sent.push({ type, data }),
      on: (e, h) => void (listeners.get(e) ?? listeners.set(e, new Set()).get(e)!).add(h),
      off: (e, h) => void listeners.get(e)?.delete(h),
    },
    createPeerConnection: (config) => {
      const pc = new FakePC(config)
      pcs.push(pc)
      return pc as unknown as RTCPeerConnection
    },
    getUserMedia:
      o.getUserMedia === undefined
        ? async (c) => {
            const s = new FakeStream([...(c.audio ? [new FakeTrack('audio')] : []), ...(c.video ? [new FakeTrack('video')] : [])])
            captured.push(s)
            return s as unknown as MediaStream
          }
        : o.getUserMedia,
    createMediaStream: () => new FakeStream() as unknown as MediaStream,
    iceServers: async () => [],
    fallbackIceServers: () => [],
    isBlacklisted: (id) => (o.blacklisted ?? []).includes(id),
    securityLog,
    requestMacMediaAccess: async () => {},
    describeMediaError: (e) => `described: ${(e as Error)?.name ?? ''}`,
  }
  /** A frame from the other side, as the realtime client emits it. */
  const deliver = async (type: string, data: Rec) => {
    for (const h of [...(listeners.get(type) ?? [])]) h(data)
    await flush()
  }
  const types = () => sent.map((s) => s.type)
  return { deps, sent, types, pcs, captured, securityLog, deliver, listeners }
}

/** Lets pending promise chains run (the engine awaits between steps). */
export async function flush(times = 10): Promise<void> {
  for (let i = 0; i < times; i++) await Promise.resolve()
}
