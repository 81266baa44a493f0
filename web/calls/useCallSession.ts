// The call screen's logic, apart from its markup: start, answer, decline, hang up, the engine's
// events, finishing, errors, the call record and who makes it, controls, in-call chat, quality
// and feedback. Everything outside (engine, permissions, tones, device service, records, toasts)
// comes in through `CallSessionDeps`, so the rules are tested with fakes at that boundary.
import { computed, reactive, ref, shallowRef } from 'vue'
import type { CallInfo, CallRuntime, CallScreenStatus } from './callStore'
import { callDetailLine, callQuality, callRecordContent, toastGate, type CallFeedback, type CallRecordStatus } from './records'
import type { StatsSample } from './engine/stats'

type T = (key: string, params?: Record<string, unknown>) => string

/** What the screen uses of a `CallEngine`. */
export interface SessionEngine {
  on(event: string, handler: (payload?: any) => void): void // eslint-disable-line @typescript-eslint/no-explicit-any
  startCall(wish: { audio: boolean; video: boolean }): Promise<void>
  answerCall(wish: { audio: boolean; video: boolean }, offer: RTCSessionDescriptionInit): Promise<void>
  toggleAudio(enabled: boolean): void
  toggleVideo(enabled: boolean): void
  switchToVideo(): Promise<void>
  switchCamera(): Promise<void>
  ensureLocalVideoTrack(): Promise<boolean>
  sendDataMessage(text: string): boolean
  endCall(notify?: boolean): void
  destroy(): void
}

export interface CallSessionDeps {
  info: CallInfo
  t: T
  toast: { error(m: string): void; warning(m: string): void; success(m: string): void; info(m: string): void }
  createEngine(conversationId: string, userId: string): SessionEngine
  sendFrame(type: string, data: Record<string, unknown>): void
  requestPermission(kind: 'audio' | 'video'): Promise<{ success: boolean; error: string }>
  /** Why this environment cannot call (a web view without WebRTC), or empty. */
  environmentError(kind: 'audio' | 'video'): string
  describeMediaError(e: unknown, kind: 'audio' | 'video'): string
  /** The call record: into the conversation through the message store. */
  sendRecord(record: { conversationId: string; content: string; metadata: Record<string, unknown> }, info: CallInfo): Promise<void>
  postFeedback(feedback: CallFeedback): Promise<boolean>
  storeFeedback(feedback: CallFeedback): void
  tones: { ring(): Promise<boolean>; dial(): void; stop(): void }
  device: {
    startVibration(): void
    stopVibration(): void
    notifyIncoming(name: string, kind: 'audio' | 'video'): void
    wakeLock(on: boolean): void
    watchNetwork(cb: ((status: 'online' | 'offline' | 'switching') => void) | null): void
    haptic(kind: 'connected' | 'ended'): void
  }
  updateRuntime(patch: CallRuntime): void
  close(): void
  now?: () => number
}

export interface ChatLine {
  id: number
  from: 'me' | 'peer'
  text: string
  at: number
}

const RENEGOTIATION_FAILURE = /setRemoteDescription|setLocalDescription|wrong state|location type is not "local"|location type is not 'local'/i
const REMOTE_LOCATION = /location type is not "remote"|location type is not 'remote'/i

