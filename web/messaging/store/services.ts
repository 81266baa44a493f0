// What the message store needs from outside the store: the service, the offline cache, the
// signed-in user and the rest of the app. The feature's set-up wires the real ones; tests wire
// fakes. Keeping them here keeps the store free of imports from other features.
import type { Conversation } from '@/models/conversation'
import type { Message } from '@/models/message'
import type { HistoryCursor } from '../api'

export interface ApiReply<T = unknown> {
  success: boolean
  data?: T
  message?: string
  statusCode?: number
}

export type { HistoryCursor } from '../api'

export interface MessageApiPort {
  sendTextMessage(
    conversationId: string,
    content: unknown,
    conversationType: string,
    receiverId: string | undefined,
    groupId: string | undefined,
    messageType: string,
    imageUrl: string | undefined,
    metadata: Record<string, unknown> | undefined,
    clientMsgId: string,
  ): Promise<ApiReply<Record<string, unknown>>>
  getMessageHistory(conversationId: string, page: number, limit: number): Promise<ApiReply<Record<string, unknown>>>
  getMessageContext(conversationId: string, messageId: string, before: number, after: number): Promise<ApiReply<Record<string, unknown>>>
  getMessageHistoryCursor(conversationId: string, cursor: HistoryCursor): Promise<ApiReply<Record<string, unknown>>>
}

export interface ConversationApiPort {
  getConversations(query: Record<string, unknown>): Promise<ApiReply<Record<string, unknown>>>
  markConversationAsRead(id: string, notifyOthers: boolean): Promise<ApiReply>
}

/** The offline cache operations the store uses; every one may reject. */
export interface CachePort {
  saveMessages(conversationId: string, messages: ReadonlyArray<Record<string, unknown>>): Promise<void>
  /** Several conversations' messages in one write, when the cache can. */
  saveMessageBatches?(batches: ReadonlyArray<readonly [string, ReadonlyArray<Record<string, unknown>>]>): Promise<void>
  getMessages(conversationId: string, options?: { limit?: number; beforeTimestamp?: number }): Promise<Record<string, unknown>[]>
  getFailedMessages(conversationId: string): Promise<Record<string, unknown>[]>
  removeMessage(conversationId: string, id: string): Promise<void>
  clearConversation(conversationId: string): Promise<void>
  getMeta(key: string): Promise<unknown>
  putMeta(key: string, value: unknown): Promise<void>
  saveReadStatus(conversationId: string, unreadCount: number, lastReadAt?: number): Promise<void>
  getReadStatus(conversationId: string): Promise<{ unreadCount: number; lastReadAt: number } | null>
  removeReadStatus(conversationId: string): Promise<void>
  getAllReadStatuses(): Promise<Record<string, { conversationId: string; unreadCount: number; lastReadAt: number }>>
}

export interface SignedInUser {
  id: string
  username?: string
  nickname?: string
  avatar?: string
  currentEnterpriseId?: string | null
  customerServiceEnabled?: boolean
}

export interface MessageStoreServices {
  messageAPI: MessageApiPort
  conversationAPI: ConversationApiPort
  cache: CachePort
  /** The signed-in user, or null. */
  currentUser(): SignedInUser | null
  /** The enterprise the user works in now, or null. */
  currentEnterpriseId(): string | null
  /** Whether visitor chats count in the unread totals (feature flag and mode both on). */
  includeCsVisitorInTotals(): boolean
  /** The realtime connection is up. */
  isConnected(): boolean
  isBlacklisted(userId: string): boolean
  securityLog(type: string, details: Record<string, unknown>): void
  /** The conversation list of the service as records. */
  mapConversation(item: Record<string, unknown>): Conversation
  /** A history item as a message record. */
  mapHistoryMessage(item: Record<string, unknown>): Message
  /** The one-line preview of a message. */
  messagePreview(message: Pick<Message, 'messageType' | 'content' | 'metadata'>): string
  /** The name a message sender is shown under (for the cached copy of a failed send). */
  senderDisplayName(message: Message): string
  /** The small conversation-detail store. */
  conversationDetails: {
    get(id: string): Record<string, unknown> | null | undefined
    remove(id: string): void
  }
  removeGroup(groupId: string): void
  patchBadgeConversations(totals: { totalUnread: number; totalUnreadUnmuted: number }): void
  toastWarning(text: string): void
  /** A catalogue text. */
  t(key: string, params?: Record<string, unknown>): string
  now(): number
}

let services: MessageStoreServices | null = null

export function provideMessageStoreServices(s: MessageStoreServices): void {
  services = s
}

export function messageStoreServices(): MessageStoreServices {
  if (!services) throw new Error('message store services are not wired')
  return services
}
