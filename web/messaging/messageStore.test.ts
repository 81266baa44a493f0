import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { computed } from 'vue'
import { SendMessageError, useMessageStore } from './messageStore'
import { PENDING_QUEUE_KEY } from './store/resendQueue'
import { provideMessageStoreServices } from './store/services'
import { type FakeWorld, conv, fail, fakeWorld, ok } from './store/testServices'

let world: FakeWorld

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  setActivePinia(createPinia())
  world = fakeWorld()
  provideMessageStoreServices(world.services)
})

const MIN = 60_000

async function storeWith(...conversations: ReturnType<typeof conv>[]) {
  const store = useMessageStore()
  world.api.getConversations.mockResolvedValueOnce(ok({ conversations }))
  await store.fetchConversations()
  return store
}

describe('sending', () => {
  it('shows the copy at once and turns it into the service’s message', async () => {
    const store = await storeWith(conv('c1'))
    const pending = store.sendMessage({ conversationId: 'c1', content: 'hi' })
    const [bubble] = store.getMessagesByConversationId('c1')
    expect(bubble).toMatchObject({ status: 'sending', content: 'hi', isOwn: true })
    expect(bubble.id).toMatch(/^temp-\d+-0$/)
    expect(store.isClientMsgIdInFlight(bubble.id)).toBe(true)
    await pending
    expect(store.getMessagesByConversationId('c1')).toMatchObject([{ id: 'srv-1', status: 'sent' }])
    expect(world.api.sendTextMessage.mock.calls[0]).toEqual(['c1', 'hi', 'user', 'peer-c1', undefined, 'text', undefined, undefined, bubble.id])
    expect(store.conversations[0]).toMatchObject({ lastMessage: 'hi', lastActiveTime: world.clock.now })
    expect(world.cache.messages.get('srv-1')).toMatchObject({ status: 'sent', content: 'hi', senderId: 'me' })
  })

  it('a confirmed send takes its place after messages the service ordered before it', async () => {
    const store = await storeWith(conv('c1'))
    let release!: (v: unknown) => void
    world.api.sendTextMessage.mockImplementationOnce(() => new Promise((r) => (release = r)))
    const sending = store.sendMessage({ conversationId: 'c1', content: 'mine' })
    const t = world.clock.now
    store.addMessage('c1', { id: 'peer', conversationId: 'c1', senderId: 'p', content: 'theirs', messageType: 'text', status: 'sent', timestamp: t + 10, readBy: [], metadata: { sequence: 5 } })
    expect(store.getMessagesByConversationId('c1').map((m) => m.content)).toEqual(['mine', 'theirs'])
    release(ok({ id: 'srv-mine', timestamp: t + 20, metadata: { sequence: 6 } }))
    await sending
    expect(store.getMessagesByConversationId('c1').map((m) => m.id)).toEqual(['peer', 'srv-mine'])
  })

  it('sends to the group id in a group', async () => {
    const store = await storeWith(conv('g', { conversationType: 'group', type: 'group', targetId: 'G1' }))
    await store.sendMessage({ conversationId: 'g', content: 'x' })
    expect(world.api.sendTextMessage.mock.calls[0].slice(2, 5)).toEqual(['group', undefined, 'G1'])
  })

  it('keeps the client id in flight for 30 s after the service confirmed it', async () => {
    vi.useFakeTimers()
    try {
      const store = await storeWith(conv('c1'))
      await store.sendMessage({ conversationId: 'c1', content: 'hi' }, 'temp-x')
      expect(store.isClientMsgIdInFlight('temp-x')).toBe(true)
      vi.advanceTimersByTime(30_000)
      expect(store.isClientMsgIdInFlight('temp-x')).toBe(false)
    } finally {
      vi.useRealTimers()
    }
  })

  it('has a send that failed for now kept for a resend by the time its bubble says failed', async () => {
    const store = await storeWith(conv('c1'))
    world.api.sendTextMessage.mockResolvedValueOnce(fail(503, 'down'))
    // The moment the bubble turns failed, what the offline cache holds for the next start.
    let queuedWhenFailed: unknown = 'never failed'
    const stop = store.$subscribe(() => {
      if (queuedWhenFailed === 'never failed' && store.getMessagesByConversationId('c1')[0]?.status === 'failed') {
        queuedWhenFailed = world.cache.meta.get(PENDING_QUEUE_KEY)
      }
    }, { flush: 'sync' })
    await store.sendMessage({ conversationId: 'c1', content: 'hi' }).catch(() => {})
    stop()
    expect(queuedWhenFailed).toMatchObject([{ conversationId: 'c1', content: 'hi' }])
  })

  it('removes the bubble of a muted user’s send and never queues it', async () => {
    const store = await storeWith(conv('c1'))
    world.api.sendTextMessage.mockResolvedValueOnce(fail(403, '您已被禁言'))
    const err = await store.sendMessage({ conversationId: 'c1', content: 'hi' }).catch((e) => e)
    expect(err).toBeInstanceOf(SendMessageError)
    expect(err.message).toBe('您已被禁言')
    expect(store.getMessagesByConversationId('c1')).toEqual([])
    expect(world.cache.meta.get(PENDING_QUEUE_KEY)).toBeUndefined()
  })

  it('flags filtered content for the composer', async () => {
    const store = await storeWith(conv('c1'))
    world.api.sendTextMessage.mockResolvedValueOnce(fail(400, 'content_filtered'))
    const err = await store.sendMessage({ conversationId: 'c1', content: 'bad' }).catch((e) => e)
    expect(err.contentFiltered).toBe(true)
  })

  it('marks a send that found no service failed, caches and queues it, and a flush turns the same bubble sent', async () => {
    const store = await storeWith(conv('c1'))
    world.api.sendTextMessage.mockResolvedValueOnce(fail(undefined, 'Network Error'))
    await expect(store.sendMessage({ conversationId: 'c1', content: 'hi' })).rejects.toThrow('Network Error')
    const [bubble] = store.getMessagesByConversationId('c1')
    expect(bubble.status).toBe('failed')
    expect(world.cache.messages.get(bubble.id)).toMatchObject({ status: 'failed', content: 'hi', sender: { id: 'me', name: 'Me' } })
    expect(store.pendingEntries()).toMatchObject([{ tempId: bubble.id, userId: 'me', content: 'hi' }])

    await store.flushPendingQueue()
    expect(store.getMessagesByConversationId('c1')).toMatchObject([{ id: 'srv-1', status: 'sent' }])
    expect(world.api.sendTextMessage).toHaveBeenCalledTimes(2)
    expect(world.api.sendTextMessage.mock.calls[1][8]).toBe(bubble.id)
    expect(world.cache.messages.has(bubble.id)).toBe(false)
    expect(store.pendingEntries()).toEqual([])
  })

  it('a 4xx failure stays failed without queueing; a resend that fails again is not queued again', async () => {
    const store = await storeWith(conv('c1'))
    world.api.sendTextMessage.mockResolvedValueOnce(fail(404, 'nope'))
    await expect(store.sendMessage({ conversationId: 'c1', content: 'a' })).rejects.toThrow('nope')
    expect(store.pendingEntries()).toEqual([])
    world.api.sendTextMessage.mockResolvedValueOnce(fail(503, 'down'))
    await expect(store.sendMessage({ conversationId: 'c1', content: 'b' }, 'temp-resend')).rejects.toThrow('down')
    expect(store.pendingEntries()).toEqual([])
  })

  it('a queued send refused for good on flush leaves the queue, the list and the cache', async () => {
    const store = await storeWith(conv('c1'))
    world.api.sendTextMessage.mockResolvedValueOnce(fail(500, 'boom'))
    await store.sendMessage({ conversationId: 'c1', content: 'hi' }).catch(() => {})
    const [bubble] = store.getMessagesByConversationId('c1')
    world.api.sendTextMessage.mockResolvedValueOnce(fail(403, '您已被禁言'))
    await store.flushPendingQueue()
    await store.flushPendingQueue()
    expect(world.api.sendTextMessage).toHaveBeenCalledTimes(2)
    expect(store.getMessagesByConversationId('c1')).toEqual([])
    expect(world.cache.messages.has(bubble.id)).toBe(false)
    expect(store.pendingEntries()).toEqual([])
  })

  it('refuses a blacklisted peer without a bubble, logs it and does not queue it', async () => {
    const store = await storeWith(conv('c1'))
    world.blacklist.add('peer-c1')
    await expect(store.sendMessage({ conversationId: 'c1', content: 'hi' })).rejects.toThrow('对方在黑名单中，无法发送消息')
    expect(store.getMessagesByConversationId('c1')).toEqual([])
    expect(world.securityLog).toEqual([['blocked:message:send', { targetUserId: 'peer-c1', conversationId: 'c1' }]])
    expect(store.pendingEntries()).toEqual([])
    expect(world.api.sendTextMessage).not.toHaveBeenCalled()
  })

  it('uses the conversation store for a conversation the list lacks and adds it after the send', async () => {
    const store = useMessageStore()
    world.details.set('c9', { conversationType: 'user', name: 'Nine', targetId: 'u9' })
    await store.sendMessage({ conversationId: 'c9', content: 'hi' })
    expect(world.api.sendTextMessage.mock.calls[0][3]).toBe('u9')
    await vi.waitFor(() => expect(store.conversations).toMatchObject([{ id: 'c9', name: 'Nine', lastMessage: 'hi', unreadCount: 0 }]))
  })

  it('fails without a conversation or receiver', async () => {
    const store = await storeWith(conv('c1', { targetId: '' }))
    await expect(store.sendMessage({ conversationId: 'nope', content: 'x' })).rejects.toThrow('会话不存在')
    await expect(store.sendMessage({ conversationId: 'c1', content: 'x' })).rejects.toThrow('无法确定消息接收者')
  })

  it('builds the reply quote and a location object on the local copy, and sends the content as given', async () => {
    const store = await storeWith(conv('c1'))
    world.api.sendTextMessage.mockImplementationOnce(() => new Promise(() => {}))
    void store.sendMessage({
      conversationId: 'c1',
      content: 'Park',
      messageType: 'location',
      metadata: { latitude: 1, longitude: 2, locationName: 'Park', replyToMessageId: 'm0', replyToContent: 'x'.repeat(300), replyToSenderId: 'u2' },
    })
    const [copy] = store.getMessagesByConversationId('c1')
    expect(copy.content).toEqual({ text: 'Park', location: { latitude: 1, longitude: 2, name: 'Park', address: '' } })
    expect(copy.replyTo).toMatchObject({ messageId: 'm0', senderId: 'u2' })
    expect(String(copy.replyTo?.content)).toHaveLength(200)
    expect(copy.metadata).not.toHaveProperty('replyToMessageId')
    expect(world.api.sendTextMessage.mock.calls[0][1]).toBe('Park')
  })
})