export function useCallSession(deps: CallSessionDeps) {
  const now = deps.now ?? Date.now
  const { t, toast } = deps
  const info = reactive<CallInfo>({ ...deps.info })
  const isCaller = info.type !== 'incoming'
  const mediaKind = (): 'audio' | 'video' => (info.type === 'incoming' ? (info.mediaType ?? 'audio') : info.type)

  const status = ref<CallScreenStatus>('connecting')
  const duration = ref(0)
  const videoMode = ref(mediaKind() === 'video')
  const muted = ref(false)
  const ownVideoOn = ref(mediaKind() === 'video')
  const remoteVideoOn = ref(false)
  const swapped = ref(false)
  const quality = ref<'good' | 'medium' | 'poor'>('good')
  const detail = ref('')
  const networkBanner = ref<'' | 'offline' | 'switching'>('')
  const localStream = shallowRef<MediaStream | null>(null)
  const remoteStream = shallowRef<MediaStream | null>(null)
  const chat = reactive({ open: false, text: '', lines: [] as ChatLine[] })
  const feedback = reactive({ shown: false, rating: 0, text: '' })
  const connectedAt = ref(0)

  let offer = (info.offer as RTCSessionDescriptionInit | undefined) ?? null
  let recorded = false
  let recording = false
  let peerHangUpShown = false
  let counter: ReturnType<typeof setInterval> | null = null
  let closeTimer: ReturnType<typeof setTimeout> | null = null
  let chatId = 0
  const errorToast = toastGate(2000, now)

  const setStatus = (s: CallScreenStatus) => {
    status.value = s
    deps.updateRuntime({ status: s, duration: duration.value })
  }

  const engine = deps.createEngine(info.conversationId, info.userId)

  // ---- timers and endings ----------------------------------------------------------------------

  function startCounter(): void {
    if (counter) return
    counter = setInterval(() => {
      duration.value += 1
      deps.updateRuntime({ duration: duration.value })
    }, 1000)
  }

  function stopCounterAndTones(): void {
    if (counter) clearInterval(counter)
    counter = null
    deps.tones.stop()
    deps.device.stopVibration()
  }

  function closeAfter(ms: number): void {
    if (closeTimer) clearTimeout(closeTimer)
    closeTimer = setTimeout(() => {
      closeTimer = null
      deps.close()
    }, ms)
  }

  /** After an end: the feedback card for a call that ran, else the screen closes. */
  function afterEnd(closeMs: number): void {
    if (connectedAt.value && duration.value > 0) {
      setTimeout(() => (feedback.shown = true), 400)
      return
    }
    closeAfter(closeMs)
  }

  async function record(outcome: CallRecordStatus, seconds = 0): Promise<void> {
    if (recorded || recording) return
    recording = true
    const d = outcome === 'completed' ? seconds : 0
    try {
      await deps.sendRecord(
        {
          conversationId: info.conversationId,
          content: callRecordContent(outcome, d, t),
          metadata: { callType: mediaKind(), duration: d, status: outcome, timestamp: connectedAt.value || now() },
        },
        { ...info },
      )
      recorded = true
    } catch (e) {
      console.error('[call] record not sent', e)
    } finally {
      recording = false
    }
  }

  // ---- start ---------------------------------------------------------------------------------

  async function showIncoming(): Promise<void> {
    setStatus('incoming')
    deps.device.startVibration()
    deps.device.notifyIncoming(info.name, mediaKind())
    const played = await deps.tones.ring()
    if (!played && status.value === 'incoming') toast.info(t('chat.toast.tapToActivateRing'))
  }

  function showStartFailure(e: unknown): void {
    const text = (e instanceof Error && e.message) || t('call.callInitFailed')
    if (errorToast()) toast.error(text)
  }

  async function start(): Promise<void> {
    bindEngine()
    if (!isCaller) {
      if (offer) await showIncoming()
      else setStatus('connecting')
      return
    }
    const kind = mediaKind()
    try {
      const perm = await deps.requestPermission(kind)
      if (!perm.success) {
        toast.error(perm.error || t('chat.toast.enablePermissionRetry'))
        deps.close()
        return
      }
      setStatus('ringing')
      deps.tones.dial()
      await engine.startCall({ audio: true, video: kind === 'video' })
    } catch (e) {
      showStartFailure(e instanceof Error && !e.message ? new Error(deps.describeMediaError(e, kind)) : e)
      deps.close()
    }
  }

  async function answer(): Promise<void> {
    if (!offer) return void toast.error(t('chat.toast.noCallRequest'))
    const kind = mediaKind()
    // Here nothing could answer: the screen stays so the call can still be declined.
    const unsupported = deps.environmentError(kind)
    if (unsupported) return void toast.error(t('chat.toast.answerFailed', { error: unsupported }))
    const perm = await deps.requestPermission(kind)
    if (!perm.success) return void toast.error(perm.error || t('chat.toast.enablePermissionRetry'))
    try {
      deps.tones.stop()
      deps.device.stopVibration()
      setStatus('connecting')
      await engine.answerCall({ audio: true, video: kind === 'video' }, offer)
    } catch (e) {
      if (errorToast()) toast.error(t('chat.toast.answerFailed', { error: (e instanceof Error && e.message) || String(e) }))
    }
  }

  function decline(): void {
    deps.tones.stop()
    deps.device.stopVibration()
    deps.sendFrame('webrtc:call-reject', { conversationId: info.conversationId, targetUserId: info.userId })
    setStatus('ended')
    deps.close()
  }

  async function hangUp(): Promise<void> {
    const wasConnected = status.value === 'connected'
    if (isCaller) {
      if (status.value === 'ringing') {
        await record('cancelled')
        deps.sendFrame('webrtc:call-cancel', { conversationId: info.conversationId, targetUserId: info.userId })
      } else if (wasConnected && duration.value > 0) {
        await record('completed', duration.value)
      }
      engine.endCall(true)
    } else {
      deps.sendFrame('webrtc:call-end-by-callee', {
        conversationId: info.conversationId,
        targetUserId: info.userId,
        duration: duration.value,
        callType: mediaKind(),
      })
      engine.endCall(false)
    }
    endLocally()
    afterEnd(500)
  }

  function endLocally(): void {
    setStatus('ended')
    stopCounterAndTones()
    deps.device.wakeLock(false)
    deps.device.watchNetwork(null)
  }

  /** The other side ended it. */
  async function finish(outcome: CallRecordStatus | null, seconds = 0): Promise<void> {
    if (status.value === 'ended') return
    endLocally()
    if (outcome) await record(outcome, seconds)
    if (!peerHangUpShown) {
      peerHangUpShown = true
      toast.info(t('call.peerHangUp'))
    }
    if (duration.value === 0) closeAfter(1000)
    else afterEnd(1000)
  }

  // ---- engine events -------------------------------------------------------------------------

  function onError(err: unknown): void {
    const message = (err instanceof Error ? err.message : String(err ?? '')) || ''
    if (RENEGOTIATION_FAILURE.test(message) || (status.value === 'connected' && REMOTE_LOCATION.test(message))) {
      console.warn('[call] renegotiation failure ignored:', message)
      return
    }
    const timeout = message.includes('无响应') || message.includes('超时')
    if (timeout) {
      // The callee records only its own watchdog's time-out; the caller records both.
      void record('timeout')
      if (isCaller) deps.sendFrame('webrtc:call-cancel', { conversationId: info.conversationId, targetUserId: info.userId })
      if (errorToast()) toast.error(t('chat.toast.callTimeout'))
    } else if (errorToast()) {
      toast.error(t('chat.toast.callError', { error: message }))
    }
    endLocally()
    closeAfter(1000)
  }

  function onConnected(): void {
    if (status.value === 'connected') return
    setStatus('connected')
    stopCounterAndTones()
    deps.device.haptic('connected')
    connectedAt.value = now()
    startCounter()
    deps.device.wakeLock(true)
    deps.device.watchNetwork((s) => {
      if (status.value !== 'connected') return
      if (s === 'offline') {
        networkBanner.value = 'offline'
        toast.warning(t('chat.toast.networkDisconnected'))
      } else if (s === 'switching') {
        networkBanner.value = 'switching'
        toast.info(t('call.networkSwitchingWait'))
      } else networkBanner.value = ''
    })
  }

  function bindEngine(): void {
    engine.on('connectionStateChange', (state: string) => {
      if (state === 'connected') return onConnected()
      if (state === 'disconnected' || state === 'failed' || state === 'closed') {
        if (status.value === 'ended') return
        endLocally()
        deps.device.haptic('ended')
        if (duration.value === 0) closeAfter(3000)
        else afterEnd(3000)
      }
    })
    engine.on('incomingCall', (p: { offer: RTCSessionDescriptionInit; senderId?: string; senderName?: string; senderAvatar?: string }) => {
      if (offer || isCaller) return
      offer = p.offer
      if (p.senderId) info.userId = String(p.senderId)
      if (p.senderName) info.name = String(p.senderName)
      if (p.senderAvatar) info.avatar = String(p.senderAvatar)
      void showIncoming()
    })
    engine.on('localStream', (s: MediaStream) => (localStream.value = s))
    engine.on('remoteStream', (s: MediaStream) => {
      remoteStream.value = s
      if (s.getVideoTracks().some((tr) => tr.readyState === 'live')) remoteVideoOn.value = true
    })
    engine.on('stats', (s: StatsSample) => {
      quality.value = callQuality(s)
      detail.value = callDetailLine(s, t)
    })
    engine.on('dataMessage', ({ text }: { text: string }) => {
      chat.lines.push({ id: ++chatId, from: 'peer', text, at: now() })
      if (!chat.open) {
        chat.open = true
        toast.info(t('call.peerSentMessage'))
      }
    })
    engine.on('warning', (text: string) => toast.warning(text))
    engine.on('error', onError)
    engine.on('callEndedByCallee', (p: { duration?: number }) => {
      const reported = Number(p?.duration) || 0
      void finish((reported || duration.value) > 0 ? 'completed' : null, duration.value)
    })
    engine.on('callEnded', () => void finish(null))
    // The caller gave up before this side answered: the ringing screen goes. The caller keeps
    // the record ("cancelled" or its time-out's "timeout"), so none is made here.
    engine.on('callCancelled', () => void finish(null))
    const refused = (key: string) => () => {
      if (status.value === 'ended') return
      void record('rejected')
      endLocally()
      toast.warning(t(key))
      closeAfter(1000)
    }
    engine.on('callRejected', refused('chat.toast.callRejected'))
    engine.on('callBusy', refused('chat.toast.callBusy'))
    engine.on('remoteVideoSwitch', ({ enabled }: { enabled: boolean }) => {
      if (!enabled) return
      videoMode.value = true
      remoteVideoOn.value = true
      toast.success(t('chat.toast.switchedToVideo'))
    })
    engine.on('remoteVideoToggle', ({ enabled }: { enabled: boolean }) => {
      remoteVideoOn.value = enabled
      if (enabled) return void toast.success(t('chat.toast.videoEnabled'))
      toast.info(t('call.peerTurnedOffVideo'))
      if (!ownVideoOn.value) videoMode.value = false
    })
    engine.on('videoEnabled', (on: boolean) => (ownVideoOn.value = on))
  }

  // ---- controls ------------------------------------------------------------------------------

  function toggleMute(): void {
    muted.value = !muted.value
    engine.toggleAudio(!muted.value)
  }

  function toggleOwnVideo(): void {
    ownVideoOn.value = !ownVideoOn.value
    engine.toggleVideo(ownVideoOn.value)
    deps.sendFrame('webrtc:video-toggle', { conversationId: info.conversationId, targetUserId: info.userId, videoEnabled: ownVideoOn.value })
    if (!ownVideoOn.value && !remoteVideoOn.value) videoMode.value = false
  }

  async function switchToVideo(): Promise<void> {
    const perm = await deps.requestPermission('video')
    if (!perm.success) return void toast.error(perm.error || t('chat.toast.enablePermissionRetry'))
    videoMode.value = true
    ownVideoOn.value = true
    swapped.value = false
    try {
      await new Promise((r) => setTimeout(r, 100))
      await engine.switchToVideo()
      toast.success(t('chat.toast.switchedToVideoCall'))
    } catch (e) {
      videoMode.value = false
      ownVideoOn.value = false
      toast.error(t('chat.toast.switchFailed', { error: (e instanceof Error && e.message) || String(e) }))
    }
  }

  async function switchCamera(): Promise<void> {
    try {
      await engine.switchCamera()
    } catch (e) {
      toast.error((e instanceof Error && e.message) || t('chat.toast.cameraSwitchFailed'))
    }
  }

  function sendChat(): void {
    const text = chat.text.trim()
    if (!text) return
    if (!engine.sendDataMessage(text)) return void toast.warning(t('chat.toast.callChannelNotReady'))
    chat.lines.push({ id: ++chatId, from: 'me', text, at: now() })
    chat.text = ''
  }

  async function submitFeedback(): Promise<void> {
    if (!feedback.rating) return
    const fb: CallFeedback = {
      conversationId: info.conversationId,
      targetUserId: info.userId,
      rating: feedback.rating,
      text: feedback.text.trim(),
      duration: duration.value,
      callType: mediaKind(),
    }
    let sent = false
    try {
      sent = await deps.postFeedback(fb)
    } catch {
      sent = false
    }
    if (!sent) deps.storeFeedback(fb)
    toast.success(t('chat.toast.thanksFeedback'))
    closeAfter(300)
  }

  function skipFeedback(): void {
    closeAfter(300)
  }

  /** The screen is closing: timers, tones and the engine go. */
  function dispose(): void {
    stopCounterAndTones()
    if (closeTimer) clearTimeout(closeTimer)
    deps.device.wakeLock(false)
    deps.device.watchNetwork(null)
    engine.destroy()
  }

  const statusText = computed(() => {
    switch (status.value) {
      case 'connecting':
        return t('call.statusConnecting')
      case 'ringing':
        return t('call.statusRinging')
      case 'incoming':
        return mediaKind() === 'video' ? t('call.videoIncoming') : t('call.audioIncoming')
      case 'connected':
        return t('call.statusConnected')
      default:
        return t('call.statusEnded')
    }
  })

  return {
    info,
    isCaller,
    mediaKind,
    engine,
    status,
    statusText,
    duration,
    videoMode,
    muted,
    ownVideoOn,
    remoteVideoOn,
    swapped,
    quality,
    detail,
    networkBanner,
    localStream,
    remoteStream,
    chat,
    feedback,
    start,
    answer,
    decline,
    hangUp,
    toggleMute,
    toggleOwnVideo,
    switchToVideo,
    switchCamera,
    sendChat,
    submitFeedback,
    skipFeedback,
    dispose,
  }
}

export type CallSession = ReturnType<typeof useCallSession>
