import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useMessageStore } from '../messageStore'
import { provideMessageStoreServices } from '../store/services'
import { type FakeWorld, conv, fail, fakeWorld, ok } from '../store/testServices'
import { setCustomerServiceSource } from '../customerServiceSource'
import { initWebSocketListeners, provideListenerServices, resetWebSocketListeners } from './index'
import type { BusHandler, ListenerServices, NotificationRequest } from './services'

class FakeBus {
  handlers = new Map<string, BusHandler[]>()
  sent: Array<[string, Record<string, unknown> | undefined]> = []
  isConnected = false
  on(event: string, h: BusHandler) {
    this.handlers.set(event, [...(this.handlers.get(event) ?? []), h])
  }
  off(event: string, h: BusHandler) {
    this.handlers.set(event, (this.handlers.get(event) ?? []).filter((x) => x !== h))
  }
  sendMessage(type: string, fields?: Record<string, unknown>) {
    this.sent.push([type, fields])
  }
  emit(event: string, payload: unknown = {}) {
    for (const h of this.handlers.get(event) ?? []) h(payload)
  }
  sentOf(type: string) {
    return this.sent.filter(([t]) => t === type).map(([, f]) => f)
  }
}

let world: FakeWorld
let bus: FakeBus
let notifications: NotificationRequest[]
let sounds: number
let toasts: Array<[string, string]>
let settings: Awaited<ReturnType<ListenerServices['notifySettings']>>
let minute: number
let hidden: boolean
let badgePatches: Record<string, unknown>[]
let summaryFetches: unknown[]
let badgeAdjustments: Array<[string, string, number, string | undefined]>
let svc: ListenerServices

const flush = () => new Promise((r) => setTimeout(r, 0))
const settle = async () => {
  for (let i = 0; i < 5; i++) await flush()
}

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'info').mockImplementation(() => {})
  setActivePinia(createPinia())
  world = fakeWorld()
  provideMessageStoreServices(world.services)
  bus = new FakeBus()
  notifications = []
  sounds = 0
  toasts = []
  badgePatches = []
  summaryFetches = []
  badgeAdjustments = []
  minute = 12 * 60
  hidden = true
  settings = { messageNotification: true, groupNotification: true, onlyMentioned: false, doNotDisturb: false, dndStartMinutes: 22 * 60, dndEndMinutes: 7 * 60, sound: true }
  svc = {
    bus,
    currentUserId: () => world.user.current?.id ?? null,
    notifySettings: async () => settings,
    minuteOfDay: () => minute,
    documentHidden: () => hidden,
    windowFocused: async () => null,
    playMessageSound: () => void sounds++,
    showNotification: (n) => void notifications.push(n),
    blinkTitle: () => {},
    banner: () => {},
    toast: (type, text) => void toasts.push([type, text]),
    alert: () => {},
    openExternal: vi.fn(),
    navigate: vi.fn(),
    t: (key, params) => (params ? `${key} ${JSON.stringify(params)}` : key),
    pushedSender: (frame) => {
      const block = frame.sender as Record<string, unknown>
      return { id: String(block.id ?? frame.senderId), name: String(block.nickname ?? '用户') }
    },
    prefetchMedia: () => {},
    updateConversationDetails: () => {},
    removeConversationDetails: () => {},
    removeGroup: () => {},
    lowerGroupJoinRequests: () => {},
    notices: {
      friendRequest: vi.fn(),
      groupRequestResult: vi.fn(),
      enterpriseTransfer: vi.fn(),
      enterpriseInvitation: vi.fn(),
      unified: vi.fn(),
      isServiceNotification: () => false,
      serviceNotificationBadge: vi.fn(),
    },
    badge: {
      fetchSummary: (opts) => void summaryFetches.push(opts),
      patch: (p) => void badgePatches.push(p),
      adjust: (section, field, delta, groupId) => void badgeAdjustments.push([section, field, delta, groupId]),
    },
    now: () => world.clock.now,
  }
  provideListenerServices(svc)
  initWebSocketListeners()
})

afterEach(() => resetWebSocketListeners())

