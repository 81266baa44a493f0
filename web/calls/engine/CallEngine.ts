// One call's WebRTC engine: the peer connection, local media, the `webrtc:` frames with the other
// party, ringing and the caller's 60 s limit, the connection watchdog, renegotiation, statistics
// with bitrate adaptation, and the in-call data channel. The call screen makes one per call and
// reacts to its events; every failure is emitted as `error` with a display text.
import { adaptVideoSender, statsSample, type StatsSample, type StatsTotals } from './stats'

type Rec = Record<string, unknown>
type Handler = (payload?: any) => void // eslint-disable-line @typescript-eslint/no-explicit-any

export interface Signalling {
  send(type: string, data: Rec): void
  on(event: string, handler: (payload: unknown) => void): void
  off(event: string, handler: (payload: unknown) => void): void
}

export interface EngineDeps {
  signalling: Signalling
  createPeerConnection(config: RTCConfiguration): RTCPeerConnection
  getUserMedia: ((constraints: MediaStreamConstraints) => Promise<MediaStream>) | null
  createMediaStream(tracks?: MediaStreamTrack[]): MediaStream
  iceServers(): Promise<RTCIceServer[]>
  fallbackIceServers(): RTCIceServer[]
  isBlacklisted(userId: string): boolean
  securityLog(type: string, data: Rec): void
  requestMacMediaAccess(want: { audio?: boolean; video?: boolean }): Promise<void>
  describeMediaError(error: unknown, kind: 'audio' | 'video'): string
}

export interface MediaWish {
  audio: boolean
  video: boolean
}

export const RINGING_INTERVAL_MS = 5_000
export const RINGING_MAX = 12
export const CALL_TIMEOUT_MS = 60_000
export const ICE_RESTART_MS = 8_000
export const WATCHDOG_MS = 20_000
export const STATS_INTERVAL_MS = 1_000
export const CAMERA_SWITCH_PAUSE_MS = 600

export const TEXT_NO_ANSWER = '对方无响应'
export const TEXT_CONNECT_TIMEOUT = '通话连接超时，请检查网络后重试'
export const TEXT_BLACKLISTED = '对方在黑名单中，无法发起通话'
export const TEXT_NO_MEDIA = '当前环境不支持麦克风/摄像头，请使用 Chrome 或 Safari 打开网页版进行语音/视频通话'

const FRAMES = [
  'webrtc:offer',
  'webrtc:answer',
  'webrtc:ice-candidate',
  'webrtc:call-end',
  'webrtc:call-end-by-callee',
  'webrtc:call-reject',
  'webrtc:call-busy',
  'webrtc:call-cancel',
  'webrtc:video-switch',
  'webrtc:video-toggle',
] as const

/** A failure with the text the screen shows. */
export class CallError extends Error {}

const errorOf = (e: unknown, fallback: string): Error => (e instanceof Error ? e : new CallError(typeof e === 'string' && e ? e : fallback))

export class CallEngine {
  readonly conversationId: string
  targetUserId: string
  peerConnection: RTCPeerConnection | null = null
  localStream: MediaStream | null = null
  remoteStream: MediaStream | null = null
  pendingIceCandidates: RTCIceCandidateInit[] = []
  ringingCount = 0
  dataChannel: RTCDataChannel | null = null
  currentFacingMode: 'user' | 'environment' = 'user'
  videoSwitchedOff = false
  hasEstablishedConnection = false
  hasAttemptedIceRestart = false
  lastStats: StatsTotals | null = null

  private ringingTimer: ReturnType<typeof setInterval> | null = null
  private callTimer: ReturnType<typeof setTimeout> | null = null
  private recoveryTimer: ReturnType<typeof setTimeout> | null = null
  private watchdogTimer: ReturnType<typeof setTimeout> | null = null
  private statsTimer: ReturnType<typeof setInterval> | null = null
  private iceServersPromise: Promise<RTCIceServer[]> | null = null
  private ensuringVideo: Promise<boolean> | null = null
  private handlers = new Map<string, Set<Handler>>()
  private listeners = new Map<string, (payload: unknown) => void>()
  private destroyed = false
  private connectedEmitted = false

