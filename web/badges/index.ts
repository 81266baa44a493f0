// Unread counts and badges: the badge summary store, the combined counts of the tab bar, title
// and tray, and the badges of the user's other accounts.
export { useBadgeSummaryStore, onBadgeSummaryFetched, type FetchSummaryOptions } from './badgeSummaryStore'
export {
  defaultBadgeSummary,
  normalizeBadgeSummary,
  badgePatchFromPush,
  totalUnreadOf,
  accountBadgeOf,
  type BadgeSummary,
  type BadgeSummaryPatch,
  type BadgeCounts,
} from './badgeSummary'
export { badgeSummaryAPI } from './api'
export {
  useUnreadBadgeCounts,
  registerBadgeSources,
  conversationUnreadTotals,
  isMutedValue,
  type BadgeSources,
  type ConversationLike,
  type ConversationTotals,
} from './unreadCounts'
export { registerSessionBadgeGetter, syncSessionChrome, blinkSessionTitle } from './sessionChrome'
export { subscribeBadgeEvents } from './events'
export {
  initAccountBadgesSync,
  useAccountBadges,
  refreshOtherAccountBadgesAfterSwitch,
  runWithAccountBadgeSyncSuppressed,
  snapshotCurrentAccountBadge,
  holdAccountBadgeSnapshots,
  clearAccountBadge,
  readAccountBadges,
  ACCOUNT_BADGES_KEY,
  ACCOUNT_BADGES_EVENT,
  type AccountBadgeDeps,
} from './accountBadges'
