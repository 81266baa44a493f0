// Unread totals from the local conversation list and the combined counts shown on the messages
// tab, the window title and the tray. Counts owned by other features (the conversation list,
// friend requests, join applications) come in through `registerBadgeSources`.
import { computed, shallowRef } from 'vue'
import { accountBadgeOf, count, type BadgeCounts } from './badgeSummary'
import { useBadgeSummaryStore } from './badgeSummaryStore'

export interface ConversationLike {
  conversationType?: string
  type?: string
  groupType?: string
  enterpriseId?: string | null
  unreadCount?: unknown
  isMuted?: unknown
  hasUnreadMention?: unknown
}

export interface ConversationTotals {
  totalUnread: number
  totalUnreadUnmuted: number
  mutedOnly: number
}

export interface BadgeSources {
  conversations(): readonly ConversationLike[]
  /** The conversation list has been loaded from the service (its counts are current). */
  conversationsSynced(): boolean
  currentEnterpriseId(): string | null
  /** Customer-service visitors count (the user serves them and the mode is on). */
  includeCsVisitor(): boolean
  receivedFriendRequests(): number
  visibleJoinApplications(): number
}

const NO_SOURCES: BadgeSources = {
  conversations: () => [],
  conversationsSynced: () => false,
  currentEnterpriseId: () => null,
  includeCsVisitor: () => false,
  receivedFriendRequests: () => 0,
  visibleJoinApplications: () => 0,
}

const sources = shallowRef<BadgeSources>({ ...NO_SOURCES })

export function registerBadgeSources(part: Partial<BadgeSources>): void {
  sources.value = { ...sources.value, ...part }
}

export function resetBadgeSourcesForTests(): void {
  sources.value = { ...NO_SOURCES }
}

export function isMutedValue(v: unknown): boolean {
  if (v === true || v === 1) return true
  return typeof v === 'string' && (v === '1' || v.trim().toLowerCase() === 'true')
}

export function conversationUnreadTotals(list: readonly ConversationLike[], currentEnterpriseId: string | null, includeCsVisitor: boolean): ConversationTotals {
  const out: ConversationTotals = { totalUnread: 0, totalUnreadUnmuted: 0, mutedOnly: 0 }
  for (const c of list) {
    const enterpriseGroup = c.groupType === 'enterprise' || c.groupType === 'department'
    if (enterpriseGroup && c.enterpriseId && c.enterpriseId !== currentEnterpriseId) continue
    if ((c.conversationType === 'cs_visitor' || c.type === 'cs_visitor') && !includeCsVisitor) continue
    const unread = count(c.unreadCount)
    if (!unread) continue
    out.totalUnread += unread
    if (isMutedValue(c.isMuted) && c.hasUnreadMention !== true) out.mutedOnly += unread
    else out.totalUnreadUnmuted += unread
  }
  return out
}

export function useUnreadBadgeCounts() {
  const store = useBadgeSummaryStore()
  const list = computed(() => {
    const s = sources.value
    return conversationUnreadTotals(s.conversations(), s.currentEnterpriseId(), s.includeCsVisitor())
  })
  const synced = computed(() => sources.value.conversationsSynced())
  const friendRequests = computed(() => count(sources.value.receivedFriendRequests()))
  const otherCounters = computed(() => {
    const s = store.summary
    const e = s.enterprise
    return (
      friendRequests.value +
      count(sources.value.visibleJoinApplications()) +
      e.pendingInvitations +
      e.pendingTransfers +
      e.pendingTransferRejections +
      e.pendingRemovals +
      e.pendingQuits +
      s.approvals.unreadApprovalNotifications +
      s.groups.pendingJoinRequests +
      s.groups.pendingRemovals +
      s.calendar.unreadReminders +
      s.help.unreadFeedbackReplies +
      s.system.unreadSystemNotifications
    )
  })
  const messageUnreadCount = computed(() => (synced.value ? list.value.totalUnreadUnmuted : store.summary.conversations.totalUnreadUnmuted))
  const mutedConversationUnread = computed(() => {
    if (synced.value) return list.value.mutedOnly
    const c = store.summary.conversations
    return Math.max(0, c.totalUnread - c.totalUnreadUnmuted)
  })
  const badgeCounts = computed<BadgeCounts>(() => {
    if (synced.value) return { unmuted: list.value.totalUnreadUnmuted + otherCounters.value, muted: list.value.mutedOnly }
    const own = accountBadgeOf(store.summary)
    const extraRequests = Math.max(0, friendRequests.value - store.summary.contacts.pendingFriendRequests)
    return { unmuted: own.unmuted + extraRequests, muted: own.muted }
  })
  const totalUnreadCount = computed(() => messageUnreadCount.value + otherCounters.value)
  return { totalUnreadCount, mutedConversationUnread, messageUnreadCount, badgeCounts }
}
