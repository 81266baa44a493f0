// The counts on the four navigation items.
import { computed } from 'vue'
import { useAccountBadges, useBadgeSummaryStore, useUnreadBadgeCounts } from '@/badges'
import { useContactStore } from '@/contacts'
import type { NavKey } from '../shell'

export function useNavBadges() {
  const counts = useUnreadBadgeCounts()
  const summary = useBadgeSummaryStore()
  const accounts = useAccountBadges()
  const contacts = useContactStore()
  return computed<Record<NavKey, { unmuted: number; muted: number }>>(() => ({
    messages: counts.badgeCounts.value,
    contacts: { unmuted: contacts.receivedPendingRequestsCount, muted: 0 },
    discover: { unmuted: summary.summary.moments.unreadLikesAndComments + summary.summary.approvals.pendingApprovalsForMe, muted: 0 },
    me: accounts.otherAccountsBadgeCounts.value,
  }))
}
