// The conversation record (one row of the conversation list) and the rule that builds it from a
// list item of the service. Texts and names come in through `ConversationMapContext`, so the
// rule stays free of catalogues and stores.

import { idText, isPlainObject, timeOf, toMillis, type TimeValue } from './message'

export type ConversationType = 'user' | 'group' | 'cs_visitor'
export type GroupType = 'normal' | 'enterprise' | 'department'

export interface ConversationParticipant {
  userId: string
  name?: string
  avatar?: string
  isActive?: boolean
  removedAt?: unknown
}

export interface Conversation {
  id: string
  conversationType: ConversationType
  type: string
  name: string
  avatar: string
  nickname: string
  remark: string
  online: boolean
  lastMessage: string
  lastMessageType?: string
  lastMessageRaw?: Record<string, unknown>
  lastMessageTime?: TimeValue
  lastActiveTime: number
  unreadCount: number
  unreadMentionCount: number
  lastMentionMessageId?: string
  hasUnreadMention: boolean
  memberCount: number
  isPinned: boolean
  isMuted: boolean
  targetId: string
  groupId: string
  groupType: GroupType
  enterpriseId: string | null
  selfIsActive: boolean
  removedFromConversation: boolean
  removedAt?: unknown
  targetUserStatus: unknown
  isBot: boolean
  bot: unknown
  participants?: ConversationParticipant[]
  groupBotCommands?: unknown[]
  customerService?: Record<string, unknown>
  visitorTags?: string[]
  /** Groups: the user's role, "owner", "admin" or "member". */
  userRole?: string
  /** The service's state of the conversation ("active", "disabled", "dissolved"); a dissolved group leaves the list. */
  status?: string
  [key: string]: unknown
}

/** What the mapper needs from outside: the signed-in user and the presentation rules. */
export interface ConversationMapContext {
  currentUserId: string
  /** The conversation preview of a list item's `preview` text and last message type. */
  previewFromText: (text: string, type: string) => string
  /** The sentence of a system message (content or `{system}` block). */
  systemText: (message: Record<string, unknown>) => string
  /** The default system text the sentence falls back to. */
  defaultSystemText: string
  /** The preview of a conversation the user was removed from. */
  removedText: string
  /** Display name of a user id, empty when unknown. */
  displayNameOf?: (userId: string) => string
  /** The record rule for an embedded user object. */
  recordName?: (user: Record<string, unknown>) => string
}

type Rec = Record<string, unknown>
const str = (v: unknown): string => (typeof v === 'string' ? v : '')
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0)
const sameUser = (a: string, b: string): boolean => !!a && a.trim().toLowerCase() === b.trim().toLowerCase()

export function conversationTypeOf(serverType: unknown): ConversationType {
  if (serverType === 'private' || serverType === 'user') return 'user'
  if (serverType === 'cs_visitor') return 'cs_visitor'
  return 'group'
}

/** true, 1, "1" or a text reading "true" once trimmed and lower-cased. */
export function isMutedValue(value: unknown): boolean {
  if (value === true || value === 1 || value === '1') return true
  return typeof value === 'string' && value.trim().toLowerCase() === 'true'
}

function participantUserId(p: Rec): string {
  const direct = p.userId
  if (isPlainObject(direct)) return idText(direct._id ?? direct.id)
  if (direct !== undefined && direct !== null && direct !== '') return idText(direct)
  if (isPlainObject(p.user)) return idText(p.user._id ?? p.user.id)
  return ''
}

function embeddedUser(p: Rec): Rec | undefined {
  if (isPlainObject(p.userId)) return p.userId
  if (isPlainObject(p.user)) return p.user
  return undefined
}

function ownParticipant(item: Rec, currentUserId: string): Rec | undefined {
  if (!currentUserId || !Array.isArray(item.participants)) return undefined
  return item.participants.find((p): p is Rec => isPlainObject(p) && sameUser(participantUserId(p), currentUserId))
}

/** Removed: a group that says so, that cannot be entered, or where the user's own entry is inactive. */
export function isRemovedFromConversation(item: Rec, currentUserId: string): boolean {
  if (item.type !== 'group') return false
  if (item.removedFromConversation === true || item.canEnter === false) return true
  return ownParticipant(item, currentUserId)?.isActive === false
}

function lastMessageOf(item: Rec): Rec | undefined {
  return isPlainObject(item.lastMessage) ? item.lastMessage : undefined
}

function systemBlockOf(last: Rec): unknown {
  if (last.system !== undefined && last.system !== null) return last.system
  const c = last.content
  if (isPlainObject(c)) return c.system
  if (typeof c === 'string' && c.trim().startsWith('{')) {
    try {
      const parsed: unknown = JSON.parse(c)
      if (isPlainObject(parsed)) return parsed.system
    } catch {
      /* plain text */
    }
  }
  return undefined
}

