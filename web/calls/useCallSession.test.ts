import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { CallInfo } from './callStore'
import { callRecordContent, formatCallDuration, storeFeedbackLocally, FEEDBACK_KEY } from './records'
import { useCallSession, type CallSessionDeps, type SessionEngine } from './useCallSession'

type Rec = Record<string, unknown>

function fakeEngine() {
  const handlers = new Map<string, ((p?: unknown) => void)[]>()
  const engine = {
    on: (e: string, h: (p?: unknown) => void) => void handlers.set(e, [...(handlers.get(e) ?? []), h]),
    fire: (e: string, p?: unknown) => (handlers.get(e) ?? []).forEach((h) => h(p)),
    startCall: vi.fn(async () => {}),
    answerCall: vi.fn(async () => {}),
    toggleAudio: vi.fn(),
    toggleVideo: vi.fn(),
    switchToVideo: vi.fn(async () => {}),
    switchCamera: vi.fn(async () => {}),
    ensureLocalVideoTrack: vi.fn(async () => true),
    sendDataMessage: vi.fn(() => true),
    endCall: vi.fn(),
    destroy: vi.fn(),
  }
  return engine satisfies SessionEngine
}

function session(info: Partial<CallInfo> = {}, over: Partial<CallSessionDeps> = {}) {
  const engine = fakeEngine()
  const records: Rec[] = []
  const frames: { type: string; data: Rec }[] = []
  const toasts: string[] = []
  const close = vi.fn()
  const say = (kind: string) => (m: string) => void toasts.push(`${kind}:${m}`)
  const deps: CallSessionDeps = {
    info: { conversationId: 'c1', userId: 'bob', name: 'Bob', avatar: '', type: 'audio', ...info },
    t: (key, params) => (params ? `${key}${JSON.stringify(params)}` : key),
    toast: { error: say('error'), warning: say('warning'), success: say('success'), info: say('info') },
    createEngine: () => engine,
    sendFrame: (type, data) => void frames.push({ type, data }),
    requestPermission: async () => ({ success: true, error: '' }),
    environmentError: () => '',
    describeMediaError: () => 'media',
    sendRecord: async (r) => void records.push(r as Rec),
    postFeedback: vi.fn(async () => true),
    storeFeedback: vi.fn(),
    tones: { ring: async () => true, dial: vi.fn(), stop: vi.fn() },
    device: { startVibration: vi.fn(), stopVibration: vi.fn(), notifyIncoming: vi.fn(), wakeLock: vi.fn(), watchNetwork: vi.fn(), haptic: vi.fn() },
    updateRuntime: vi.fn(),
    close,
    ...over,
  }
  const s = useCallSession(deps)
  return { s, engine, records, frames, toasts, close, deps }
}

const statuses = (records: Rec[]) => records.map((r) => (r.metadata as Rec).status)

beforeEach(() => vi.useFakeTimers())
afterEach(() => {
  vi.useRealTimers()
  localStorage.clear()
})

describe('call records', () => {
  it.each([
    [3725, '1:02:05'],
    [65, '1:05'],
    [5, '0:05'],
    [3600, '1:00:00'],
  ])('%i s reads %s', (seconds, text) => expect(formatCallDuration(seconds)).toBe(text))

  it.each([
    ['completed', 65, 'call.durationFormat{"duration":"1:05"}'],
    ['rejected', 0, 'call.rejected'],
    ['timeout', 0, 'call.timeout'],
    ['cancelled', 0, 'call.cancelled'],
    ['other', 0, 'call.notConnected'],
  ])('%s reads %s', (status, d, text) => expect(callRecordContent(status, d, (k, p) => (p ? `${k}${JSON.stringify(p)}` : k))).toBe(text))
})

