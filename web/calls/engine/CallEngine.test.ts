import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { CallEngine, TEXT_BLACKLISTED, TEXT_CONNECT_TIMEOUT, TEXT_NO_ANSWER } from './CallEngine'
import { fakeEngineWorld, flush, FakeStream, FakeTrack } from './testFakes'

const AUDIO = { audio: true, video: false }
const OFFER = { type: 'offer' as const, sdp: 'remote-offer' }

function engineIn(world = fakeEngineWorld()) {
  const engine = new CallEngine('c1', 'bob', world.deps)
  const events: { name: string; payload: unknown }[] = []
  for (const name of ['error', 'incomingCall', 'callEnded', 'callRejected', 'callBusy', 'callCancelled', 'connectionStateChange', 'stats', 'dataMessage']) {
    engine.on(name, (payload) => events.push({ name, payload }))
  }
  const errors = () => events.filter((e) => e.name === 'error').map((e) => (e.payload as Error).message)
  return { world, engine, events, errors }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('placing a call', () => {
  it('rings 12 times, gives up at 60 s with a cancel left to the screen, and sends call-end only when destroyed', async () => {
    const { world, engine, errors } = engineIn()
    await engine.startCall(AUDIO)
    expect(world.types()).toEqual(['webrtc:offer'])
    expect(world.sent[0].data).toMatchObject({ conversationId: 'c1', targetUserId: 'bob', callType: 'audio' })
    await vi.advanceTimersByTimeAsync(59_999)
    expect(errors()).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    const ringing = world.sent.filter((s) => s.type === 'webrtc:ringing')
    expect(ringing.map((s) => s.data.count)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12])
    expect(errors()).toEqual([TEXT_NO_ANSWER])
    expect(world.types()).not.toContain('webrtc:call-end')
    expect(world.captured[0].getTracks().every((t) => (t as unknown as FakeTrack).readyState === 'ended')).toBe(true)
    await vi.advanceTimersByTimeAsync(30_000)
    expect(world.sent.filter((s) => s.type === 'webrtc:ringing')).toHaveLength(12)
    engine.destroy()
    expect(world.types().filter((t) => t === 'webrtc:call-end')).toHaveLength(1)
  })

  it('an answer stops ringing; a repeat is ignored; an answer in "stable" with none applied yet is taken', async () => {
    const { world, engine } = engineIn()
    await engine.startCall(AUDIO)
    const pc = world.pcs[0]
    const setRemote = vi.spyOn(pc, 'setRemoteDescription')
    await world.deliver('webrtc:answer', { conversationId: 'c1', senderId: 'bob', answer: { type: 'answer', sdp: 'a1' } })
    await world.deliver('webrtc:answer', { conversationId: 'c1', senderId: 'bob', answer: { type: 'answer', sdp: 'a2' } })
    expect(setRemote).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(6_000)
    expect(world.types()).not.toContain('webrtc:ringing')

    // A connection that is stable with an offer (not an answer) as its remote description.
    const second = engineIn()
    await second.engine.startCall(AUDIO)
    const pc2 = second.world.pcs[0]
    pc2.signalingState = 'stable'
    pc2.remoteDescription = null
    const set2 = vi.spyOn(pc2, 'setRemoteDescription')
    await second.world.deliver('webrtc:answer', { conversationId: 'c1', answer: { type: 'answer', sdp: 'late' } })
    expect(set2).toHaveBeenCalledWith({ type: 'answer', sdp: 'late' })
    pc2.signalingState = 'have-remote-offer'
    await second.world.deliver('webrtc:answer', { conversationId: 'c1', answer: { type: 'answer', sdp: 'other' } })
    expect(set2).toHaveBeenCalledTimes(1)
  })

  it('a blacklisted peer is refused before any device opens, and the refusal is logged', async () => {
    const world = fakeEngineWorld({ blacklisted: ['bob'] })
    const { engine, errors } = engineIn(world)
    await engine.startCall(AUDIO)
    expect(errors()).toEqual([TEXT_BLACKLISTED])
    expect(world.captured).toHaveLength(0)
    expect(world.sent).toHaveLength(0)
    expect(world.securityLog).toHaveBeenCalledWith('blocked:call:outgoing', { targetUserId: 'bob', conversationId: 'c1' })
  })

  it('destroyed while the microphone opens: the track stops and nothing more is sent', async () => {
    let release!: (s: MediaStream) => void
    const track = new FakeTrack('audio')
    const world = fakeEngineWorld({ getUserMedia: () => new Promise((r) => (release = r)) })
    const { engine, errors } = engineIn(world)
    const placing = engine.startCall(AUDIO)
    await flush()
    engine.destroy()
    const afterDestroy = world.types()
    release(new FakeStream([track]) as unknown as MediaStream)
    await placing
    await vi.advanceTimersByTimeAsync(70_000)
    expect(track.readyState).toBe('ended')
    expect(world.types()).toEqual(afterDestroy)
    expect(afterDestroy).toEqual(['webrtc:call-end'])
    expect(world.pcs).toHaveLength(0)
    expect(errors()).toEqual([])
  })
})

