// The conversation list's rules: merging a reload with what the client already knows, collapsing
// duplicates, sorting, the guards every update passes, read statuses that survive restarts, and
// the unread totals the badges show.
import {
  type ConversationLike,
  isCsVisitor,
  isGroupConversation,
  isMutedValue,
  isOneToOne,
  isRemovedGroup,
  timeOf,
} from './records'

/** One-to-one by peer, visitor chats by id, everything else by group. */
export function conversationKey(c: ConversationLike): string {
  if (isOneToOne(c)) {
    const target = String(c.targetId ?? '').trim()
    // Without a peer id two unrelated chats must not collapse into one.
    return target ? `user:${target}` : `user-id:${c.id}`
  }
  if (isCsVisitor(c)) return `cs:${c.id}`
  return `group:${c.groupId || c.targetId || c.id}`
}

/** Keeps, per key, the conversation active last (on equal times the later one in the list). */
export function collapseDuplicates<C extends ConversationLike>(list: C[]): C[] {
  const winners = new Map<string, C>()
  const order: string[] = []
  for (const c of list) {
    const key = conversationKey(c)
    const held = winners.get(key)
    if (!held) order.push(key)
    if (!held || (c.lastActiveTime ?? 0) >= (held.lastActiveTime ?? 0)) winners.set(key, c)
  }
  return order.map((k) => winners.get(k) as C)
}

function compareConversations(a: ConversationLike, b: ConversationLike): number {
  const pin = Number(b.isPinned === true) - Number(a.isPinned === true)
  if (pin) return pin
  return (b.lastActiveTime ?? 0) - (a.lastActiveTime ?? 0)
}

/** Pinned first, then the most recently active. A new array; equal entries keep their order. */
export function sortConversations<C extends ConversationLike>(list: C[]): C[] {
  return [...list].sort(compareConversations)
}

const orderable = (c: ConversationLike): boolean =>
  c.lastActiveTime === undefined || c.lastActiveTime === null || (typeof c.lastActiveTime === 'number' && Number.isFinite(c.lastActiveTime))

/**
 * The list as `sortConversations` orders it, after a change to the conversation `id` alone: when
 * the others are still in order, that one is moved to its place (the list itself when it is
 * already there) instead of sorting everything again, as every pushed message would.
 */
export function resortConversation<C extends ConversationLike>(list: C[], id: string): C[] {
  const at = list.findIndex((c) => c.id === id)
  if (at === -1) return sortConversations(list)
  const moved = list[at]
  if (!orderable(moved)) return sortConversations(list)
  // Where a full stable sort puts it: after the others that order before it, and after those
  // equal to it that stood before it.
  let place = -1
  let prev: C | undefined
  for (let i = 0; i < list.length; i++) {
    if (i === at) continue
    const c = list[i]
    if (!orderable(c) || (prev && compareConversations(prev, c) > 0)) return sortConversations(list)
    prev = c
    if (place === -1) {
      const order = compareConversations(c, moved)
      if (order > 0 || (order === 0 && i > at)) place = i < at ? i : i - 1
    }
  }
  if (place === -1) place = list.length - 1
  if (place === at) return list
  const next = list.slice()
  next.splice(at, 1)
  next.splice(place, 0, moved)
  return next
}

/**
 * A reload of the first page merged with the stored list: a pushed message newer than the page
 * keeps its preview and times, stored conversations missing from the page stay after it, and
 * duplicates collapse. The result is not sorted.
 */
export function mergeReload<C extends ConversationLike>(stored: C[], page: C[]): C[] {
  const byId = new Map(stored.map((c) => [c.id, c]))
  const merged = page.map((item) => {
    const held = byId.get(item.id)
    if (!held || isRemovedGroup(item)) return item
    const heldActive = held.lastActiveTime ?? 0
    if (heldActive > 0 && heldActive > (item.lastActiveTime ?? 0)) {
      return {
        ...item,
        lastMessage: held.lastMessage,
        lastMessageTime: held.lastMessageTime,
        lastActiveTime: held.lastActiveTime,
      }
    }
    return item
  })
  const onPage = new Set(page.map((c) => c.id))
  return collapseDuplicates([...merged, ...stored.filter((c) => !onPage.has(c.id))])
}

/** The stored conversation an added one stands for: same id, same peer, or same group. */
export function findExistingIndex<C extends ConversationLike>(list: C[], incoming: ConversationLike): number {
  const byId = list.findIndex((c) => c.id === incoming.id)
  if (byId !== -1) return byId
  if (isOneToOne(incoming)) {
    const target = String(incoming.targetId ?? '').trim()
    if (!target) return -1
    return list.findIndex((c) => isOneToOne(c) && String(c.targetId ?? '').trim() === target)
  }
  if (isGroupConversation(incoming)) {
    const group = incoming.groupId || incoming.targetId
    if (!group) return -1
    return list.findIndex((c) => isGroupConversation(c) && (c.groupId || c.targetId) === group)
  }
  return -1
}