describe('who records what', () => {
  it('a caller who hangs up while ringing records "cancelled", then sends cancel and end', async () => {
    const { s, engine, records, frames } = session()
    await s.start()
    expect(s.status.value).toBe('ringing')
    await s.hangUp()
    expect(statuses(records)).toEqual(['cancelled'])
    expect(frames.map((f) => f.type)).toEqual(['webrtc:call-cancel'])
    expect(engine.endCall).toHaveBeenCalledWith(true)
  })

  it('a caller hanging up within the first second makes no record and shows no feedback', async () => {
    const { s, engine, records, close } = session()
    await s.start()
    engine.fire('connectionStateChange', 'connected')
    await vi.advanceTimersByTimeAsync(500)
    await s.hangUp()
    await vi.advanceTimersByTimeAsync(1000)
    expect(records).toEqual([])
    expect(s.feedback.shown).toBe(false)
    expect(close).toHaveBeenCalled()
  })

  it('the callee hanging up reports its duration and records nothing; the caller records "completed" once', async () => {
    const callee = session({ type: 'incoming', mediaType: 'video', offer: { type: 'offer', sdp: 'x' } })
    await callee.s.start()
    expect(callee.s.status.value).toBe('incoming')
    await callee.s.answer()
    callee.engine.fire('connectionStateChange', 'connected')
    await vi.advanceTimersByTimeAsync(65_000)
    await callee.s.hangUp()
    expect(callee.records).toEqual([])
    expect(callee.frames).toEqual([{ type: 'webrtc:call-end-by-callee', data: { conversationId: 'c1', targetUserId: 'bob', duration: 65, callType: 'video' } }])
    expect(callee.engine.endCall).toHaveBeenCalledWith(false)

    const caller = session()
    await caller.s.start()
    caller.engine.fire('connectionStateChange', 'connected')
    await vi.advanceTimersByTimeAsync(64_000)
    caller.engine.fire('callEndedByCallee', { duration: 65 })
    caller.engine.fire('callEnded')
    await vi.advanceTimersByTimeAsync(0)
    expect(caller.records).toHaveLength(1)
    expect(caller.records[0]).toMatchObject({ content: 'call.durationFormat{"duration":"1:04"}', metadata: { status: 'completed', duration: 64, callType: 'audio' } })
    await vi.advanceTimersByTimeAsync(400)
    expect(caller.s.feedback.shown).toBe(true)
  })

  it.each([
    ['callRejected', 'warning:chat.toast.callRejected'],
    ['callBusy', 'warning:chat.toast.callBusy'],
  ])('%s: the caller records "rejected" and closes after a second', async (event, toast) => {
    const { s, engine, records, toasts, close } = session()
    await s.start()
    engine.fire(event, { reason: 'x' })
    await vi.advanceTimersByTimeAsync(0)
    expect(statuses(records)).toEqual(['rejected'])
    expect(toasts).toContain(toast)
    await vi.advanceTimersByTimeAsync(999)
    expect(close).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(close).toHaveBeenCalled()
  })

  it('a time-out: the caller records it and cancels; a callee records only its own watchdog', async () => {
    const caller = session()
    await caller.s.start()
    caller.engine.fire('error', new Error('对方无响应'))
    await vi.advanceTimersByTimeAsync(0)
    expect(statuses(caller.records)).toEqual(['timeout'])
    expect(caller.frames.map((f) => f.type)).toEqual(['webrtc:call-cancel'])
    expect(caller.toasts).toEqual(['error:chat.toast.callTimeout'])

    const callee = session({ type: 'incoming', offer: { type: 'offer', sdp: 'x' } })
    await callee.s.start()
    callee.engine.fire('error', new Error('通话连接超时，请检查网络后重试'))
    await vi.advanceTimersByTimeAsync(0)
    expect(statuses(callee.records)).toEqual(['timeout'])
    expect(callee.frames).toEqual([])
  })

  it('a declining callee sends the refusal and makes no record', async () => {
    const { s, records, frames, close } = session({ type: 'incoming', offer: { type: 'offer', sdp: 'x' } })
    await s.start()
    s.decline()
    expect(frames).toEqual([{ type: 'webrtc:call-reject', data: { conversationId: 'c1', targetUserId: 'bob' } }])
    expect(records).toEqual([])
    expect(close).toHaveBeenCalled()
  })

  it("the caller's cancel closes the ringing screen; the callee records nothing and answers no more", async () => {
    const { s, engine, records, frames, close, deps } = session({ type: 'incoming', offer: { type: 'offer', sdp: 'x' } })
    await s.start()
    expect(s.status.value).toBe('incoming')
    engine.fire('callCancelled', { reason: 'cancelled' })
    await vi.advanceTimersByTimeAsync(0)
    expect(s.status.value).toBe('ended')
    expect(deps.tones.stop).toHaveBeenCalled()
    expect(deps.device.stopVibration).toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1000)
    expect(close).toHaveBeenCalled()
    expect(records).toEqual([])
    expect(frames).toEqual([])
  })

  it('a record that could not be sent may be made by a later outcome', async () => {
    let fail = true
    const sent: Rec[] = []
    const { s, engine } = session({}, { sendRecord: async (r) => (fail ? Promise.reject(new Error('offline')) : void sent.push(r as Rec)) })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await s.start()
    engine.fire('callBusy', {})
    await vi.advanceTimersByTimeAsync(0)
    fail = false
    engine.fire('error', new Error('对方无响应'))
    await vi.advanceTimersByTimeAsync(0)
    expect(sent.map((r) => (r.metadata as Rec).status)).toEqual(['timeout'])
  })
})