async function listWith(...conversations: ReturnType<typeof conv>[]) {
  const store = useMessageStore()
  world.api.getConversations.mockResolvedValueOnce(ok({ conversations }))
  await store.fetchConversations()
  return store
}

const frame = (data: Record<string, unknown>) => ({ type: 'message', data })
const incoming = (id: string, extra: Record<string, unknown> = {}) =>
  frame({ id, conversationId: 'c1', senderId: 'peer-c1', receiverId: 'me', content: `text ${id}`, messageType: 'text', timestamp: world.clock.now, sender: { id: 'peer-c1', nickname: 'Peer' }, ...extra })

describe('registration', () => {
  it('registers once', () => {
    initWebSocketListeners()
    expect(bus.handlers.get('new_message')).toHaveLength(1)
    expect(bus.sent).toEqual([])
  })

  it('answers every server greeting with ready_for_sync', async () => {
    bus.emit('server_connected', { type: 'connected' })
    bus.emit('server_connected', { type: 'connected' })
    await settle()
    expect(bus.sentOf('ready_for_sync')).toHaveLength(2)
  })

  it('registered while already connected, greets the service and sends what the last run queued', async () => {
    resetWebSocketListeners()
    await world.cache.cache.putMeta('pendingQueue', [
      { conversationId: 'c1', content: 'queued', messageType: 'text', tempId: 'temp-old', addedAt: world.clock.now - 1000, userId: 'me' },
    ])
    world.api.getConversations.mockResolvedValueOnce(ok({ conversations: [conv('c1')] }))
    bus.isConnected = true
    initWebSocketListeners()
    await settle()
    expect(bus.sentOf('ready_for_sync')).toHaveLength(1)
    expect(world.api.sendTextMessage).toHaveBeenCalledTimes(1)
  })
})

