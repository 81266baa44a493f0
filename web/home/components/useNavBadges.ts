// The counts on the four navigation items.
import { computed } from 'vue'
import { useAccountBadges, useBadgeSummaryStore, useUnreadBadgeCounts } from '@/badges'
import type { NavKey } from '../shell'

export function useNavBadges() {
  const counts = useUnreadBadgeCounts()
  const summary = useBadgeSummaryStore()
  const accounts = useAccountBadges()
  return computed<Record<NavKey, { unmuted: number; muted: number }>>(() => ({
    messages: counts.badgeCounts.value,
    // The contacts feature's own request list is not in this build: the summary's count stands in.
    contacts: { unmuted: summary.summary.contacts.pendingFriendRequests, muted: 0 },
    discover: { unmuted: summary.summary.moments.unreadLikesAndComments + summary.summary.approvals.pendingApprovalsForMe, muted: 0 },
    me: accounts.otherAccountsBadgeCounts.value,
  }))
}