  constructor(
    conversationId: string,
    targetUserId: string,
    private deps: EngineDeps,
  ) {
    this.conversationId = conversationId
    this.targetUserId = targetUserId
    this.setupWebSocketListeners()
  }

  // ---- events --------------------------------------------------------------------------------

  on(event: string, handler: Handler): void {
    if (!this.handlers.has(event)) this.handlers.set(event, new Set())
    this.handlers.get(event)!.add(handler)
  }

  emit(event: string, payload?: unknown): void {
    for (const h of [...(this.handlers.get(event) ?? [])]) {
      try {
        h(payload)
      } catch (e) {
        console.error('[call] handler of', event, 'failed', e)
      }
    }
  }

  private fail(e: unknown, fallback = '通话出错'): void {
    if (this.destroyed) return
    this.emit('error', errorOf(e, fallback))
  }

  private send(type: string, extra: Rec = {}): void {
    if (this.destroyed && type !== 'webrtc:call-end') return
    this.deps.signalling.send(type, { conversationId: this.conversationId, targetUserId: this.targetUserId, ...extra })
  }

  // ---- inbound frames ------------------------------------------------------------------------

  setupWebSocketListeners(): void {
    const table: Record<(typeof FRAMES)[number], (p: Rec) => void | Promise<void>> = {
      'webrtc:offer': (p) => this.onOffer(p),
      'webrtc:answer': (p) => this.onAnswer(p),
      'webrtc:ice-candidate': (p) => this.onCandidate(p),
      'webrtc:call-end': () => {
        this.emit('callEnded', { reason: 'remote' })
        this.cleanup()
      },
      'webrtc:call-end-by-callee': (p) => {
        this.emit('callEndedByCallee', { duration: Number(p.duration) || 0, callType: p.callType })
        this.cleanup()
      },
      'webrtc:call-reject': () => {
        this.emit('callRejected', { reason: 'rejected' })
        this.cleanup()
      },
      'webrtc:call-busy': (p) => {
        this.emit('callBusy', { reason: typeof p.reason === 'string' && p.reason ? p.reason : 'busy' })
        this.cleanup()
      },
      // The caller gave up while this side still rang (its hang-up or its 60-second timer).
      'webrtc:call-cancel': () => {
        this.emit('callCancelled', { reason: 'cancelled' })
        this.cleanup()
      },
      'webrtc:video-switch': (p) => this.emit('remoteVideoSwitch', { enabled: p.videoEnabled !== false }),
      'webrtc:video-toggle': (p) => this.emit('remoteVideoToggle', { enabled: p.videoEnabled === true }),
    }
    for (const type of FRAMES) {
      const listener = (raw: unknown) => {
        const p = (raw && typeof raw === 'object' ? raw : {}) as Rec
        if (String(p.conversationId ?? '') !== this.conversationId) return
        // A frame stamped by someone other than the peer is not this call's.
        const sender = p.senderId ?? (p.sender as Rec | undefined)?.id
        if (sender != null && sender !== '' && this.targetUserId && String(sender) !== this.targetUserId) return
        void table[type](p)
      }
      this.listeners.set(type, listener)
      this.deps.signalling.on(type, listener)
    }
  }

  private async onOffer(p: Rec): Promise<void> {
    const offer = p.offer as RTCSessionDescriptionInit | undefined
    if (!offer) return
    const pc = this.peerConnection
    if (!pc) {
      if (!this.targetUserId && p.senderId) this.targetUserId = String(p.senderId)
      this.emit('incomingCall', { offer, senderId: p.senderId, senderName: p.senderName, senderAvatar: p.senderAvatar })
      return
    }
    try {
      // Both sides offered at once: ours gives way.
      if (pc.signalingState === 'have-local-offer') await pc.setLocalDescription({ type: 'rollback' })
      await pc.setRemoteDescription(offer)
      await this.applyPendingCandidates()
      const answer = await pc.createAnswer()
      await pc.setLocalDescription(answer)
      this.send('webrtc:answer', { answer: pc.localDescription?.toJSON?.() ?? answer })
    } catch (e) {
      this.fail(e)
    }
  }