describe('new_message', () => {
  it('stores, acknowledges, counts and announces a message from a peer', async () => {
    const store = await listWith(conv('c1', { name: 'Peer chat', avatar: 'a.png' }))
    bus.emit('new_message', incoming('m1'))
    await settle()
    expect(store.getMessagesByConversationId('c1')).toMatchObject([{ id: 'm1', content: 'text m1', status: 'sent', sender: { id: 'peer-c1', name: 'Peer' } }])
    expect(bus.sentOf('message.delivered')).toEqual([{ data: { messageId: 'm1', conversationId: 'c1', senderId: 'peer-c1' } }])
    expect(store.conversations[0]).toMatchObject({ unreadCount: 1, lastMessage: 'text m1' })
    expect(sounds).toBe(1)
    expect(notifications).toEqual([{ title: 'Peer chat', body: 'text m1', icon: 'a.png', tag: 'c1', data: { conversationId: 'c1', messageId: 'm1' } }])
    await store.flushIncomingCache()
    expect(world.cache.messages.get('m1')).toMatchObject({ conversationId: 'c1', content: 'text m1', status: 'sent', senderId: 'peer-c1' })
  })

  it("runs a message's whole road in the task that delivers it once the conversation's read status is known and the settings are held", async () => {
    svc.notifySettings = () => settings
    svc.windowFocused = () => null
    const store = await listWith(conv('c1', { name: 'Peer chat' }))
    bus.emit('new_message', incoming('m1'))
    await settle()
    bus.emit('new_message', incoming('m2'))
    // Nothing awaited: stored, acknowledged, counted, announced and previewed already.
    expect(store.getMessagesByConversationId('c1').map((m) => m.id)).toEqual(['m1', 'm2'])
    expect(bus.sentOf('message.delivered').map((f) => (f as { data: { messageId: string } }).data.messageId)).toEqual(['m1', 'm2'])
    expect(store.conversations[0]).toMatchObject({ unreadCount: 2, lastMessage: 'text m2' })
    expect(notifications.map((n) => n.data.messageId)).toEqual(['m1', 'm2'])
    // Settings that come later still decide: the next message is announced once they answer.
    svc.notifySettings = async () => settings
    bus.emit('new_message', incoming('m3'))
    expect(store.conversations[0]).toMatchObject({ unreadCount: 3 })
    expect(notifications).toHaveLength(2)
    await settle()
    expect(notifications.map((n) => n.data.messageId)).toEqual(['m1', 'm2', 'm3'])
    expect(store.conversations[0]).toMatchObject({ unreadCount: 3, lastMessage: 'text m3' })
  })

  it('creates a missing conversation at the top with unread 1', async () => {
    const store = await listWith(conv('other', { lastActiveTime: world.clock.now - 5000 }))
    bus.emit('new_message', frame({ id: 'm1', conversationId: 'c-new', senderId: 'u7', receiverId: 'me', content: 'hello', timestamp: world.clock.now, sender: { nickname: 'Seven' } }))
    await settle()
    expect(store.conversations[0]).toMatchObject({ id: 'c-new', name: 'Seven', targetId: 'u7', unreadCount: 1, lastMessage: 'hello' })
  })

  it('counts every message of a burst that creates its conversation, however slow the cache', async () => {
    const slow = {
      ...world.services.cache,
      getReadStatus: async (id: string) => {
        await new Promise((r) => setTimeout(r, 5))
        return world.services.cache.getReadStatus(id)
      },
    }
    provideMessageStoreServices({ ...world.services, cache: slow })
    const store = await listWith()
    for (const id of ['m1', 'm2', 'm3']) bus.emit('new_message', frame({ id, conversationId: 'c-new', senderId: 'u7', receiverId: 'me', content: id, timestamp: world.clock.now }))
    for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 10))
    expect(store.conversations).toMatchObject([{ id: 'c-new', unreadCount: 3 }])
    expect(store.getMessagesByConversationId('c-new').map((m) => m.id)).toEqual(['m1', 'm2', 'm3'])
  })

  it('drops a one-to-one message for an unknown conversation without receiver, before storing it', async () => {
    const store = await listWith()
    bus.emit('new_message', frame({ id: 'm1', conversationId: 'c-new', senderId: 'u7', content: 'x' }))
    await settle()
    expect(store.getMessagesByConversationId('c-new')).toEqual([])
    expect(store.conversations).toEqual([])
    expect(bus.sentOf('message.delivered')).toEqual([])
  })

  it('drops the echo of an own send still in flight: no second copy, no unread', async () => {
    const store = await listWith(conv('c1'))
    let release!: (v: unknown) => void
    world.api.sendTextMessage.mockImplementationOnce(() => new Promise((r) => (release = r)))
    const sending = store.sendMessage({ conversationId: 'c1', content: 'mine' })
    const temp = store.getMessagesByConversationId('c1')[0].id
    bus.emit('new_message', frame({ id: 'srv-9', conversationId: 'c1', senderId: 'me', receiverId: 'peer-c1', content: 'mine', metadata: { clientMsgId: temp } }))
    await settle()
    release(ok({ id: 'srv-9', timestamp: world.clock.now, metadata: { clientMsgId: temp } }))
    await sending
    expect(store.getMessagesByConversationId('c1').map((m) => m.id)).toEqual(['srv-9'])
    expect(store.conversations[0].unreadCount).toBe(0)
  })

  it('merges own messages from another device and repeated ids without counting or announcing them', async () => {
    const store = await listWith(conv('c1'))
    bus.emit('new_message', incoming('own', { senderId: 'me', sender: { id: 'me' }, metadata: { clientMsgId: 'temp-from-phone' } }))
    bus.emit('new_message', incoming('m1'))
    await settle()
    bus.emit('new_message', incoming('m1'))
    await settle()
    expect(store.getMessagesByConversationId('c1').map((m) => m.id)).toEqual(['own', 'm1'])
    expect(store.conversations[0].unreadCount).toBe(1)
    expect(notifications).toHaveLength(1)
    expect(bus.sentOf('message.delivered')).toHaveLength(3)
  })

  it('creates a one-to-one conversation from the user’s own message for the receiver', async () => {
    const store = await listWith()
    bus.emit('new_message', frame({ id: 'o1', conversationId: 'c-new', senderId: 'me', receiverId: 'peer-x', content: 'hi' }))
    await settle()
    expect(store.conversations).toMatchObject([{ id: 'c-new', targetId: 'peer-x', unreadCount: 0 }])
  })

  it('drops messages of a group the user was removed from', async () => {
    const store = await listWith(conv('g', { conversationType: 'group', type: 'group', targetId: 'G', groupId: 'G', removedFromConversation: true }))
    bus.emit('new_message', frame({ id: 'x', conversationId: 'g', groupId: 'G', senderId: 'p', content: 'x' }))
    await settle()
    expect(store.getMessagesByConversationId('g')).toEqual([])
    expect(bus.sent.filter(([t]) => t === 'message.delivered')).toEqual([])
  })

  it('counts a mention and overrides the mute with it; stays silent in do-not-disturb without one', async () => {
    const store = await listWith(conv('g', { conversationType: 'group', type: 'group', targetId: 'G', groupId: 'G', isMuted: true, name: 'Team' }))
    bus.emit('new_message', frame({ id: 'a', conversationId: 'g', groupId: 'G', senderId: 'p', content: 'plain', timestamp: world.clock.now }))
    await settle()
    expect(notifications).toHaveLength(0)
    bus.emit('new_message', frame({ id: 'b', conversationId: 'g', groupId: 'G', senderId: 'p', content: 'hey @me', metadata: { mentions: [{ userId: 'me' }] }, timestamp: world.clock.now }))
    await settle()
    expect(notifications.map((n) => [n.title, n.body])).toEqual([['Team @了你', '[有人@了你] hey @me']])
    expect(store.conversations[0]).toMatchObject({ unreadCount: 2, hasUnreadMention: true, unreadMentionCount: 1, lastMentionMessageId: 'b' })

    settings = { ...settings, doNotDisturb: true }
    minute = 23 * 60 + 30
    bus.emit('new_message', incoming('late'))
    await settle()
    expect(notifications).toHaveLength(1)
    expect(sounds).toBe(1)
  })

  it('does not show a notification for the conversation in view, but plays the sound', async () => {
    const store = await listWith(conv('c1'))
    store.setCurrentConversation(store.conversations[0])
    hidden = false
    bus.emit('new_message', incoming('m1'))
    await settle()
    expect(sounds).toBe(1)
    expect(notifications).toEqual([])
  })

  it('missed messages the service already counted in the list do not count again; newer ones do', async () => {
    const listedAt = world.clock.now - 10_000
    const store = await listWith(conv('c1', { unreadCount: 3, lastMessageTime: listedAt }))
    for (const [id, at] of [['m1', listedAt - 2000], ['m2', listedAt - 1000], ['m3', listedAt]] as const) bus.emit('new_message', incoming(id, { timestamp: at }))
    await settle()
    expect(store.getMessagesByConversationId('c1').map((m) => m.id)).toEqual(['m1', 'm2', 'm3'])
    expect(store.conversations[0].unreadCount).toBe(3)
    bus.emit('new_message', incoming('m4', { timestamp: listedAt + 1 }))
    await settle()
    expect(store.conversations[0].unreadCount).toBe(4)
  })

  it('a message after an offline read mark removes the cached status and counts', async () => {
    const store = await listWith(conv('c1', { unreadCount: 2 }))
    world.connected.value = false
    await store.markConversationAsRead('c1')
    bus.emit('new_message', incoming('m1'))
    await settle()
    expect(store.conversations[0].unreadCount).toBe(1)
    expect(await world.cache.cache.getReadStatus('c1')).toBeNull()
  })
})