describe('retryMessage', () => {
  it('keeps the bubble as sending under the same client id and confirms it', async () => {
    const store = await storeWith(conv('c1'))
    world.api.sendTextMessage.mockResolvedValueOnce(fail(404, 'x'))
    await store.sendMessage({ conversationId: 'c1', content: 'hi' }).catch(() => {})
    const [failed] = store.getMessagesByConversationId('c1')

    let release!: () => void
    world.api.sendTextMessage.mockImplementationOnce(
      (...args: unknown[]) =>
        new Promise((r) => (release = () => r(ok({ id: 'srv-r', timestamp: world.clock.now, metadata: { clientMsgId: args[8] } })))),
    )
    const retry = store.retryMessage(failed)
    await vi.waitFor(() => expect(store.getMessagesByConversationId('c1')).toMatchObject([{ id: failed.id, status: 'sending' }]))
    expect(world.cache.messages.has(failed.id)).toBe(false)
    release()
    await retry
    expect(world.api.sendTextMessage.mock.calls[1][8]).toBe(failed.id)
    expect(store.getMessagesByConversationId('c1')).toMatchObject([{ id: 'srv-r', status: 'sent' }])
  })

  it('puts it back to failed, cached and unqueued, when the resend fails', async () => {
    const store = await storeWith(conv('c1'))
    world.api.sendTextMessage.mockResolvedValueOnce(fail(404, 'x'))
    await store.sendMessage({ conversationId: 'c1', content: 'hi' }).catch(() => {})
    const [failed] = store.getMessagesByConversationId('c1')
    world.api.sendTextMessage.mockResolvedValueOnce(fail(503, 'down'))
    await expect(store.retryMessage(failed)).rejects.toThrow('down')
    expect(store.getMessagesByConversationId('c1')).toMatchObject([{ id: failed.id, status: 'failed' }])
    expect(world.cache.messages.get(failed.id)).toMatchObject({ status: 'failed' })
    expect(store.pendingEntries()).toEqual([])
  })
})