/** New values over old; empty names and avatars and an absent unread count keep the old ones. */
export function mergeConversation<C extends ConversationLike>(held: C, incoming: Partial<C>): C {
  const merged = { ...held, ...incoming } as C
  if (!incoming.name) merged.name = held.name
  if (!incoming.avatar) merged.avatar = held.avatar
  if (!('unreadCount' in incoming)) merged.unreadCount = held.unreadCount
  return merged
}

/**
 * The guards every update passes, in order: a removed group takes no new preview or unread
 * count; a zero count clears the mention state; a positive count yields to a read mark made on
 * this device.
 */
export function guardConversationChanges<C extends ConversationLike>(
  held: C,
  changes: Partial<C>,
  hasLocalReadMark: boolean,
): Partial<C> {
  const out: Partial<C> = { ...changes }
  if (isRemovedGroup(held)) {
    delete out.lastMessage
    delete out.lastMessageTime
    delete out.lastActiveTime
    if (typeof out.unreadCount === 'number' && out.unreadCount > 0) out.unreadCount = 0
  }
  if (out.unreadCount === 0) {
    out.hasUnreadMention = false
    out.unreadMentionCount = 0
    out.lastMentionMessageId = undefined
  }
  if (typeof out.unreadCount === 'number' && out.unreadCount > 0 && hasLocalReadMark) {
    out.unreadCount = 0
    out.hasUnreadMention = false
    out.unreadMentionCount = 0
    out.lastMentionMessageId = undefined
  }
  return out
}

/** A cached read status; only entries with no unread messages are trusted. */
export interface ReadStatus {
  conversationId: string
  unreadCount: number
  lastReadAt: number
}

/** Whether a zero read status still holds for a conversation: nothing arrived after it. */
export function readStatusHolds(status: ReadStatus, lastMessageTime: ConversationLike['lastMessageTime']): boolean {
  if (status.unreadCount !== 0) return false
  const last = timeOf(lastMessageTime)
  return last === 0 || status.lastReadAt >= last
}

/**
 * Applies the cached zero read statuses to a list: conversations read on this device since their
 * last message show 0; statuses that a later message made stale are returned for deletion.
 */
export function applyReadStatuses<C extends ConversationLike>(
  list: C[],
  statuses: Record<string, ReadStatus>,
): { list: C[]; stale: string[] } {
  const stale: string[] = []
  const out = list.map((c) => {
    const status = statuses[c.id]
    if (!status || status.unreadCount !== 0) return c
    if (!readStatusHolds(status, c.lastMessageTime)) {
      stale.push(c.id)
      return c
    }
    if (!c.unreadCount && !c.hasUnreadMention) return c
    return { ...c, unreadCount: 0, hasUnreadMention: false, unreadMentionCount: 0, lastMentionMessageId: undefined }
  })
  return { list: out, stale }
}

export interface UnreadTotals {
  totalUnread: number
  totalUnreadUnmuted: number
  mutedOnly: number
}

/**
 * Unread totals over the list: enterprise groups of another enterprise and, unless included,
 * visitor chats do not count; a muted conversation counts as muted unless it holds a mention.
 */
export function conversationUnreadTotals(
  list: ConversationLike[],
  opts: { enterpriseId: string | null | undefined; includeCsVisitor: boolean },
): UnreadTotals {
  const totals: UnreadTotals = { totalUnread: 0, totalUnreadUnmuted: 0, mutedOnly: 0 }
  const current = opts.enterpriseId ? String(opts.enterpriseId) : ''
  for (const c of list) {
    const enterpriseGroup = c.groupType === 'enterprise' || c.groupType === 'department'
    if (enterpriseGroup && c.enterpriseId && String(c.enterpriseId) !== current) continue
    if (isCsVisitor(c) && !opts.includeCsVisitor) continue
    const n = typeof c.unreadCount === 'number' && Number.isFinite(c.unreadCount) && c.unreadCount > 0 ? c.unreadCount : 0
    if (!n) continue
    totals.totalUnread += n
    if (isMutedValue(c.isMuted) && !c.hasUnreadMention) totals.mutedOnly += n
    else totals.totalUnreadUnmuted += n
  }
  return totals
}

/**
 * A listed conversation meeting the one a pushed message made up for it: only what the message
 * carries moves (its preview and times, when newer); the service's unread count, mute, pin and
 * names stay.
 */
export function mergePushedConversation<C extends ConversationLike & { lastMessageType?: unknown; lastMessageRaw?: unknown }>(
  held: C,
  made: ConversationLike & { lastMessageType?: unknown; lastMessageRaw?: unknown },
): C {
  if (timeOf(made.lastMessageTime) < timeOf(held.lastMessageTime)) return held
  const out = { ...held, lastMessage: made.lastMessage, lastMessageTime: made.lastMessageTime }
  if (made.lastMessageType !== undefined) out.lastMessageType = made.lastMessageType
  if (made.lastMessageRaw !== undefined) out.lastMessageRaw = made.lastMessageRaw
  if ((made.lastActiveTime ?? 0) > (held.lastActiveTime ?? 0)) out.lastActiveTime = made.lastActiveTime
  return out
}
