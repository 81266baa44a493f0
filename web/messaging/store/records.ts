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

/** Milliseconds of a stored time for comparisons; what does not parse counts as 0. */
export function timeOf(value: TimeValue): number {
  if (value === null || value === undefined || value === '') return 0
  if (value instanceof Date) {
    const t = value.getTime()
    return Number.isFinite(t) ? t : 0
  }
  if (typeof value === 'number') return Number.isFinite(value) ? value : 0
  const t = Date.parse(value)
  return Number.isFinite(t) ? t : 0
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/** Muted as the service may send it: true, 1, "1" or a text reading "true". */
export function isMutedValue(value: unknown): boolean {
  if (value === true || value === 1) return true
  if (typeof value === 'string') {
    const s = value.trim().toLowerCase()
    return s === '1' || s === 'true'
  }
  return false
}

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