  private async onAnswer(p: Rec): Promise<void> {
    const pc = this.peerConnection
    const answer = p.answer as RTCSessionDescriptionInit | undefined
    if (!pc || !answer) return
    if (pc.signalingState !== 'have-local-offer') {
      if (pc.remoteDescription?.type === 'answer') return // a repeat
      if (pc.signalingState !== 'stable') return
    }
    try {
      await pc.setRemoteDescription(answer)
      this.stopRinging()
      await this.applyPendingCandidates()
      this.startWatchdog()
    } catch (e) {
      this.fail(e)
    }
  }

  private async onCandidate(p: Rec): Promise<void> {
    const candidate = p.candidate as RTCIceCandidateInit | undefined
    if (!candidate) return
    const pc = this.peerConnection
    if (!pc || !pc.remoteDescription) {
      this.pendingIceCandidates.push(candidate)
      return
    }
    try {
      await pc.addIceCandidate(candidate)
    } catch (e) {
      console.warn('[call] candidate skipped', e)
    }
  }

  private async applyPendingCandidates(): Promise<void> {
    const pc = this.peerConnection
    if (!pc) return
    const queued = this.pendingIceCandidates
    this.pendingIceCandidates = []
    for (const c of queued) {
      try {
        await pc.addIceCandidate(c)
      } catch (e) {
        console.warn('[call] queued candidate skipped', e)
      }
    }
  }

  // ---- set-up --------------------------------------------------------------------------------

  private getIceServers(): Promise<RTCIceServer[]> {
    this.iceServersPromise ??= this.deps.iceServers().catch((e) => {
      console.warn('[call] ICE list failed; two STUN servers only', e)
      return this.deps.fallbackIceServers()
    })
    return this.iceServersPromise
  }

  private async getLocalMedia(wish: MediaWish): Promise<MediaStream> {
    await this.deps.requestMacMediaAccess({ audio: wish.audio, video: wish.video }).catch(() => undefined)
    if (!this.deps.getUserMedia) throw new CallError(TEXT_NO_MEDIA)
    let stream: MediaStream
    try {
      stream = await this.deps.getUserMedia({
        audio: wish.audio ? { echoCancellation: true, noiseSuppression: true, autoGainControl: true } : false,
        video: wish.video ? { width: { ideal: 1280 }, height: { ideal: 720 }, facingMode: 'user' } : false,
      })
    } catch (e) {
      throw new CallError(this.deps.describeMediaError(e, wish.video ? 'video' : 'audio'))
    }
    // Destroyed while the device was opening: nothing may stay live.
    if (this.destroyed) {
      stream.getTracks().forEach((t) => t.stop())
      throw new CallError('通话已结束')
    }
    this.localStream = stream
    this.emit('localStream', stream)
    return stream
  }

  private async createPeerConnection(): Promise<RTCPeerConnection> {
    const iceServers = await this.getIceServers()
    if (this.destroyed) throw new CallError('通话已结束')
    const pc = this.deps.createPeerConnection({ iceServers })
    this.peerConnection = pc
    pc.onicecandidate = (ev) => {
      if (ev.candidate) this.send('webrtc:ice-candidate', { candidate: ev.candidate.toJSON ? ev.candidate.toJSON() : ev.candidate })
    }
    pc.ontrack = (ev) => {
      const remote = (this.remoteStream ??= this.deps.createMediaStream())
      const track = ev.track
      if (!remote.getTracks().some((t) => t.id === track.id)) remote.addTrack(track)
      this.emit('remoteStream', remote)
      if (track.readyState === 'live' && !track.muted) this.markEstablished()
      track.onunmute = () => {
        this.markEstablished()
        this.emit('remoteStream', remote)
      }
    }
    pc.ondatachannel = (ev) => this.adoptDataChannel(ev.channel)
    pc.onconnectionstatechange = () => {
      const state = pc.connectionState
      if (state === 'connected') return this.markEstablished()
      if (state === 'failed' || state === 'closed') this.stopWatchdog()
      this.emit('connectionStateChange', state)
    }
    pc.oniceconnectionstatechange = () => {
      const state = pc.iceConnectionState
      if (state === 'connected' || state === 'completed') return this.markEstablished()
      if (state === 'failed') {
        this.stopWatchdog()
        this.emit('connectionStateChange', 'failed')
      }
    }
    return pc
  }