describe('resend queue ownership', () => {
  it('after an account switch flushes only the new account’s sends', async () => {
    const store = await storeWith(conv('c1'))
    world.api.sendTextMessage.mockResolvedValueOnce(fail(undefined, 'offline'))
    await store.sendMessage({ conversationId: 'c1', content: 'from me' }).catch(() => {})
    store.reset()
    world.user.current = { id: 'other', username: 'other' }
    world.api.getConversations.mockResolvedValueOnce(ok({ conversations: [conv('c1')] }))
    await store.fetchConversations()
    await store.flushPendingQueue()
    expect(world.api.sendTextMessage).toHaveBeenCalledTimes(1)
    expect((world.cache.meta.get(PENDING_QUEUE_KEY) as unknown[]).length).toBe(1)

    world.user.current = { id: 'me', username: 'me' }
    await store.flushPendingQueue()
    expect(world.api.sendTextMessage).toHaveBeenCalledTimes(2)
    expect(world.api.sendTextMessage.mock.calls[1][1]).toBe('from me')
  })
})

describe('conversation list', () => {
  it('finds the conversation to change however the list was replaced or changed in place', async () => {
    const store = await storeWith(conv('c1', { targetId: 'u1' }), conv('c2', { targetId: 'u2' }), conv('c3', { targetId: 'u3' }))
    const names = () => store.conversations.map((c) => `${c.id}:${c.name}`)
    // Looked up once, so that the changes below meet a list whose positions are known.
    await store.updateConversation('c2', { name: 'two' })
    const t = world.clock.now
    const ids = () => store.conversations.map((c) => c.id)
    const cases: Array<[string, () => void, string, string[]]> = [
      ['a new list in another order', () => (store.conversations = [...store.conversations].reverse()), 'c1', ['c3:name-c3', 'c2:two', 'c1:A']],
      ['the same list reversed in place', () => store.conversations.reverse(), 'c3', ['c1:A', 'c2:two', 'c3:B']],
      ['an entry added in place', () => store.conversations.unshift(conv('c4')), 'c4', ['c4:C', 'c1:A', 'c2:two', 'c3:B']],
      ['a second entry with the same id: the first is changed', () => store.conversations.push({ ...store.conversations[1] }), 'c1', ['c4:C', 'c1:D', 'c2:two', 'c3:B', 'c1:A']],
      ['the duplicate gone again', () => (store.conversations = store.conversations.slice(0, 4)), 'c2', ['c4:C', 'c1:D', 'c2:E', 'c3:B']],
    ]
    const next = ['A', 'B', 'C', 'D', 'E']
    for (const [name, change, id, expected] of cases) {
      change()
      await store.updateConversation(id, { name: next.shift() })
      expect(names(), name).toEqual(expected)
    }
    // New messages move conversations about; each change still reaches the right one.
    store.conversations = store.conversations.map((c, i) => ({ ...c, lastActiveTime: t - i }))
    const moves: Array<[string, string[]]> = [
      ['c3', ['c3', 'c4', 'c1', 'c2']],
      ['c2', ['c2', 'c3', 'c4', 'c1']],
      ['c2', ['c2', 'c3', 'c4', 'c1']],
      ['c1', ['c1', 'c2', 'c3', 'c4']],
    ]
    for (const [i, [id, order]] of moves.entries()) {
      store.settleIncoming(id, { lastActiveTime: t + 1 + i })
      expect(ids(), `move ${i}`).toEqual(order)
      for (const c of order) await store.updateConversation(c, { name: `${c}-${i}` })
      expect(names(), `move ${i}`).toEqual(order.map((c) => `${c}:${c}-${i}`))
    }
  })

  it('shares one request between two callers of the same page', async () => {
    const store = useMessageStore()
    let release!: (v: unknown) => void
    world.api.getConversations.mockImplementationOnce(() => new Promise((r) => (release = r)))
    const a = store.fetchConversations({ page: 1, limit: 50 })
    const b = store.fetchConversations()
    release(ok({ conversations: [conv('c1')] }))
    expect(await a).toBe(await b)
    expect(world.api.getConversations).toHaveBeenCalledTimes(1)
    expect(world.api.getConversations.mock.calls[0][0]).toMatchObject({ page: 1, limit: 50, skipBrowsingHistory: true })
  })

  it('reloads keep newer pushed previews and local-only conversations, sorted with pins first', async () => {
    const t = world.clock.now
    const store = await storeWith(conv('a', { lastActiveTime: t - 10 * MIN }), conv('b', { lastActiveTime: t - 5 * MIN }))
    await store.updateConversation('a', { lastMessage: 'pushed', lastActiveTime: t, lastMessageTime: t })
    await store.addConversation(conv('local', { lastActiveTime: t - 1 * MIN }))
    world.api.getConversations.mockResolvedValueOnce(
      ok({ conversations: [conv('a', { lastMessage: 'old', lastActiveTime: t - 10 * MIN }), conv('b', { isPinned: true, lastActiveTime: t - 5 * MIN })] }),
    )
    await store.fetchConversations()
    expect(store.conversations.map((c) => [c.id, c.lastMessage])).toEqual([
      ['b', ''],
      ['a', 'pushed'],
      ['local', ''],
    ])
  })

  it('a failed load changes nothing and returns the failure', async () => {
    const store = await storeWith(conv('a'))
    world.api.getConversations.mockResolvedValueOnce(fail(500, 'down'))
    expect(await store.fetchConversations()).toMatchObject({ success: false, message: 'down' })
    expect(store.conversations.map((c) => c.id)).toEqual(['a'])
  })

  it('pushes filtered unread totals only once synchronised', async () => {
    const store = useMessageStore()
    await store.addConversation(conv('a', { unreadCount: 2 }))
    await store.updateConversation('a', { unreadCount: 3 })
    expect(world.badge).toEqual([])
    world.api.getConversations.mockResolvedValueOnce(
      ok({ conversations: [conv('a', { unreadCount: 3 }), conv('m', { unreadCount: 4, isMuted: true }), conv('v', { conversationType: 'cs_visitor', type: 'cs_visitor', unreadCount: 9 })] }),
    )
    await store.fetchConversations()
    expect(world.badge.at(-1)).toEqual({ totalUnread: 7, totalUnreadUnmuted: 3 })
  })
})