describe('answering', () => {
  it('candidates that came before the answer are applied after the offer, in order; a bad one is skipped', async () => {
    const { world, engine } = engineIn()
    for (const c of ['c-1', 'bad', 'c-3']) await world.deliver('webrtc:ice-candidate', { conversationId: 'c1', senderId: 'bob', candidate: { candidate: c } })
    world.deps.createPeerConnection = ((orig) => (cfg: RTCConfiguration) => {
      const pc = orig(cfg)
      ;(pc as unknown as { rejectCandidate: string }).rejectCandidate = 'bad'
      return pc
    })(world.deps.createPeerConnection)
    await engine.answerCall(AUDIO, OFFER)
    const pc = world.pcs[0]
    expect(pc.remoteDescription).toEqual(OFFER)
    expect(pc.added.map((c) => c.candidate)).toEqual(['c-1', 'c-3'])
    expect(engine.pendingIceCandidates).toEqual([])
    expect(world.types()).toEqual(['webrtc:answer'])
  })

  it('frames of another conversation or from someone other than the peer are not this call', async () => {
    const { world, engine, events } = engineIn()
    await world.deliver('webrtc:call-end', { conversationId: 'c2', senderId: 'bob' })
    await world.deliver('webrtc:call-end', { conversationId: 'c1', senderId: 'mallory' })
    await world.deliver('webrtc:offer', { conversationId: 'c1', senderId: 'mallory', offer: OFFER })
    expect(events).toEqual([])
    await world.deliver('webrtc:offer', { conversationId: 'c1', senderId: 'bob', offer: OFFER })
    expect(events.map((e) => e.name)).toEqual(['incomingCall'])
    await world.deliver('webrtc:call-busy', { conversationId: 'c1' })
    expect(events.at(-1)).toEqual({ name: 'callBusy', payload: { reason: 'busy' } })
    engine.destroy()
  })

  it("the caller's cancel while this side rings ends the call here", async () => {
    const { world, events } = engineIn()
    await world.deliver('webrtc:offer', { conversationId: 'c1', senderId: 'bob', offer: OFFER })
    await world.deliver('webrtc:call-cancel', { conversationId: 'c2', senderId: 'bob' })
    expect(events.map((e) => e.name)).toEqual(['incomingCall'])
    await world.deliver('webrtc:call-cancel', { conversationId: 'c1', senderId: 'bob' })
    expect(events.at(-1)).toEqual({ name: 'callCancelled', payload: { reason: 'cancelled' } })
  })
})

describe('watchdog and renegotiation', () => {
  it('tries one ICE restart at 8 s and reports a time-out at 20 s when nothing connects', async () => {
    const { world, engine, errors } = engineIn()
    await engine.answerCall(AUDIO, OFFER)
    const pc = world.pcs[0]
    await vi.advanceTimersByTimeAsync(8_000)
    expect(pc.restarted).toBe(1)
    expect(pc.offers).toEqual([{ iceRestart: true }])
    expect(world.types().filter((t) => t === 'webrtc:offer')).toHaveLength(1)
    expect(world.sent.at(-1)!.data.callType).toBeUndefined()
    await vi.advanceTimersByTimeAsync(12_000)
    expect(errors()).toEqual([TEXT_CONNECT_TIMEOUT])
    expect(pc.restarted).toBe(1)
  })

  it('a connection made in time stops the watchdog and starts statistics', async () => {
    const { world, engine, errors, events } = engineIn()
    await engine.answerCall(AUDIO, OFFER)
    world.pcs[0].connect()
    await vi.advanceTimersByTimeAsync(25_000)
    expect(errors()).toEqual([])
    expect(world.pcs[0].restarted).toBe(0)
    expect(events.filter((e) => e.name === 'connectionStateChange').map((e) => e.payload)).toEqual(['connected'])
    expect(events.filter((e) => e.name === 'stats').length).toBeGreaterThan(20)
    engine.destroy()
  })

  it('both sides offering at once: the side that receives an offer rolls its own back and answers', async () => {
    const { world, engine, errors } = engineIn()
    await engine.startCall(AUDIO)
    const pc = world.pcs[0]
    expect(pc.signalingState).toBe('have-local-offer')
    await world.deliver('webrtc:offer', { conversationId: 'c1', senderId: 'bob', offer: { type: 'offer', sdp: 'theirs' } })
    expect(errors()).toEqual([])
    expect(pc.remoteDescription).toEqual({ type: 'offer', sdp: 'theirs' })
    expect(world.sent.at(-1)).toMatchObject({ type: 'webrtc:answer', data: { answer: { type: 'answer' } } })
    expect(pc.signalingState).toBe('stable')
  })

  it('switching to video adds a camera track, renegotiates and tells the other side', async () => {
    const { world, engine } = engineIn()
    await engine.answerCall(AUDIO, OFFER)
    world.pcs[0].connect()
    await engine.switchToVideo()
    expect(world.types()).toEqual(['webrtc:answer', 'webrtc:video-switch', 'webrtc:offer'])
    expect(world.pcs[0].senders.map((s) => s.track?.kind)).toEqual(['audio', 'video'])
    expect(engine.localStream!.getVideoTracks()).toHaveLength(1)
    engine.destroy()
  })

  it('switching the camera while video is off only remembers the mode', async () => {
    const { world, engine } = engineIn()
    await engine.answerCall({ audio: true, video: true }, OFFER)
    engine.toggleVideo(false)
    const before = world.captured.length
    await engine.switchCamera()
    expect(engine.currentFacingMode).toBe('environment')
    expect(world.captured.length).toBe(before)
    engine.destroy()
  })
})

describe('in-call chat', () => {
  it('sends trimmed text only on an open channel', async () => {
    const { world, engine } = engineIn()
    await engine.startCall(AUDIO)
    expect(engine.sendDataMessage('hi')).toBe(false)
    world.pcs[0].channel.readyState = 'open'
    expect(engine.sendDataMessage('   ')).toBe(false)
    expect(engine.sendDataMessage('  hi  ')).toBe(true)
    expect(world.pcs[0].channel.sent).toEqual(['hi'])
    engine.destroy()
  })
})