  private markEstablished(): void {
    if (this.hasEstablishedConnection && this.connectedEmitted) return
    this.hasEstablishedConnection = true
    this.stopWatchdog()
    if (this.connectedEmitted) return
    this.connectedEmitted = true
    this.emit('connectionStateChange', 'connected')
    this.startStats()
  }

  private adoptDataChannel(channel: RTCDataChannel): void {
    this.dataChannel = channel
    channel.onmessage = (ev) => {
      if (typeof ev.data === 'string') this.emit('dataMessage', { text: ev.data })
    }
  }

  // ---- placing and answering -----------------------------------------------------------------

  async startCall(wish: MediaWish): Promise<void> {
    try {
      if (this.deps.isBlacklisted(this.targetUserId)) {
        this.deps.securityLog('blocked:call:outgoing', { targetUserId: this.targetUserId, conversationId: this.conversationId })
        throw new CallError(TEXT_BLACKLISTED)
      }
      // The ICE list (its TURN request) is fetched while the devices open.
      void this.getIceServers()
      const stream = await this.getLocalMedia(wish)
      const pc = await this.createPeerConnection()
      this.adoptDataChannel(pc.createDataChannel('call-chat', { ordered: true }))
      stream.getTracks().forEach((t) => pc.addTrack(t, stream))
      const offer = await pc.createOffer()
      await pc.setLocalDescription(offer)
      if (this.destroyed) return
      this.send('webrtc:offer', { offer: pc.localDescription?.toJSON?.() ?? offer, callType: wish.video ? 'video' : 'audio' })
      this.startRinging()
    } catch (e) {
      this.fail(e, '无法发起通话')
    }
  }

  async answerCall(wish: MediaWish, offer: RTCSessionDescriptionInit): Promise<void> {
    try {
      void this.getIceServers()
      const stream = await this.getLocalMedia(wish)
      const pc = await this.createPeerConnection()
      stream.getTracks().forEach((t) => pc.addTrack(t, stream))
      await pc.setRemoteDescription(offer)
      await this.applyPendingCandidates()
      const answer = await pc.createAnswer()
      await pc.setLocalDescription(answer)
      if (this.destroyed) return
      this.send('webrtc:answer', { answer: pc.localDescription?.toJSON?.() ?? answer })
      this.startWatchdog()
    } catch (e) {
      this.fail(e, '接听失败')
      throw e
    }
  }

  private startRinging(): void {
    this.stopRinging()
    this.ringingCount = 0
    this.ringingTimer = setInterval(() => {
      this.ringingCount += 1
      this.send('webrtc:ringing', { count: this.ringingCount })
      if (this.ringingCount >= RINGING_MAX && this.ringingTimer) {
        clearInterval(this.ringingTimer)
        this.ringingTimer = null
      }
    }, RINGING_INTERVAL_MS)
    this.callTimer = setTimeout(() => {
      this.callTimer = null
      this.emit('error', new CallError(TEXT_NO_ANSWER))
      this.endCall(false)
    }, CALL_TIMEOUT_MS)
  }

  private stopRinging(): void {
    if (this.ringingTimer) clearInterval(this.ringingTimer)
    if (this.callTimer) clearTimeout(this.callTimer)
    this.ringingTimer = null
    this.callTimer = null
  }

  // ---- watchdog and renegotiation ------------------------------------------------------------

