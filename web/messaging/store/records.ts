// The few fields of messages and conversations that the store's list rules read. The rules are
// generic over these shapes so they work on the full records without depending on their builders.

export type TimeValue = number | string | Date | null | undefined

export interface MessageLike {
  id: string
  conversationId?: string
  senderId?: string
  status?: string
  timestamp?: TimeValue
  metadata?: Record<string, unknown> | null
}

export interface ConversationLike {
  id: string
  conversationType?: string
  type?: string
  targetId?: string | null
  groupId?: string | null
  enterpriseId?: string | null
  groupType?: string | null
  name?: string
  avatar?: string
  isPinned?: boolean
  isMuted?: unknown
  unreadCount?: number
  unreadMentionCount?: number
  hasUnreadMention?: boolean
  lastMentionMessageId?: string
  lastMessage?: string
  lastMessageTime?: TimeValue
  lastActiveTime?: number
  removedFromConversation?: boolean
  selfIsActive?: boolean
  isGroup?: boolean
  groupInfo?: { groupId?: string | null } | null
}

// One rule for times, plain objects and the muted flag: the records' own.
export { isPlainObject as isRecord, timeOf } from '@/models/message'
export { isMutedValue } from '@/models/conversation'

/** A group the user was removed from; updates and new messages no longer touch its preview. */
export function isRemovedGroup(c: Pick<ConversationLike, 'removedFromConversation' | 'selfIsActive'>): boolean {
  return c.removedFromConversation === true || c.selfIsActive === false
}

export function isOneToOne(c: Pick<ConversationLike, 'conversationType' | 'type'>): boolean {
  return c.conversationType === 'user' || c.type === 'private' || c.type === 'user'
}

export function isCsVisitor(c: Pick<ConversationLike, 'conversationType' | 'type'>): boolean {
  return c.conversationType === 'cs_visitor' || c.type === 'cs_visitor'
}

export function isGroupConversation(c: Pick<ConversationLike, 'conversationType' | 'type' | 'isGroup'>): boolean {
  return c.conversationType === 'group' || c.type === 'group' || c.isGroup === true
}
