// The counts on the four navigation items. A backlog moves the messages count once per message;
// the items take the newest counts once a frame, so they render as often as they can be seen.
import type { Ref } from 'vue'
import { useAccountBadges, useBadgeSummaryStore, useUnreadBadgeCounts } from '@/badges'
import { useContactStore } from '@/contacts'
import { followPerFrame } from '../perFrame'
import type { NavKey } from '../shell'

export function useNavBadges(): Readonly<Ref<Record<NavKey, { unmuted: number; muted: number }>>> {
  const counts = useUnreadBadgeCounts()
  const summary = useBadgeSummaryStore()
  const accounts = useAccountBadges()
  const contacts = useContactStore()
  return followPerFrame<Record<NavKey, { unmuted: number; muted: number }>>(() => ({
    messages: counts.badgeCounts.value,
    contacts: { unmuted: contacts.receivedPendingRequestsCount, muted: 0 },
    discover: { unmuted: summary.summary.moments.unreadLikesAndComments + summary.summary.approvals.pendingApprovalsForMe, muted: 0 },
    me: accounts.otherAccountsBadgeCounts.value,
  }))
}