describe('first sign-in: the first list page and a backlog in every order', () => {
  // The service's list already counts the backlog it sends after sign-in. However the page's reply
  // and the frames interleave (the page landing before, between or inside a frame's road), the
  // rows end with the service's counts and settings.
  const BACKLOG = 5
  const TURNS = [0, 1, 2, 3, 5, 8, 13, 21]
  const cases = Array.from({ length: BACKLOG + 1 }, (_, p) => TURNS.map((turns) => ({ p, turns }))).flat()

  it.each(cases)('page after $p frames and $turns turns', async ({ p, turns }) => {
    const listedAt = world.clock.now - 60_000
    const listed = [
      conv('c1', { unreadCount: 3, isMuted: true, lastMessageTime: listedAt, lastActiveTime: listedAt }),
      conv('c2', { unreadCount: 2, isPinned: true, lastMessageTime: listedAt - 5000, lastActiveTime: listedAt - 5000 }),
      conv('g', { conversationType: 'group', type: 'group', targetId: 'G', groupId: 'G', unreadCount: 4, isMuted: true, lastMessageTime: listedAt - 9000, lastActiveTime: listedAt - 9000 }),
    ]
    const backlog = [
      frame({ id: 'g1', conversationId: 'g', groupId: 'G', groupName: 'Group', senderId: 'p1', content: 'g1', timestamp: listedAt - 9500 }),
      frame({ id: 'a1', conversationId: 'c1', senderId: 'peer-c1', receiverId: 'me', content: 'a1', timestamp: listedAt - 2000 }),
      frame({ id: 'b1', conversationId: 'c2', senderId: 'peer-c2', receiverId: 'me', content: 'b1', timestamp: listedAt - 5000 }),
      frame({ id: 'g2', conversationId: 'g', groupId: 'G', groupName: 'Group', senderId: 'p2', content: 'g2', timestamp: listedAt - 9000 }),
      frame({ id: 'a2', conversationId: 'c1', senderId: 'peer-c1', receiverId: 'me', content: 'a2', timestamp: listedAt }),
    ]
    expect(backlog).toHaveLength(BACKLOG)
    const store = useMessageStore()
    let answer!: (v: unknown) => void
    world.api.getConversations.mockImplementationOnce(() => new Promise((r) => (answer = r)))
    const loading = store.fetchConversations()
    for (const f of backlog.slice(0, p)) bus.emit('new_message', f)
    for (let i = 0; i < turns; i++) await Promise.resolve()
    answer(ok({ conversations: listed }))
    for (const f of backlog.slice(p)) bus.emit('new_message', f)
    await loading
    await settle()

    const row = (id: string) => store.conversations.find((c) => c.id === id)
    expect(store.conversations).toHaveLength(3)
    expect(row('c1')).toMatchObject({ unreadCount: 3, isMuted: true, lastMessage: 'a2' })
    expect(row('c2')).toMatchObject({ unreadCount: 2, isPinned: true })
    expect(row('g')).toMatchObject({ unreadCount: 4, isMuted: true })
    expect(store.conversations[0].id).toBe('c2')
    expect(world.badge.at(-1)).toEqual({ totalUnread: 9, totalUnreadUnmuted: 2 })
  })
})

