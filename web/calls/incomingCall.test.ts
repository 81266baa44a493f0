import { describe, it, expect, vi } from 'vitest'
import { handleBridgeIncomingCall, handleRealtimeOffer } from './incomingCall'
import type { ActiveCallInfo, CallControls } from './incomingCall'

function hooks(active: ActiveCallInfo | null = null) {
  const h = {
    activeCall: () => active,
    startCall: vi.fn(),
    sendRealtime: vi.fn(),
    setCallMinimized: vi.fn(),
  }
  return h satisfies CallControls
}

describe('incoming call, realtime form', () => {
  it('drops an incomplete offer', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const h = hooks()
    expect(handleRealtimeOffer({ conversationId: 'c1', senderId: 'u2' }, h)).toBe('dropped')
    expect(h.startCall).not.toHaveBeenCalled()
  })

  it.each([
    [{ callType: 'video' }, 'video'],
    [{ callType: 'audio' }, 'audio'],
    [{ offer: { type: 'offer', sdp: 'v=0\r\nm=audio 9\r\nm=video 9\r\n' } }, 'video'],
    [{ offer: { type: 'offer', sdp: 'v=0\r\nm=audio 9\r\n' } }, 'audio'],
  ])('media type of %j is %s', (extra, media) => {
    const h = hooks()
    handleRealtimeOffer({ conversationId: 'c1', senderId: 'u2', offer: { sdp: '' }, ...extra }, h)
    expect(h.startCall).toHaveBeenCalledWith(expect.objectContaining({ mediaType: media, type: 'incoming', name: '对方', avatar: '' }))
  })

  it('during a call, another conversation gets busy and the active call is untouched', () => {
    const h = hooks({ conversationId: 'c1', peerId: 'u2', minimized: false })
    expect(handleRealtimeOffer({ conversationId: 'c9', senderId: 'u9', offer: {} }, h)).toBe('busy')
    expect(h.sendRealtime).toHaveBeenCalledWith('webrtc:call-busy', { conversationId: 'c9', targetUserId: 'u9', reason: 'busy' })
    expect(h.startCall).not.toHaveBeenCalled()
  })

  it('only the active peer may renegotiate; a third party in the same conversation is refused as busy', () => {
    const h = hooks({ conversationId: 'g1', peerId: 'u2', minimized: false })
    expect(handleRealtimeOffer({ conversationId: 'g1', senderId: 'u2', offer: {} }, h)).toBe('renegotiation')
    expect(handleRealtimeOffer({ conversationId: 'g1', senderId: 'u3', offer: {} }, h)).toBe('busy')
    expect(h.sendRealtime).toHaveBeenCalledTimes(1)
  })
})

describe('incoming call, bridge form', () => {
  it('restores the active call of the same conversation and ignores others', () => {
    const h = hooks({ conversationId: 'c1', peerId: 'u2', minimized: true })
    handleBridgeIncomingCall({ conversationId: 'c1' }, h)
    expect(h.setCallMinimized).toHaveBeenCalledWith(false)
    handleBridgeIncomingCall({ conversationId: 'c2' }, h)
    expect(h.setCallMinimized).toHaveBeenCalledTimes(1)
    expect(h.startCall).not.toHaveBeenCalled()
  })

  it('starts an incoming call without an offer', () => {
    const h = hooks()
    handleBridgeIncomingCall({ conversationId: 'c1', senderId: 'u2', mediaType: 'video' }, h)
    expect(h.startCall).toHaveBeenCalledWith({ conversationId: 'c1', userId: 'u2', name: '未知用户', avatar: '', type: 'incoming', mediaType: 'video' })
  })
})