describe('errors and the screen', () => {
  it('two errors within 2 s show one toast; renegotiation failures none', async () => {
    const { s, engine, toasts } = session()
    await s.start()
    engine.fire('error', new Error("Failed to execute 'setRemoteDescription'"))
    engine.fire('error', new Error('ice failed'))
    engine.fire('error', new Error('again'))
    expect(toasts).toEqual(['error:chat.toast.callError{"error":"ice failed"}'])
  })

  it('an outgoing call refused its permission shows the refusal and closes; an incoming one stays', async () => {
    const out = session({}, { requestPermission: async () => ({ success: false, error: '' }) })
    await out.s.start()
    expect(out.toasts).toEqual(['error:chat.toast.enablePermissionRetry'])
    expect(out.close).toHaveBeenCalled()
    expect(out.engine.startCall).not.toHaveBeenCalled()

    const inc = session({ type: 'incoming', offer: { type: 'offer', sdp: 'x' } }, { requestPermission: async () => ({ success: false, error: '不支持' }) })
    await inc.s.start()
    await inc.s.answer()
    expect(inc.toasts).toEqual(['error:不支持'])
    expect(inc.s.status.value).toBe('incoming')
    expect(inc.close).not.toHaveBeenCalled()
  })

  it('where nothing can answer, Answer reports it and the incoming screen stays for Decline', async () => {
    const { s, engine, toasts, frames, close } = session({ type: 'incoming', offer: { type: 'offer', sdp: 'x' } }, { environmentError: () => '当前环境不支持语音通话' })
    await s.start()
    await s.answer()
    expect(toasts).toEqual(['error:chat.toast.answerFailed{"error":"当前环境不支持语音通话"}'])
    expect(engine.answerCall).not.toHaveBeenCalled()
    expect(s.status.value).toBe('incoming')
    s.decline()
    expect(frames.map((f) => f.type)).toEqual(['webrtc:call-reject'])
    expect(close).toHaveBeenCalled()
  })

  it('an incoming call announced without an offer waits in "connecting" for the engine to bring it', async () => {
    const { s, engine } = session({ type: 'incoming', userId: '', name: '未知用户' })
    await s.start()
    expect(s.status.value).toBe('connecting')
    await s.answer()
    expect(engine.answerCall).not.toHaveBeenCalled()
    engine.fire('incomingCall', { offer: { type: 'offer', sdp: 'm=video' }, senderId: 'bob', senderName: 'Bob' })
    await vi.advanceTimersByTimeAsync(0)
    expect(s.status.value).toBe('incoming')
    expect(s.info.name).toBe('Bob')
  })

  it('in-call chat appends sent and received lines; a closed channel says so', async () => {
    const { s, engine, toasts } = session()
    await s.start()
    engine.fire('dataMessage', { text: 'hello' })
    expect(s.chat.open).toBe(true)
    s.chat.text = '  hi  '
    s.sendChat()
    engine.sendDataMessage.mockReturnValue(false)
    s.chat.text = 'lost'
    s.sendChat()
    expect(s.chat.lines.map((l) => [l.from, l.text])).toEqual([
      ['peer', 'hello'],
      ['me', 'hi'],
    ])
    expect(toasts).toContain('warning:chat.toast.callChannelNotReady')
  })
})

describe('feedback', () => {
  it('feedback that cannot be sent is kept locally, newest first, at most 100', () => {
    const fb = { conversationId: 'c1', targetUserId: 'bob', rating: 4, text: '', duration: 9, callType: 'audio' as const }
    for (let i = 0; i < 105; i++) storeFeedbackLocally({ ...fb, rating: (i % 5) + 1 }, localStorage, 1000 + i)
    const kept = JSON.parse(localStorage.getItem(FEEDBACK_KEY)!)
    expect(kept).toHaveLength(100)
    expect(kept[0].at).toBe(1104)
    expect(kept[0].id).toMatch(/^1104_[0-9a-f]+$/)
  })

  it('a failed post stores the feedback and thanks all the same', async () => {
    const postFeedback = vi.fn(async () => false)
    const storeFeedback = vi.fn()
    const { s, toasts } = session({}, { postFeedback, storeFeedback })
    await s.start()
    s.feedback.rating = 0
    await s.submitFeedback()
    expect(postFeedback).not.toHaveBeenCalled()
    s.feedback.rating = 5
    s.feedback.text = '  好  '
    await s.submitFeedback()
    expect(storeFeedback).toHaveBeenCalledWith(expect.objectContaining({ rating: 5, text: '好', conversationId: 'c1' }))
    expect(toasts).toContain('success:chat.toast.thanksFeedback')
  })
})