describe('status and read frames', () => {
  async function sentMessage() {
    const store = await listWith(conv('c1'))
    await store.sendMessage({ conversationId: 'c1', content: 'x' })
    return store
  }

  it('moves statuses only forward', async () => {
    const store = await sentMessage()
    bus.emit('message_status_update', { type: 'message_status', data: { messageId: 'srv-1', status: 'read' } })
    bus.emit('message_status_update', { type: 'message_status', data: { messageId: 'srv-1', status: 'delivered' } })
    await settle()
    expect(store.getMessagesByConversationId('c1')[0].status).toBe('read')
  })

  it('applies a receipt that overtook the reply to the send', async () => {
    const store = await listWith(conv('c1'))
    let release!: (v: unknown) => void
    world.api.sendTextMessage.mockImplementationOnce(() => new Promise((r) => (release = r)))
    const sending = store.sendMessage({ conversationId: 'c1', content: 'x' })
    bus.emit('message_status_update', { data: { messageId: 'srv-fast', status: 'delivered' } })
    await settle()
    release(ok({ id: 'srv-fast', timestamp: world.clock.now }))
    await sending
    expect(store.getMessagesByConversationId('c1')[0]).toMatchObject({ id: 'srv-fast', status: 'delivered' })
  })

  it('message_read marks own sent and delivered messages read, but not when the reader is the user', async () => {
    const store = await sentMessage()
    bus.emit('message_read', { type: 'message.read', data: { conversationId: 'c1', readerId: 'me' } })
    await settle()
    expect(store.getMessagesByConversationId('c1')[0].status).toBe('sent')
    bus.emit('message_read', { type: 'message.read', data: { conversationId: 'c1', readerId: 'peer-c1' } })
    await settle()
    expect(store.getMessagesByConversationId('c1')[0].status).toBe('read')
  })

  it('read sync from another device zeroes the count, caches it and refreshes the badges', async () => {
    const store = await listWith(conv('c1', { unreadCount: 4 }))
    bus.emit('conversation_read_sync', { conversationId: 'c1' })
    await settle()
    expect(store.conversations[0].unreadCount).toBe(0)
    expect(await world.cache.cache.getReadStatus('c1')).toMatchObject({ unreadCount: 0 })
    expect(summaryFetches).toContainEqual({ force: true })
  })
})

