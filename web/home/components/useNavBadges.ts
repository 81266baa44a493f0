// The counts on the four navigation items. A backlog moves the messages count once per message;
// the items take the newest counts once a frame, and while the counts keep moving at most every
// NAV_REFRESH_MS: a count that changes every frame cannot be read anyway.
import type { Ref } from 'vue'
import { useAccountBadges, useBadgeSummaryStore, useUnreadBadgeCounts } from '@/badges'
import { useContactStore } from '@/contacts'
import { followPerFrame } from '../perFrame'
import type { NavKey } from '../shell'

const NAV_REFRESH_MS = 150

export function useNavBadges(): Readonly<Ref<Record<NavKey, { unmuted: number; muted: number }>>> {
  const counts = useUnreadBadgeCounts()
  const summary = useBadgeSummaryStore()
  const accounts = useAccountBadges()
  const contacts = useContactStore()
  return followPerFrame<Record<NavKey, { unmuted: number; muted: number }>>(
    () => ({
      messages: counts.badgeCounts.value,
      contacts: { unmuted: contacts.receivedPendingRequestsCount, muted: 0 },
      discover: { unmuted: summary.summary.moments.unreadLikesAndComments + summary.summary.approvals.pendingApprovalsForMe, muted: 0 },
      me: accounts.otherAccountsBadgeCounts.value,
    }),
    undefined,
    { atMostEveryMs: NAV_REFRESH_MS },
  )
}
