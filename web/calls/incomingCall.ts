// The incoming-call entry: a call offer from the realtime connection or the mobile bridge becomes
// an incoming call, unless a call is already running. The call store and the realtime client
// hand themselves in as `CallControls` when they wire the two events.

export interface ActiveCallInfo {
  conversationId: string
  peerId: string
  minimized: boolean
}

export interface StartCallOptions {
  conversationId: string
  userId: string
  name: string
  avatar: string
  type: 'incoming'
  mediaType: 'audio' | 'video'
  offer?: unknown
}

export interface CallControls {
  activeCall(): ActiveCallInfo | null
  startCall(options: StartCallOptions): void
  setCallMinimized(minimized: boolean): void
  sendRealtime(type: string, data: Record<string, unknown>): void
}

export interface RealtimeOffer {
  conversationId?: unknown
  senderId?: unknown
  senderName?: unknown
  senderAvatar?: unknown
  offer?: unknown
  callType?: unknown
}

const str = (v: unknown): string => (typeof v === 'string' ? v : v == null ? '' : String(v))

function mediaTypeOf(callType: unknown, offer: unknown): 'audio' | 'video' {
  if (callType === 'video') return 'video'
  if (callType) return 'audio'
  const sdp = typeof offer === 'string' ? offer : (offer as { sdp?: unknown } | null)?.sdp
  return typeof sdp === 'string' && sdp.includes('m=video') ? 'video' : 'audio'
}

export type OfferOutcome = 'dropped' | 'renegotiation' | 'busy' | 'started'

/** The realtime form of an incoming call (`webrtc:offer`). */
export function handleRealtimeOffer(payload: RealtimeOffer | null | undefined, calls: CallControls): OfferOutcome {
  const conversationId = str(payload?.conversationId)
  const senderId = str(payload?.senderId)
  if (!conversationId || !senderId || !payload?.offer) {
    console.error('[call] incomplete offer dropped')
    return 'dropped'
  }
  const active = calls.activeCall()
  if (active) {
    // Only the active call's own peer may renegotiate it; anyone else gets "busy".
    if (active.conversationId === conversationId && active.peerId === senderId) return 'renegotiation'
    calls.sendRealtime('webrtc:call-busy', { conversationId, targetUserId: senderId, reason: 'busy' })
    return 'busy'
  }
  calls.startCall({
    conversationId,
    userId: senderId,
    name: str(payload.senderName) || '对方',
    avatar: str(payload.senderAvatar),
    type: 'incoming',
    mediaType: mediaTypeOf(payload.callType, payload.offer),
    offer: payload.offer,
  })
  return 'started'
}

export interface BridgeCall {
  conversationId?: unknown
  senderId?: unknown
  senderName?: unknown
  senderAvatar?: unknown
  mediaType?: unknown
}

/** The mobile-bridge form (`INCOMING_CALL`); the offer follows over the realtime connection. */
export function handleBridgeIncomingCall(payload: BridgeCall | null | undefined, calls: CallControls): void {
  const conversationId = str(payload?.conversationId)
  const active = calls.activeCall()
  if (active) {
    if (active.conversationId === conversationId) calls.setCallMinimized(false)
    return
  }
  calls.startCall({
    conversationId,
    userId: str(payload?.senderId),
    name: str(payload?.senderName) || '未知用户',
    avatar: str(payload?.senderAvatar),
    type: 'incoming',
    mediaType: payload?.mediaType === 'video' ? 'video' : 'audio',
  })
}