describe('connection events', () => {
  it('flushes a queue left by the previous run once, after the first greeting of the account', async () => {
    await world.cache.cache.putMeta('pendingQueue', [
      { conversationId: 'c1', content: 'queued', messageType: 'text', tempId: 'temp-old', addedAt: world.clock.now - 1000, userId: 'me' },
      { conversationId: 'c1', content: 'theirs', messageType: 'text', tempId: 'temp-theirs', addedAt: world.clock.now - 1000, userId: 'someone' },
    ])
    await listWith(conv('c1'))
    bus.emit('server_connected', { type: 'connected' })
    bus.emit('server_connected', { type: 'connected' })
    await settle()
    expect(world.api.sendTextMessage).toHaveBeenCalledTimes(1)
    expect(world.api.sendTextMessage.mock.calls[0][1]).toBe('queued')
    expect(world.api.sendTextMessage.mock.calls[0][8]).toBe('temp-old')
  })

  it('after a restart loads the list before resending, so queued sends find their conversation', async () => {
    await world.cache.cache.putMeta('pendingQueue', [
      { conversationId: 'c1', content: 'queued', messageType: 'text', tempId: 'temp-old', addedAt: world.clock.now - 1000, userId: 'me' },
    ])
    world.api.getConversations.mockResolvedValueOnce(ok({ conversations: [conv('c1')] }))
    bus.emit('server_connected', { type: 'connected' })
    await settle()
    expect(world.api.getConversations).toHaveBeenCalledTimes(1)
    expect(world.api.sendTextMessage).toHaveBeenCalledTimes(1)
    expect(world.api.sendTextMessage.mock.calls[0][3]).toBe('peer-c1')
  })

  it('pending_flush resends, then reloads the list and the open conversation', async () => {
    const store = await listWith(conv('c1'))
    world.api.sendTextMessage.mockResolvedValueOnce(fail(503, 'down'))
    await store.sendMessage({ conversationId: 'c1', content: 'q' }).catch(() => {})
    store.setCurrentConversation(store.conversations[0])
    world.api.getConversations.mockResolvedValue(ok({ conversations: [conv('c1')] }))
    bus.emit('pending_flush', {})
    await settle()
    expect(world.api.sendTextMessage).toHaveBeenCalledTimes(2)
    expect(world.api.getConversations).toHaveBeenCalledTimes(2)
    expect(world.api.getMessageHistory).toHaveBeenCalledWith('c1', 1, 50)
  })

  it('sends the offline read marks when connected, then forces a badge fetch', async () => {
    const store = await listWith(conv('c1', { unreadCount: 1 }))
    world.connected.value = false
    await store.markConversationAsRead('c1')
    world.connected.value = true
    bus.emit('connection_status', { connected: true })
    await settle()
    expect(world.api.markConversationAsRead).toHaveBeenCalledWith('c1', true)
    expect(summaryFetches).toEqual([{ force: true }])
  })

  it('a reconnection reloads the open conversation once: the flush leaves one the page reloaded alone', async () => {
    const store = await listWith(conv('c1'))
    store.setCurrentConversation(store.conversations[0])
    const pageLoads = () => world.api.getMessageHistory.mock.calls.length
    // The page reloads on the connection; the flush that follows does not load it again.
    world.clock.now += 10_000
    bus.emit('connection_status', { connected: true })
    void store.fetchMessages('c1', 1, 50)
    bus.emit('pending_flush', {})
    await settle()
    expect(pageLoads()).toBe(1)
    // A reconnection the page let pass (it had just loaded): the flush reloads.
    world.clock.now += 10_000
    bus.emit('connection_status', { connected: true })
    bus.emit('pending_flush', {})
    await settle()
    expect(pageLoads()).toBe(2)
  })
})