describe('read marks', () => {
  it('marks read offline, keeps 0 across a reload that still says 3, and sends the mark on connect', async () => {
    const t = world.clock.now
    const store = await storeWith(conv('c1', { unreadCount: 3, lastMessageTime: t - MIN, lastActiveTime: t - MIN }))
    world.connected.value = false
    expect(await store.markConversationAsRead('c1')).toEqual({ success: true, offline: true })
    expect(store.conversations[0].unreadCount).toBe(0)
    expect(world.api.markConversationAsRead).not.toHaveBeenCalled()

    // A restart: a new store, the service still reports 3.
    setActivePinia(createPinia())
    const restarted = await storeWith(conv('c1', { unreadCount: 3, lastMessageTime: t - MIN, lastActiveTime: t - MIN }))
    expect(restarted.conversations[0].unreadCount).toBe(0)
    // The same count pushed later yields to the local read mark too.
    await restarted.updateConversation('c1', { unreadCount: 3 })
    expect(restarted.conversations[0].unreadCount).toBe(0)

    world.connected.value = true
    await store.sendOfflineReadMarks()
    expect(world.api.markConversationAsRead).toHaveBeenCalledWith('c1', true)
    expect(store.hasOfflineReadMark('c1')).toBe(false)
  })

  it('a message after the read time makes the cached status stale', async () => {
    const t = world.clock.now
    await world.cache.cache.saveReadStatus('c1', 0, t - 2 * MIN)
    const store = await storeWith(conv('c1', { unreadCount: 3, lastMessageTime: t - MIN, lastActiveTime: t - MIN }))
    expect(store.conversations[0].unreadCount).toBe(3)
    expect(await world.cache.cache.getReadStatus('c1')).toBeNull()
  })

  it('keeps a mark that the service refused for the next connection, per account', async () => {
    const store = await storeWith(conv('c1', { unreadCount: 1 }))
    world.api.markConversationAsRead.mockResolvedValueOnce(fail(500, 'x'))
    await store.markConversationAsRead('c1')
    expect(store.hasOfflineReadMark('c1')).toBe(true)
    world.user.current = { id: 'other' }
    expect(store.hasOfflineReadMark('c1')).toBe(false)
    await store.sendOfflineReadMarks()
    expect(world.api.markConversationAsRead).toHaveBeenCalledTimes(1)
  })

  it('guards updates: a removed group takes no count, zero clears mentions', async () => {
    const store = await storeWith(conv('g', { conversationType: 'group', type: 'group', removedFromConversation: true }), conv('c', { hasUnreadMention: true, unreadMentionCount: 2 }))
    await store.updateConversation('g', { unreadCount: 5 })
    await store.updateConversation('c', { unreadCount: 0 })
    expect(store.conversations.find((c) => c.id === 'g')?.unreadCount).toBe(0)
    expect(store.conversations.find((c) => c.id === 'c')).toMatchObject({ hasUnreadMention: false, unreadMentionCount: 0 })
  })
})

