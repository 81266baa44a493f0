// Fakes of the message store's outside world for tests: a scripted service, an in-memory cache
// and a signed-in user that tests can switch.
import { vi } from 'vitest'
import type { Conversation } from '@/models/conversation'
import { type Message, mapHistoryMessage } from '@/models/message'
import type { ApiReply, CachePort, MessageStoreServices, SignedInUser } from './services'

type Rec = Record<string, unknown>

export function memoryCache() {
  const messages = new Map<string, Rec>()
  const meta = new Map<string, unknown>()
  const owner = { id: 'anon' }
  const statusKey = (id: string) => `readStatus:${owner.id}:${id}`
  const cache: CachePort = {
    async saveMessages(conversationId, list) {
      for (const m of list) messages.set(String(m.id), structuredClone({ ...m, conversationId }))
    },
    async getMessages(conversationId, opts = {}) {
      const list = [...messages.values()]
        .filter((m) => m.conversationId === conversationId)
        .sort((a, b) => Number(a.timestamp) - Number(b.timestamp))
      return list.slice(-(opts.limit ?? 50)).map((m) => structuredClone(m))
    },
    async getFailedMessages(conversationId) {
      return [...messages.values()].filter((m) => m.conversationId === conversationId && m.status === 'failed').map((m) => structuredClone(m))
    },
    async removeMessage(_c, id) {
      messages.delete(id)
    },
    async clearConversation(conversationId) {
      for (const [id, m] of messages) if (m.conversationId === conversationId) messages.delete(id)
    },
    async getMeta(key) {
      return meta.has(key) ? structuredClone(meta.get(key)) : null
    },
    async putMeta(key, value) {
      meta.set(key, structuredClone(value))
    },
    async saveReadStatus(conversationId, unreadCount, lastReadAt) {
      meta.set(statusKey(conversationId), { conversationId, userId: owner.id, unreadCount, lastReadAt: lastReadAt ?? Date.now(), cachedAt: Date.now() })
    },
    async getReadStatus(conversationId) {
      return (meta.get(statusKey(conversationId)) as { unreadCount: number; lastReadAt: number } | undefined) ?? null
    },
    async removeReadStatus(conversationId) {
      meta.delete(statusKey(conversationId))
    },
    async getAllReadStatuses() {
      const out: Record<string, { conversationId: string; unreadCount: number; lastReadAt: number }> = {}
      const prefix = `readStatus:${owner.id}:`
      for (const [k, v] of meta) if (k.startsWith(prefix)) out[k.slice(prefix.length)] = v as never
      return out
    },
  }
  return { cache, messages, meta, owner }
}

export const ok = <T>(data: T): ApiReply<T> => ({ success: true, data })
export const fail = (statusCode: number | undefined, message: string): ApiReply<never> => ({ success: false, message, statusCode })

/** A conversation record with sensible defaults. */
export function conv(id: string, extra: Partial<Conversation> = {}): Conversation {
  return {
    id,
    conversationType: 'user',
    type: 'private',
    name: `name-${id}`,
    avatar: '',
    nickname: '',
    remark: '',
    online: false,
    lastMessage: '',
    lastActiveTime: 0,
    unreadCount: 0,
    unreadMentionCount: 0,
    hasUnreadMention: false,
    memberCount: 0,
    isPinned: false,
    isMuted: false,
    targetId: `peer-${id}`,
    groupId: `peer-${id}`,
    groupType: 'normal',
    enterpriseId: null,
    selfIsActive: true,
    removedFromConversation: false,
    targetUserStatus: null,
    isBot: false,
    bot: null,
    ...extra,
  }
}

export interface FakeWorld {
  services: MessageStoreServices
  cache: ReturnType<typeof memoryCache>
  user: { current: SignedInUser | null }
  clock: { now: number }
  connected: { value: boolean }
  blacklist: Set<string>
  badge: Array<{ totalUnread: number; totalUnreadUnmuted: number }>
  toasts: string[]
  securityLog: Array<[string, Rec]>
  removedGroups: string[]
  details: Map<string, Rec>
  api: {
    sendTextMessage: ReturnType<typeof vi.fn>
    getMessageHistory: ReturnType<typeof vi.fn>
    getMessageContext: ReturnType<typeof vi.fn>
    getMessageHistoryCursor: ReturnType<typeof vi.fn>
    getConversations: ReturnType<typeof vi.fn>
    markConversationAsRead: ReturnType<typeof vi.fn>
  }
}

/** A service that stores each send and answers like the real one. */
export function echoingSend(clock: { now: number }) {
  let n = 0
  return vi.fn(async (conversationId: string, content: unknown, _t: string, _r: unknown, _g: unknown, messageType: string, _i: unknown, metadata: Rec | undefined, clientMsgId: string) =>
    ok({
      id: `srv-${++n}`,
      conversationId,
      content,
      messageType,
      timestamp: clock.now,
      metadata: { ...(metadata ?? {}), clientMsgId, sequence: n },
    }),
  )
}

export function fakeWorld(): FakeWorld {
  const cache = memoryCache()
  const clock = { now: Date.parse('2025-03-01T12:00:00Z') }
  const user: { current: SignedInUser | null } = { current: { id: 'me', username: 'me', nickname: 'Me' } }
  cache.owner.id = 'me'
  const connected = { value: true }
  const blacklist = new Set<string>()
  const badge: FakeWorld['badge'] = []
  const toasts: string[] = []
  const securityLog: FakeWorld['securityLog'] = []
  const removedGroups: string[] = []
  const details = new Map<string, Rec>()
  const api = {
    sendTextMessage: echoingSend(clock),
    getMessageHistory: vi.fn(async () => ok({ messages: [] })),
    getMessageContext: vi.fn(async () => ok({ messages: [], context: null })),
    getMessageHistoryCursor: vi.fn(async () => ok({ messages: [] })),
    getConversations: vi.fn(async () => ok({ conversations: [] })),
    markConversationAsRead: vi.fn(async () => ok({})),
  }
  const services: MessageStoreServices = {
    messageAPI: api as unknown as MessageStoreServices['messageAPI'],
    conversationAPI: api as unknown as MessageStoreServices['conversationAPI'],
    cache: cache.cache,
    currentUser: () => user.current,
    currentEnterpriseId: () => null,
    includeCsVisitorInTotals: () => false,
    isConnected: () => connected.value,
    isBlacklisted: (id) => blacklist.has(id),
    securityLog: (type, details) => securityLog.push([type, details]),
    mapConversation: (item) => conv(String(item.id), item as Partial<Conversation>),
    mapHistoryMessage: (item) => mapHistoryMessage(item),
    messagePreview: (m) => (typeof m.content === 'string' ? m.content : `[${String(m.messageType)}]`),
    senderDisplayName: (m: Message) => String(m.sender?.name ?? ''),
    conversationDetails: { get: (id) => details.get(id), remove: (id) => void details.delete(id) },
    removeGroup: (id) => void removedGroups.push(id),
    patchBadgeConversations: (t) => void badge.push(t),
    toastWarning: (t) => void toasts.push(t),
    t: (key, params) => (params ? `${key} ${JSON.stringify(params)}` : key),
    now: () => clock.now,
  }
  return { services, cache, user, clock, connected, blacklist, badge, toasts, securityLog, removedGroups, details, api }
}