describe('other events', () => {
  it('messages_cleared empties the list and shows who cleared it', async () => {
    const store = await listWith(conv('c1'))
    bus.emit('new_message', incoming('m1'))
    await settle()
    bus.emit('messages_cleared', { conversationId: 'c1', clearType: 'private_both' })
    bus.emit('messages_cleared', { conversationId: 'c1', clearType: 'group_admin' })
    await settle()
    expect(store.getMessagesByConversationId('c1')).toEqual([])
    expect(store.conversations[0].lastMessage).toBe('pages.messages.historyClearedPreview')
    expect(toasts).toEqual([
      ['info', 'pages.messages.clearedByOther'],
      ['info', 'pages.messages.clearedByAdmin'],
    ])
    expect(world.cache.messages.size).toBe(0)
  })

  it('badge_updated patches only the parts it may', async () => {
    bus.emit('badge_updated', { badges: { contacts: { pendingFriendRequests: '3' }, system: { unreadSystemNotifications: 4 }, help: { lastActiveAt: '' } } })
    bus.emit('badge_updated', { badges: { contacts: { pendingFriendRequests: '3' } } })
    await settle()
    expect(badgePatches).toEqual([{ system: { unreadSystemNotifications: 4 } }])
  })

  it('shows one friend-request notice per id within 12 s', async () => {
    const created = { notification: { id: 'n1', type: 'friend.request', payload: { requesterId: 7, nickname: 'A', username: 'a' } } }
    bus.emit('inbox_notification_created', created)
    world.clock.now += 11_000
    bus.emit('inbox_notification_created', created)
    world.clock.now += 2_000
    bus.emit('inbox_notification_created', created)
    await settle()
    expect(svc.notices?.friendRequest).toHaveBeenCalledTimes(2)
    expect(svc.notices?.friendRequest).toHaveBeenCalledWith('created', { requesterId: '7', nickname: 'A', username: 'a' })
  })

  it('closed inbox notices lower their counters; likes raise the moments counter', async () => {
    bus.emit('inbox_notification_updated', { notification: { type: 'friend.request', status: 'closed' } })
    bus.emit('inbox_notification_updated', { notification: { type: 'friend.request', status: 'open' } })
    bus.emit('inbox_notification_updated', { notification: { type: 'group.join_request', status: 'closed', payload: { groupId: 'G1' } } })
    bus.emit('inbox_notification_created', { notification: { id: 'x', type: 'moment.like' } })
    await settle()
    expect(badgeAdjustments).toEqual([
      ['contacts', 'pendingFriendRequests', -1, undefined],
      ['groups', 'pendingJoinRequests', -1, undefined],
      ['groups', 'byGroupId', -1, 'G1'],
      ['moments', 'unreadLikesAndComments', 1, undefined],
    ])
  })

  it('opens bot answers only when they are web addresses', async () => {
    bus.emit('bot_callback_answered', { url: 'javascript:alert(1)' })
    bus.emit('bot_callback_answered', { url: 'https://example.test/x' })
    await settle()
    expect(svc.openExternal).toHaveBeenCalledTimes(1)
    expect(svc.openExternal).toHaveBeenCalledWith('https://example.test/x')
  })

  it('group dissolution removes the conversation and leaves it when open', async () => {
    const store = await listWith(conv('g', { conversationType: 'group', type: 'group', targetId: 'G', name: 'Team' }))
    store.setCurrentConversation(store.conversations[0])
    bus.emit('group_dissolved', { data: { groupId: 'G', operatorName: 'Boss' } })
    await settle()
    expect(store.conversations).toEqual([])
    expect(svc.navigate).toHaveBeenCalledWith('/messages')
    expect(toasts).toEqual([['warning', 'pages.messages.toast.groupDissolved {"name":"Team","operator":"Boss"}']])
  })

  it('removal keeps the group listed as removed, without unread, and ignores its later messages', async () => {
    const store = await listWith(conv('g', { conversationType: 'group', type: 'group', targetId: 'G', groupId: 'G', unreadCount: 3, name: 'Team' }))
    bus.emit('removed_from_conversation', { type: 'removed_from_conversation', data: { conversationId: 'g', groupId: 'G' } })
    await settle()
    bus.emit('new_message', frame({ id: 'x', conversationId: 'g', groupId: 'G', senderId: 'p', content: 'x' }))
    await settle()
    expect(store.conversations[0]).toMatchObject({ removedFromConversation: true, unreadCount: 0, lastMessage: 'message.errors.removed_from_group' })
    expect(store.getMessagesByConversationId('g')).toEqual([])
  })

  it('message_updated edits content and merges metadata; a markup update drops the buttons', async () => {
    const store = await listWith(conv('c1'))
    bus.emit('new_message', incoming('m1', { metadata: { reply_markup: { rows: [] }, keep: 1 } }))
    await settle()
    bus.emit('message_updated', { conversationId: 'c1', messageId: 'm1', isMarkupUpdate: true, metadata: {} })
    await settle()
    expect(store.getMessagesByConversationId('c1')[0].metadata).toEqual({ keep: 1 })
    bus.emit('message_updated', { conversationId: 'c1', messageId: 'm1', content: 'edited' })
    await settle()
    expect(store.getMessagesByConversationId('c1')[0]).toMatchObject({ content: 'edited', isEdited: true })
  })
})

