import { afterEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import { useCallActions } from './useCallActions'
import { setChatActionServices } from './services'
import { fakeDeps, message } from './testFakes'

type Rec = Record<string, unknown>

function setup(o: { conversation?: Rec | null; queryUserId?: string; messages?: ReturnType<typeof message>[] } = {}) {
  const f = fakeDeps()
  const startCall = vi.fn(async (_call: Rec) => {})
  const callEnvironmentError = vi.fn(() => '')
  setChatActionServices({ startCall, callEnvironmentError, userBasicInfo: async () => null })
  const calls = useCallActions({
    conversationId: ref('c1'),
    conversation: ref(o.conversation === undefined ? { id: 'c1', targetId: 'peer' } : o.conversation),
    queryUserId: ref(o.queryUserId ?? ''),
    title: ref('Bob'),
    messages: ref(o.messages ?? []),
    deps: f.deps,
  })
  return { f, calls, startCall, callEnvironmentError }
}

afterEach(() => setChatActionServices(null))

describe('starting a call', () => {
  it.each([
    ['the query user before the conversation peer', { queryUserId: 'q1' }, 'q1'],
    ['the conversation peer without a query user', {}, 'peer'],
  ])('calls %s', async (_l, o, userId) => {
    const { calls, startCall } = setup(o)
    await calls.startCallWithType('video')
    expect(startCall).toHaveBeenCalledWith({ conversationId: 'c1', userId, name: 'Bob', avatar: '', type: 'video' })
  })

  it('a group conversation without a query user names nobody to call', async () => {
    const { f, calls, startCall } = setup({ conversation: { id: 'g1', conversationType: 'group', targetId: 'g1' } })
    await calls.startCallWithType('audio')
    expect(startCall).not.toHaveBeenCalled()
    expect(f.toast.error).toHaveBeenCalledWith('chat.toast.cannotDetermineCallTarget')
  })

  it("takes the service's name and avatar for the peer before the page title", async () => {
    const { calls, startCall } = setup()
    setChatActionServices({ userBasicInfo: async () => ({ name: 'Bobby', avatar: 'https://a/b.png' }) })
    await calls.startCallWithType('audio')
    expect(startCall).toHaveBeenCalledWith(expect.objectContaining({ name: 'Bobby', avatar: 'https://a/b.png', userId: 'peer' }))
  })

  it('says so when nobody can be called', async () => {
    const { f, calls, startCall } = setup({ conversation: { id: 'c1' } })
    await calls.startCallWithType('audio')
    expect(startCall).not.toHaveBeenCalled()
    expect(f.toast.error).toHaveBeenCalledWith('chat.toast.cannotDetermineCallTarget')
  })

  it('stops at the environment refusal with its text', async () => {
    const { f, calls, startCall, callEnvironmentError } = setup()
    callEnvironmentError.mockReturnValue('当前环境不支持通话')
    await calls.startCallWithType('audio')
    expect(startCall).not.toHaveBeenCalled()
    expect(f.toast.error).toHaveBeenCalledWith('当前环境不支持通话')
  })

  it.each([
    ['its message', new Error('对方忙'), '对方忙'],
    ['the generic text without one', new Error(''), 'chat.toast.callFailed'],
  ])('shows a failed start with %s', async (_l, error, shown) => {
    const { f, calls, startCall } = setup()
    startCall.mockRejectedValue(error)
    await calls.startCallWithType('audio')
    expect(f.toast.error).toHaveBeenCalledWith(shown)
  })

  it("takes the avatar from the conversation, else from the peer's first message", async () => {
    const peer = message({ id: 'p1', senderId: 'peer', sender: { id: 'peer', avatar: '/a/peer.png' } as never })
    const own = message({ id: 'o1', senderId: 'me', sender: { id: 'me', avatar: '/a/me.png' } as never })
    const fromMessage = setup({ messages: [own, peer] })
    await fromMessage.calls.startCallWithType('audio')
    expect(fromMessage.startCall.mock.calls[0][0].avatar).toBe('/a/peer.png')
    const fromConversation = setup({ conversation: { id: 'c1', targetId: 'peer', avatar: '/a/conv.png' }, messages: [peer] })
    await fromConversation.calls.startCallWithType('audio')
    expect(fromConversation.startCall.mock.calls[0][0].avatar).toBe('/a/conv.png')
  })
})

describe('a call-record bubble calls back with its kind', () => {
  it.each([
    [{ callType: 'video' }, 'video'],
    [{ callType: 'audio' }, 'audio'],
    [{ callType: 'voice' }, 'audio'],
    [{}, 'audio'],
  ])('%j → %s', async (metadata, type) => {
    const { calls, startCall } = setup()
    await calls.handleCallRecord(message({ messageType: 'call', senderId: 'peer', metadata }))
    expect(startCall).toHaveBeenCalledTimes(1)
    expect(startCall.mock.calls[0][0].type).toBe(type)
  })
})
