// The conversations the page benches hold, and message-store services that answer from them with
// no service behind: the conversation list and the forward dialog draw the same data.
import type { Conversation } from '@/models/conversation'
import { provideMessageStoreServices } from '@/messaging/store/services'

export const hex = (n: number) => n.toString(16).padStart(24, '0')
/** Conversation i of a list of n, the newest last; `named` false leaves its name empty. */
export function conversation(i: number, n: number, named = true): Conversation {
  const t = Date.now() - n * 60_000 + i * 60_000
  return {
    id: hex(0xc0000 + i),
    conversationType: 'user',
    type: 'user',
    name: named ? `联系人 ${i}` : '',
    avatar: '',
    nickname: '',
    remark: '',
    online: i % 7 === 0,
    lastMessage: `第 ${i} 条消息的预览文字`,
    lastMessageType: 'text',
    lastMessageTime: t,
    lastActiveTime: t,
    unreadCount: i % 5,
    unreadMentionCount: 0,
    hasUnreadMention: false,
    memberCount: 2,
    isPinned: false,
    isMuted: i % 11 === 0,
    targetId: hex(0xb0000 + i),
    groupId: '',
    groupType: 'normal',
    enterpriseId: null,
    selfIsActive: true,
    removedFromConversation: false,
    targetUserStatus: 'active',
    isBot: false,
    bot: null,
  }
}

/** The message store's services over `all`: pages of the list, nothing else. */
export function provideConversationServices(all: Conversation[]): void {
  const N = all.length
  const ok = <T>(data: T) => Promise.resolve({ success: true, data })
  provideMessageStoreServices({
    messageAPI: {
      sendTextMessage: () => Promise.resolve({ success: false, message: 'offline' }),
      getMessageHistory: () => ok({ messages: [] }),
      getMessageContext: () => ok({ messages: [] }),
      getMessageHistoryCursor: () => ok({ messages: [] }),
    },
    conversationAPI: {
      getConversations: (q) => {
        const page = Number(q.page ?? 1)
        const limit = Number(q.limit ?? 50)
        const sorted = [...all].sort((a, b) => b.lastActiveTime - a.lastActiveTime)
        return ok({ conversations: sorted.slice((page - 1) * limit, page * limit), pagination: { total: N, pages: Math.ceil(N / limit) } })
      },
      markConversationAsRead: () => ok({}),
    },
    cache: {
      saveMessages: async () => {},
      getMessages: async () => [],
      getFailedMessages: async () => [],
      removeMessage: async () => {},
      clearConversation: async () => {},
      getMeta: async () => null,
      putMeta: async () => {},
      saveReadStatus: async () => {},
      getReadStatus: async () => null,
      removeReadStatus: async () => {},
      getAllReadStatuses: async () => ({}),
    },
    currentUser: () => ({ id: hex(1), username: 'me', nickname: 'Me' }),
    currentEnterpriseId: () => null,
    includeCsVisitorInTotals: () => false,
    isConnected: () => true,
    isBlacklisted: () => false,
    securityLog: () => {},
    mapConversation: (item) => item as unknown as Conversation,
    mapHistoryMessage: (item) => item as never,
    messagePreview: () => '',
    senderDisplayName: () => '',
    conversationDetails: { get: () => null, remove: () => {} },
    removeGroup: () => {},
    patchBadgeConversations: () => {},
    toastWarning: () => {},
    t: (k) => k,
    now: () => Date.now(),
  })
}