describe('visitor traffic', () => {
  afterEach(() => setCustomerServiceSource(null))
  const visitorFrame = (id: string, cs: Record<string, unknown> = {}, extra: Record<string, unknown> = {}) =>
    frame({
      id,
      conversationId: 'v1',
      senderType: 'visitor',
      senderId: 'visitor:x',
      content: '在吗',
      messageType: 'text',
      timestamp: world.clock.now,
      sender: { id: 'visitor:x', nickname: '游客' },
      cs: { domainId: 'd1', visitorId: 'x', status: 'pending', broadcast: 'pending', ...cs },
      ...extra,
    })
  function area(active: string | null, modeOn: boolean, item: Record<string, unknown> | null = null) {
    const visitorItem = vi.fn(async () => item)
    setCustomerServiceSource({ activeDomainId: () => active, modeOn: () => modeOn, visitorItem })
    return visitorItem
  }
  const held = () => useMessageStore().conversations.find((c) => c.id === 'v1')

  it.each([
    ['another domain is active', 'd2'],
    ['no domain is active', null],
  ])('is dropped when %s', async (_name, active) => {
    await listWith()
    area(active, true)
    bus.emit('new_message', visitorFrame('m1'))
    await settle()
    expect(held()).toBeUndefined()
    expect(sounds).toBe(0)
  })

  it('counts and announces a visitor message in customer-service mode, and takes the listed entry', async () => {
    await listWith()
    const item = area('d1', true, { id: 'v1', name: '游客小王', customerService: { domainId: 'd1', visitorId: 'x', status: 'pending' }, visitorTags: ['VIP'] })
    bus.emit('new_message', visitorFrame('m1'))
    await settle()
    expect(held()).toMatchObject({ conversationType: 'cs_visitor', unreadCount: 1, name: '游客小王', visitorTags: ['VIP'] })
    expect(item).toHaveBeenCalledWith('d1', 'v1')
    expect(sounds).toBe(1)
  })

  it('stores but does not count visitor messages out of the mode, nor lifecycle broadcasts in it', async () => {
    await listWith()
    area('d1', false)
    bus.emit('new_message', visitorFrame('m1'))
    await settle()
    expect(held()?.unreadCount).toBe(0)
    area('d1', true)
    bus.emit('new_message', visitorFrame('m2', { broadcast: 'lifecycle' }, { senderType: 'system', messageType: 'system', content: { system: { action: 'cs_assigned', data: { agentId: 'me' } } } }))
    await settle()
    expect(held()?.unreadCount).toBe(0)
    expect(held()?.customerService).toMatchObject({ status: 'active', currentAgentId: 'me' })
    expect(sounds).toBe(0)
  })
})