describe('message lists seen from outside', () => {
  it('a view of one conversation follows every change to its list, and only to its list', async () => {
    const t = world.clock.now
    const store = await storeWith(conv('c1'), conv('c2'))
    const ids = (list: Array<{ id: string }>) => list.map((m) => m.id)
    const c1 = computed(() => store.getMessagesByConversationId('c1'))
    const c2 = computed(() => store.getMessagesByConversationId('c2'))
    store.addLocalMessage({ id: 'other', conversationId: 'c2', timestamp: t - 5 })
    const c2Before = c2.value
    const steps: Array<[string, () => void, string[]]> = [
      ['a pushed message', () => store.receiveIncoming('c1', { id: 'p1', conversationId: 'c1', senderId: 'peer', content: 'x', messageType: 'text', status: 'sent', timestamp: t - 4, readBy: [], metadata: {} } as never), ['p1']],
      ['a local send', () => store.addLocalMessage({ id: 'temp-1', conversationId: 'c1', timestamp: t - 3 }), ['p1', 'temp-1']],
      ['its confirmation', () => store.updateLocalMessage('temp-1', { id: 's1' }), ['p1', 's1']],
      ['a removal', () => store.removeLocalMessage('p1'), ['s1']],
    ]
    for (const [name, change, expected] of steps) {
      const before = c1.value
      change()
      expect(ids(c1.value), name).toEqual(expected)
      // A new list each time: views keyed on the list see the change.
      expect(c1.value, name).not.toBe(before)
      expect(c2.value, name).toBe(c2Before)
    }
    store.deleteConversation('c1')
    expect(c1.value).toEqual([])
    expect(ids(c2.value)).toEqual(['other'])
  })
})