function mapParticipants(list: unknown[], ctx: ConversationMapContext): ConversationParticipant[] {
  const out: ConversationParticipant[] = []
  for (const p of list) {
    if (!isPlainObject(p)) continue
    const userId = participantUserId(p)
    const user = embeddedUser(p)
    const name =
      str(p.name).trim() ||
      (user && ctx.recordName ? ctx.recordName(user).trim() : '') ||
      (userId && ctx.displayNameOf ? ctx.displayNameOf(userId).trim() : '')
    const entry: ConversationParticipant = { userId, isActive: p.isActive as boolean | undefined, removedAt: p.removedAt }
    if (name) entry.name = name
    const avatar = str(p.avatar) || (user ? str(user.avatar) || str((user.profile as Rec | undefined)?.avatar) : '')
    if (avatar) entry.avatar = avatar
    out.push(entry)
  }
  return out
}

/** One list item of the service as a conversation record. */
export function mapConversation(item: Rec, ctx: ConversationMapContext): Conversation {
  const serverType = str(item.type)
  const conversationType = conversationTypeOf(item.type)
  const removed = isRemovedFromConversation(item, ctx.currentUserId)
  const own = ownParticipant(item, ctx.currentUserId)
  const removedAt = item.removedAt ?? own?.removedAt
  const last = lastMessageOf(item)

  const lastTypeRaw = str(last?.messageType) || str(last?.type) || str(item.lastMessageType)
  const lastMessageType = lastTypeRaw.toLowerCase()
  const isSystemLast = lastMessageType === 'system'

  let lastMessageRaw: Rec | undefined
  if (isSystemLast && last) {
    lastMessageRaw = { ...last }
    const system = systemBlockOf(last)
    if (system !== undefined && system !== null) lastMessageRaw.content = { system }
  }

  let preview = ctx.previewFromText(str(item.preview), lastMessageType)
  if (isSystemLast) {
    const sentence = ctx.systemText(lastMessageRaw ?? { content: item.preview ?? '' })
    if (sentence && sentence !== ctx.defaultSystemText) preview = sentence
    else if (last && typeof last.content === 'string' && last.content !== '') preview = last.content
  } else if (serverType === 'group' && preview) {
    const senderName = str(item.senderName).trim() || str(last?.senderName).trim()
    if (senderName) preview = `${senderName}: ${preview}`
  }
  if (removed) preview = ctx.removedText

  const removedTime = removed ? toMillis(removedAt) : undefined
  const activeAt = toMillis(item.lastActiveAt)
  const lastMessageTime = removedTime ?? activeAt ?? toMillis(item.time)
  const lastActiveTime = timeOf(removedTime ?? activeAt, 'now')

  const unreadCount = removed ? 0 : num(item.unreadCount)
  const unreadMentionCount = removed ? 0 : num(item.unreadMentionCount)
  const targetId = idText(item.targetId) || idText(item.groupId)
  const groupId = idText(item.groupId) || idText(item.targetId)
  const groupType = item.groupType === 'enterprise' || item.groupType === 'department' ? item.groupType : 'normal'

  const conversation: Conversation = {
    id: idText(item.conversationId) || idText(item.id),
    conversationType,
    type: serverType,
    name: str(item.name),
    avatar: str(item.avatar),
    nickname: str(item.nickname),
    remark: str(item.remark),
    online: item.onlineStatus === 'online' || item.onlineStatus === 'active',
    lastMessage: preview,
    lastActiveTime,
    unreadCount,
    unreadMentionCount,
    hasUnreadMention: unreadMentionCount > 0,
    memberCount: num(item.participantCount),
    isPinned: item.isPinned === true,
    isMuted: isMutedValue(item.isMuted),
    targetId,
    groupId,
    groupType,
    enterpriseId: item.enterpriseId === undefined || item.enterpriseId === null ? null : idText(item.enterpriseId) || String(item.enterpriseId),
    selfIsActive: own?.isActive !== false,
    removedFromConversation: removed,
    targetUserStatus: item.targetUserStatus ?? null,
    isBot: item.isBot === true || item.is_bot === true || item.targetIsBot === true,
    bot: item.bot ?? null,
  }
  if (lastMessageType) conversation.lastMessageType = lastMessageType
  if (lastMessageRaw) conversation.lastMessageRaw = lastMessageRaw
  if (lastMessageTime !== undefined) conversation.lastMessageTime = lastMessageTime
  if (!removed && item.lastMentionMessageId !== undefined && item.lastMentionMessageId !== null) {
    conversation.lastMentionMessageId = idText(item.lastMentionMessageId)
  }
  if (removedAt !== undefined) conversation.removedAt = removedAt
  if (Array.isArray(item.participants)) conversation.participants = mapParticipants(item.participants, ctx)
  if (Array.isArray(item.groupBotCommands)) conversation.groupBotCommands = item.groupBotCommands
  // The user's role in a group: it decides who may clear the history for everyone.
  const role = str(item.userRole) || str(item.role)
  if (conversationType === 'group' && role) conversation.userRole = role
  // A visitor chat's state lives in its customer-service block, not here.
  if (conversationType !== 'cs_visitor' && str(item.status)) conversation.status = str(item.status)
  if (conversationType === 'cs_visitor') {
    const cs = isPlainObject(item.customerService) ? item.customerService : undefined
    if (cs) conversation.customerService = { ...cs }
    const tags = Array.isArray(item.visitorTags) ? item.visitorTags : Array.isArray(cs?.visitorTags) ? (cs.visitorTags as unknown[]) : []
    conversation.visitorTags = tags.map((t) => (typeof t === 'string' ? t.trim() : '')).filter(Boolean)
  }
  return conversation
}
