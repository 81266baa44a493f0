// Home: the home shell, conversation list, search and notices.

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