describe('message pages', () => {
  const item = (id: string, ts: number, extra: Record<string, unknown> = {}) => ({ id, conversationId: 'c1', senderId: 'peer', content: id, messageType: 'text', timestamp: ts, ...extra })

  it('merges page 1 with a recent local send and a failed one, and drops locally deleted ids', async () => {
    const t = world.clock.now
    const store = await storeWith(conv('c1', { lastMessageTime: t - 20 * MIN }))
    store.addLocalMessage({ id: 'temp-recent', conversationId: 'c1', timestamp: t - MIN, status: 'sent' })
    store.addLocalMessage({ id: 'temp-failed', conversationId: 'c1', timestamp: t - 50 * MIN, status: 'failed' })
    await store.markMessagesLocallyDeleted('c1', ['gone'])
    world.api.getMessageHistory.mockResolvedValueOnce(ok({ messages: [item('s2', t - 20 * MIN), item('gone', t - 25 * MIN), item('s1', t - 30 * MIN)] }))
    const page = await store.fetchMessages('c1')
    expect(page.map((m) => m.id)).toEqual(['s2', 's1'])
    expect(store.getMessagesByConversationId('c1').map((m) => m.id)).toEqual(['temp-failed', 's1', 's2', 'temp-recent'])
    expect(world.api.getMessageHistoryCursor).not.toHaveBeenCalled()
  })

  it('prepends an older page without repeating messages', async () => {
    const t = world.clock.now
    const store = await storeWith(conv('c1'))
    world.api.getMessageHistory.mockResolvedValueOnce(ok({ messages: [item('m4', t - 1), item('m3', t - 2)] }))
    await store.fetchMessages('c1')
    world.api.getMessageHistory.mockResolvedValueOnce(ok({ messages: [item('m3', t - 2), item('m2', t - 3), item('m1', t - 4)] }))
    await store.fetchMessages('c1', 2)
    expect(store.getMessagesByConversationId('c1').map((m) => m.id)).toEqual(['m1', 'm2', 'm3', 'm4'])
  })

  it('an older page asked for ahead is taken by its load; a stale, failed or superseded one is asked again', async () => {
    const t = world.clock.now
    const page = (n: number) => ok({ messages: [item(`p${n}b`, t - n * 10), item(`p${n}a`, t - n * 10 - 1)] })
    const cases: Array<[string, (store: Awaited<ReturnType<typeof storeWith>>) => Promise<void> | void, number]> = [
      ['taken', () => {}, 1],
      ['older than 30 s', () => void (world.clock.now += 30_000), 2],
      ['failed', () => {}, 2],
      ['a reload of page 1 came between', async (store) => void (await store.fetchMessages('c1')), 2],
    ]
    for (const [name, between, asks] of cases) {
      world.api.getMessageHistory.mockReset()
      world.api.getMessageHistory.mockImplementation(async (_id: string, p: number) => page(p))
      if (name === 'failed') world.api.getMessageHistory.mockResolvedValueOnce(fail(500, 'x'))
      const store = await storeWith(conv('c1'))
      store.prefetchOlderPage('c1', 2, 50)
      await between(store)
      await store.fetchMessages('c1', 2)
      const pageTwoAsks = world.api.getMessageHistory.mock.calls.filter((c) => c[1] === 2).length
      expect(pageTwoAsks, name).toBe(asks)
      expect(store.getMessagesByConversationId('c1').map((m) => m.id), name).toEqual(expect.arrayContaining(['p2a', 'p2b']))
    }
  })

  it('keeps two older pages asked for ahead, each asked once while the reader pages on; a page-1 load drops them', async () => {
    const t = world.clock.now
    const page = (n: number) => ok({ messages: [item(`p${n}b`, t - n * 10), item(`p${n}a`, t - n * 10 - 1)] })
    world.api.getMessageHistory.mockReset()
    world.api.getMessageHistory.mockImplementation(async (_id: string, p: number) => page(p))
    const store = await storeWith(conv('c1'))
    const asks = () => world.api.getMessageHistory.mock.calls.map((c) => c[1])
    store.prefetchOlderPage('c1', 2, 50)
    expect(asks()).toEqual([2, 3])
    await store.fetchMessages('c1', 2)
    store.prefetchOlderPage('c1', 3, 50)
    await store.fetchMessages('c1', 3)
    store.prefetchOlderPage('c1', 4, 50)
    expect(asks()).toEqual([2, 3, 4, 5])
    expect(store.getMessagesByConversationId('c1').map((m) => m.id)).toEqual(['p3a', 'p3b', 'p2a', 'p2b'])
    // A reload of the first page starts over: what was asked ahead is asked again.
    await store.fetchMessages('c1')
    await store.fetchMessages('c1', 4)
    expect(asks().slice(4)).toEqual([1, 4])
  })

  it('catches up when the conversation’s last message is newer than the list', async () => {
    const t = world.clock.now
    const store = await storeWith(conv('c1', { lastMessageTime: t }))
    world.api.getMessageHistory.mockResolvedValueOnce(ok({ messages: [item('m1', t - 10_000)] }))
    world.api.getMessageHistoryCursor.mockResolvedValueOnce(ok({ messages: [item('m2', t)] }))
    await store.fetchMessages('c1')
    expect(world.api.getMessageHistoryCursor).toHaveBeenCalledWith('c1', { limit: 50, afterTimestamp: t - 10_000 })
    expect(store.getMessagesByConversationId('c1').map((m) => m.id)).toEqual(['m1', 'm2'])
  })

  it('a refusal as non-member removes the conversation and throws NOT_IN_GROUP', async () => {
    const store = await storeWith(conv('g', { conversationType: 'group', type: 'group', targetId: 'G1' }))
    world.api.getMessageHistory.mockResolvedValueOnce(fail(403, 'not_participant'))
    await expect(store.fetchMessages('g')).rejects.toMatchObject({ code: 'NOT_IN_GROUP' })
    expect(store.conversations).toEqual([])
    expect(world.removedGroups).toEqual(['G1'])
    expect(world.toasts).toEqual(['message.errors.not_in_group'])
  })

  it('another page-1 failure shows its warning and returns nothing; later pages fail silently', async () => {
    const store = await storeWith(conv('c1'))
    world.api.getMessageHistory.mockResolvedValueOnce(fail(500, 'x')).mockResolvedValueOnce(fail(500, 'x'))
    expect(await store.fetchMessages('c1')).toEqual([])
    expect(await store.fetchMessages('c1', 2)).toEqual([])
    expect(world.toasts).toEqual(['pages.messages.toast.loadMessagesFailed'])
  })

  it('repairs the preview when the last message is removed', async () => {
    const t = world.clock.now
    const store = await storeWith(conv('c1'))
    store.addMessage('c1', { id: 'a', conversationId: 'c1', senderId: 'p', content: 'first', messageType: 'text', status: 'sent', timestamp: t - 2, readBy: [], metadata: {} })
    store.addMessage('c1', { id: 'b', conversationId: 'c1', senderId: 'p', content: 'second', messageType: 'text', status: 'sent', timestamp: t - 1, readBy: [], metadata: {} })
    expect(store.conversations[0].lastMessage).toBe('second')
    store.removeMessages('c1', ['b'])
    expect(store.conversations[0]).toMatchObject({ lastMessage: 'first', lastMessageTime: t - 2 })
    store.removeMessages('c1', ['a'])
    expect(store.conversations[0]).toMatchObject({ lastMessage: '', lastMessageTime: undefined })
  })

  it('a send the service stored while its reply was lost is held once: after the reload and after the retry', async () => {
    const t = world.clock.now
    const store = await storeWith(conv('c1'))
    world.api.sendTextMessage.mockResolvedValueOnce(fail(502, 'Bad Gateway'))
    await store.sendMessage({ conversationId: 'c1', content: 'hi' }).catch(() => {})
    const [failed] = store.getMessagesByConversationId('c1')
    // The service kept it; the reconnection's reload brings its copy.
    const stored = item('srv-7', t, { senderId: 'me', metadata: { sequence: 7, clientMsgId: failed.id } })
    world.api.getMessageHistory.mockResolvedValueOnce(ok({ messages: [stored, item('srv-6', t - 1000, { metadata: { sequence: 6 } })] }))
    await store.fetchMessages('c1')
    expect(store.getMessagesByConversationId('c1').map((m) => m.id)).toEqual(['srv-6', 'srv-7'])
    // The queued resend is answered with the stored copy: still one entry.
    world.api.sendTextMessage.mockResolvedValueOnce(ok({ ...stored, timestamp: t }))
    await store.flushPendingQueue()
    expect(store.getMessagesByConversationId('c1').map((m) => m.id)).toEqual(['srv-6', 'srv-7'])
    expect(store.pendingEntries()).toEqual([])
  })

  it('a reply that renames a local copy to an id already held leaves one entry', async () => {
    const t = world.clock.now
    const store = await storeWith(conv('c1'))
    let answer!: (v: unknown) => void
    world.api.sendTextMessage.mockImplementationOnce(() => new Promise((r) => (answer = r)))
    const sending = store.sendMessage({ conversationId: 'c1', content: 'hi' })
    const [local] = store.getMessagesByConversationId('c1')
    // The service's copy arrives first, from a page load.
    store.addMessage('c1', { ...item('srv-1', t, { senderId: 'me', metadata: { sequence: 1, clientMsgId: local.id } }), status: 'delivered' } as never)
    answer(ok({ id: 'srv-1', timestamp: t, metadata: { sequence: 1, clientMsgId: local.id } }))
    await sending
    expect(store.getMessagesByConversationId('c1')).toMatchObject([{ id: 'srv-1', status: 'delivered' }])
  })

  it('an older page that leaves a hole before the held list has it filled from the service', async () => {
    const t = world.clock.now
    const store = await storeWith(conv('c1'))
    const at = (n: number) => item(`s${n}`, t - (100 - n) * 1000, { metadata: { sequence: n } })
    world.api.getMessageHistory.mockResolvedValueOnce(ok({ messages: [at(12), at(11), at(10)] }))
    await store.fetchMessages('c1', 1, 3)
    // Two messages were deleted on the service meanwhile: page 2 by offset skips s8 and s9.
    world.api.getMessageHistory.mockResolvedValueOnce(ok({ messages: [at(7), at(6), at(5)] }))
    world.api.getMessageHistoryCursor.mockResolvedValueOnce(ok({ messages: [at(9), at(8)] }))
    await store.fetchMessages('c1', 2, 3)
    expect(world.api.getMessageHistoryCursor).toHaveBeenLastCalledWith('c1', { beforeSequence: 10, limit: 2 })
    expect(store.getMessagesByConversationId('c1').map((m) => m.id)).toEqual(['s5', 's6', 's7', 's8', 's9', 's10', 's11', 's12'])
  })

  it('cached older copies join the list only as far as they run on without a hole', async () => {
    const t = world.clock.now
    const store = await storeWith(conv('c1'))
    const at = (n: number) => ({ ...item(`s${n}`, t - (100 - n) * 1000, { metadata: { sequence: n } }), conversationId: 'c1' }) as never
    world.api.getMessageHistory.mockResolvedValueOnce(ok({ messages: [item('s10', t, { metadata: { sequence: 10 } })] }))
    await store.fetchMessages('c1')
    expect(store.placeOlderCopies('c1', [at(2), at(8), at(9)])).toBe(2)
    expect(store.getMessagesByConversationId('c1').map((m) => m.id)).toEqual(['s8', 's9', 's10'])
  })

  it('two callers of page 1 share one request, and the store tells since when it was loaded', async () => {
    const store = await storeWith(conv('c1'))
    const since = world.clock.now
    expect(store.firstPageLoadedSince('c1', since)).toBe(false)
    await Promise.all([store.fetchMessages('c1'), store.fetchMessages('c1')])
    expect(world.api.getMessageHistory).toHaveBeenCalledTimes(1)
    expect(store.firstPageLoadedSince('c1', since)).toBe(true)
    expect(store.firstPageLoadedSince('c1', since + 1)).toBe(false)
  })

  it('a kept send can be withdrawn: off the list, the cache and the resend queue', async () => {
    const store = await storeWith(conv('c1'))
    world.api.sendTextMessage.mockResolvedValueOnce(fail(503, 'down'))
    const err = (await store.sendMessage({ conversationId: 'c1', content: 'x' }).catch((e) => e)) as SendMessageError
    const [bubble] = store.getMessagesByConversationId('c1')
    expect(store.pendingEntries()).toHaveLength(1)
    await err.withdraw?.()
    expect(store.getMessagesByConversationId('c1')).toEqual([])
    expect(store.pendingEntries()).toEqual([])
    expect(world.cache.messages.has(bubble.id)).toBe(false)
  })

  it('reset empties the lists but keeps the resend queue', async () => {
    const store = await storeWith(conv('c1'))
    world.api.sendTextMessage.mockResolvedValueOnce(fail(undefined, 'offline'))
    await store.sendMessage({ conversationId: 'c1', content: 'x' }).catch(() => {})
    store.reset()
    expect(store.conversations).toEqual([])
    expect(store.messages).toEqual({})
    expect(store.conversationsSyncedFromApi).toBe(false)
    expect(store.pendingEntries()).toHaveLength(1)
  })
})