  private startWatchdog(): void {
    this.stopWatchdog()
    this.hasAttemptedIceRestart = false
    if (this.hasEstablishedConnection) return
    this.recoveryTimer = setTimeout(() => {
      this.recoveryTimer = null
      void this.tryIceRestart()
    }, ICE_RESTART_MS)
    this.watchdogTimer = setTimeout(() => {
      this.watchdogTimer = null
      if (!this.hasEstablishedConnection) this.emit('error', new CallError(TEXT_CONNECT_TIMEOUT))
    }, WATCHDOG_MS)
  }

  private stopWatchdog(): void {
    if (this.recoveryTimer) clearTimeout(this.recoveryTimer)
    if (this.watchdogTimer) clearTimeout(this.watchdogTimer)
    this.recoveryTimer = null
    this.watchdogTimer = null
  }

  private async tryIceRestart(): Promise<void> {
    const pc = this.peerConnection
    if (!pc || this.hasEstablishedConnection || this.hasAttemptedIceRestart) return
    if (typeof pc.restartIce !== 'function' || pc.signalingState !== 'stable') return
    this.hasAttemptedIceRestart = true
    try {
      pc.restartIce()
      await this.renegotiate({ iceRestart: true })
    } catch (e) {
      console.warn('[call] ICE restart failed', e)
    }
  }

  private async renegotiate(options?: RTCOfferOptions): Promise<void> {
    const pc = this.peerConnection
    if (!pc || pc.signalingState !== 'stable') return
    const offer = await pc.createOffer(options)
    await pc.setLocalDescription(offer)
    this.send('webrtc:offer', { offer: pc.localDescription?.toJSON?.() ?? offer })
  }

  // ---- statistics ----------------------------------------------------------------------------

  private startStats(): void {
    if (this.statsTimer) clearInterval(this.statsTimer)
    this.statsTimer = setInterval(() => void this.collectStats(), STATS_INTERVAL_MS)
  }

  private async collectStats(): Promise<void> {
    const pc = this.peerConnection
    if (!pc) return
    let sample: StatsSample
    try {
      const report = await pc.getStats()
      const now = Date.now()
      sample = statsSample(report, this.lastStats, now)
      this.lastStats = { ...sample, at: now }
    } catch {
      return
    }
    const sender = pc.getSenders().find((s) => s.track?.kind === 'video')
    if (sender) await adaptVideoSender(sender, sample)
    this.emit('stats', sample)
  }

  // ---- media controls ------------------------------------------------------------------------

  toggleAudio(enabled: boolean): void {
    this.localStream?.getAudioTracks().forEach((t) => (t.enabled = enabled))
  }

  toggleVideo(enabled: boolean): void {
    this.videoSwitchedOff = !enabled
    this.localStream?.getVideoTracks().forEach((t) => (t.enabled = enabled))
    if (enabled) void this.ensureLocalVideoTrack()
  }

  private async captureCamera(facingMode: 'user' | 'environment', sized = true): Promise<MediaStreamTrack> {
    if (!this.deps.getUserMedia) throw new CallError(TEXT_NO_MEDIA)
    const video: MediaTrackConstraints = sized ? { width: { ideal: 1280 }, height: { ideal: 720 }, facingMode } : { facingMode }
    const stream = await this.deps.getUserMedia({ audio: false, video })
    const track = stream.getVideoTracks()[0]
    if (!track) throw new CallError('无法获取视频轨道')
    if (this.destroyed) {
      stream.getTracks().forEach((t) => t.stop())
      throw new CallError('通话已结束')
    }
    return track
  }

