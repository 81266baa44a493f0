// The decisions of the incoming-message road that need no store: which conversation a pushed
// message belongs to, which frames are dropped, and what a conversation created by a message
// looks like.
import { type ConversationLike, isGroupConversation, isRecord, isRemovedGroup } from './records'

type Frame = Record<string, unknown>

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '')

/** The payload of a local event: its `data` when that is an object, else the event itself. */
export function payloadOf(event: unknown): Frame {
  if (!isRecord(event)) return {}
  return isRecord(event.data) ? event.data : event
}

/** Visitor traffic of the customer-service area. */
export function isCustomerServiceTraffic(p: Frame): boolean {
  const cs = isRecord(p.cs) ? p.cs : null
  if (cs && (cs.broadcast === 'pending' || cs.broadcast === 'lifecycle')) return true
  if (cs && cs.conversationType === 'cs_visitor') return true
  return p.conversationType === 'cs_visitor' || p.senderType === 'visitor'
}

export interface ResolvedConversation<C extends ConversationLike> {
  conversationId: string
  conversation: C | undefined
  isGroup: boolean
  /** The group id known for a group message (frame or conversation). */
  groupId: string
}

/**
 * Finds the conversation of a pushed message: by id (through `byId` when the caller has a faster
 * way than a scan of the list), else (not visitor traffic) the group conversation of the frame's
 * group id. Null means the message is dropped.
 */
export function resolveConversation<C extends ConversationLike>(
  p: Frame,
  list: C[],
  cs: boolean,
  byId: (id: string) => C | undefined = (id) => list.find((c) => c.id === id),
): ResolvedConversation<C> | null {
  const frameId = text(p.conversationId)
  const frameGroup = cs ? '' : text(p.groupId)
  let conversation = frameId ? byId(frameId) : undefined
  let foundByGroup = false
  if (!conversation && frameGroup) {
    conversation = list.find((c) => isGroupConversation(c) && (c.groupId === frameGroup || c.targetId === frameGroup))
    foundByGroup = conversation !== undefined
  }
  const isGroup = !cs && (frameGroup !== '' || p.conversationType === 'group' || (conversation ? isGroupConversation(conversation) : false))
  const conversationId = foundByGroup && conversation ? conversation.id : frameId
  if (!conversationId) return null
  const groupId = frameGroup || (conversation ? text(conversation.groupId) || text(conversation.targetId) : '')
  if (isGroup && !groupId && !conversation) return null
  return { conversationId, conversation, isGroup, groupId }
}

/** A group message for a group the user was removed from. */
export function isForRemovedGroup(resolved: ResolvedConversation<ConversationLike>): boolean {
  return resolved.isGroup && resolved.conversation !== undefined && isRemovedGroup(resolved.conversation)
}

export function senderIdOf(p: Frame): string {
  const sender = isRecord(p.sender) ? p.sender : null
  return text(p.senderId) || (sender ? text(sender.id) || text(sender.userId) : '')
}

export function messageIdOf(p: Frame): string {
  return text(p.id) || text(p.messageId)
}

const isSystemFrame = (p: Frame) => p.messageType === 'system' || p.type === 'system'

/**
 * The service's copy of the user's own send from this device, still being completed here (its
 * client message id is in flight), or an own message without client id that is already held.
 */
export function isOwnEcho(
  p: Frame,
  userId: string,
  inFlight: { has(id: string): boolean },
  held: { has(id: string): boolean },
): boolean {
  if (!userId || isSystemFrame(p) || senderIdOf(p) !== userId) return false
  const meta = isRecord(p.metadata) ? p.metadata : {}
  const clientMsgId = text(meta.clientMsgId)
  if (clientMsgId) return inFlight.has(clientMsgId)
  const id = messageIdOf(p)
  return id !== '' && held.has(id)
}

export interface NewConversationInput {
  conversationId: string
  isGroup: boolean
  groupId: string
  userId: string
  senderId: string
  senderName: string
  senderAvatar: string
  preview: string
  lastMessageTime: number | string | Date
  now: number
  /** The fallback name ("新会话"). */
  newConversationName: string
}

/**
 * The conversation a message creates when the list lacks it. A one-to-one frame without
 * `receiverId` gives none (the message is dropped). For the user's own message (from another
 * device) the peer is the receiver, and the sender's name is not the conversation's name.
 */
export function conversationFromMessage(p: Frame, input: NewConversationInput): ConversationLike & Record<string, unknown> | null {
  const receiverId = text(p.receiverId)
  if (!input.isGroup && !receiverId) return null
  const own = input.senderId !== '' && input.senderId === input.userId
  const groupName = text(p.groupName)
  const name = input.isGroup ? groupName : own ? '' : input.senderName
  const avatar = input.isGroup ? text(p.groupAvatar) : own ? '' : input.senderAvatar
  const targetId = input.isGroup
    ? input.groupId || text(p.targetId) || input.conversationId
    : own
      ? receiverId
      : input.senderId
  const conversation: ConversationLike & Record<string, unknown> = {
    id: input.conversationId,
    conversationType: input.isGroup ? 'group' : 'user',
    type: input.isGroup ? 'group' : 'private',
    name: name || input.newConversationName,
    avatar,
    unreadCount: 0,
    unreadMentionCount: 0,
    hasUnreadMention: false,
    lastMessage: input.preview,
    lastMessageTime: input.lastMessageTime,
    lastActiveTime: input.now,
    isPinned: false,
    isMuted: false,
    targetId,
    groupId: targetId,
    enterpriseId: p.enterpriseId === undefined || p.enterpriseId === null ? null : text(p.enterpriseId) || null,
  }
  if (input.isGroup) conversation.groupType = text(p.groupType) || 'normal'
  else if (p.groupType !== undefined) conversation.groupType = text(p.groupType)
  return conversation
}
