// Home: the shell around signed-in pages, the conversation list and its visibility rules, search, notices.

// Notices, inbox and notification entries.
export {
  inboxNotificationsAPI,
  isServiceNotificationInboxType,
  getInboxNotificationEventTime,
  refreshServiceNotificationBadge,
  clearInboxBadge,
  clearInboxBadgeIfUnread,
  markInboxNotificationRead,
  markNotificationsReadLocally,
  inboxBadgeClearPatches,
  notificationHandler,
  useServiceNotificationEntries,
  registerNoticeSources,
  NotificationEntryItem,
  type InboxNotification,
  type NotificationEntry,
  type NoticeSources,
  type UnifiedNotification,
} from './notices'
export { useVisibleConversations, visibleConversations, isRemovedGroup, type VisibleOptions } from './visibleConversations'
export { default as UnreadBadgeStack } from './components/UnreadBadgeStack.vue'