  /** Puts a camera track in place: the sender's track replaced, or added with a renegotiation. */
  private async installVideoTrack(track: MediaStreamTrack): Promise<void> {
    const pc = this.peerConnection
    const stream = (this.localStream ??= this.deps.createMediaStream())
    const sender = pc?.getSenders().find((s) => s.track?.kind === 'video' || (s.track === null && this.hadVideoSender(s)))
    if (pc) {
      if (sender) await sender.replaceTrack(track)
      else {
        pc.addTrack(track, stream)
        await this.renegotiate()
      }
    }
    stream.getVideoTracks().forEach((old) => {
      if (old !== track) {
        old.stop()
        stream.removeTrack(old)
      }
    })
    if (!stream.getVideoTracks().includes(track)) stream.addTrack(track)
    this.emit('localStream', stream)
  }

  private hadVideoSender(s: RTCRtpSender): boolean {
    return s.getParameters?.()?.codecs?.some((c) => c.mimeType?.startsWith('video/')) ?? false
  }

  async switchToVideo(): Promise<void> {
    try {
      await this.deps.requestMacMediaAccess({ video: true }).catch(() => undefined)
      const track = await this.captureCamera('user')
      this.send('webrtc:video-switch', { videoEnabled: true })
      await this.installVideoTrack(track)
      this.videoSwitchedOff = false
      this.emit('videoEnabled', true)
    } catch (e) {
      const err = e instanceof CallError ? e : new CallError(this.deps.describeMediaError(e, 'video'))
      this.fail(err)
      throw err
    }
  }

  ensureLocalVideoTrack(): Promise<boolean> {
    this.ensuringVideo ??= (async () => {
      try {
        if (!this.peerConnection || !this.localStream || this.videoSwitchedOff) return false
        if (this.localStream.getVideoTracks().some((t) => t.readyState === 'live')) return true
        await this.installVideoTrack(await this.captureCamera(this.currentFacingMode))
        return true
      } catch (e) {
        this.emit('warning', (e instanceof Error && e.message) || '无法获取摄像头')
        return false
      } finally {
        this.ensuringVideo = null
      }
    })()
    return this.ensuringVideo
  }

  async switchCamera(): Promise<void> {
    const next = this.currentFacingMode === 'user' ? 'environment' : 'user'
    this.currentFacingMode = next
    const current = this.localStream?.getVideoTracks()[0]
    if (this.videoSwitchedOff || !current || !current.enabled || current.readyState !== 'live') return
    this.localStream!.getVideoTracks().forEach((t) => {
      t.stop()
      this.localStream!.removeTrack(t)
    })
    await new Promise((r) => setTimeout(r, CAMERA_SWITCH_PAUSE_MS))
    let track: MediaStreamTrack
    try {
      track = await this.captureCamera(next)
    } catch {
      try {
        track = await this.captureCamera(next, false)
      } catch (e) {
        throw new CallError(e instanceof CallError ? e.message : this.deps.describeMediaError(e, 'video'))
      }
    }
    await this.installVideoTrack(track)
  }

  sendDataMessage(text: string): boolean {
    const body = text.trim()
    if (!body || this.dataChannel?.readyState !== 'open') return false
    this.dataChannel.send(body)
    return true
  }

  // ---- ending --------------------------------------------------------------------------------

  cleanup(): void {
    this.stopRinging()
    this.stopWatchdog()
    if (this.statsTimer) clearInterval(this.statsTimer)
    this.statsTimer = null
    this.hasEstablishedConnection = false
    this.hasAttemptedIceRestart = false
    this.localStream?.getTracks().forEach((t) => t.stop())
    this.localStream = null
    try {
      this.dataChannel?.close()
    } catch {
      // already closed
    }
    this.dataChannel = null
    try {
      this.peerConnection?.close()
    } catch {
      // already closed
    }
    this.peerConnection = null
    this.remoteStream?.getTracks().forEach((t) => this.remoteStream?.removeTrack(t))
    this.pendingIceCandidates = []
  }

  endCall(notify = true): void {
    this.cleanup()
    if (notify) this.send('webrtc:call-end')
  }

  destroy(): void {
    if (this.destroyed) return
    this.endCall(true)
    this.destroyed = true
    for (const [type, listener] of this.listeners) this.deps.signalling.off(type, listener)
    this.listeners.clear()
    this.handlers.clear()
  }
}
