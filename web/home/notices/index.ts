// Notices: the inbox, the badge counters notices feed, how a notice reaches the user, and the
// notification entries of the conversation list.
export { inboxNotificationsAPI, itemsOf, type InboxNotification, type InboxQuery, type InboxPage } from './api'
export {
  isServiceNotificationInboxType,
  getInboxNotificationEventTime,
  refreshServiceNotificationBadge,
  clearInboxBadge,
  clearInboxBadgeIfUnread,
  markInboxNotificationRead,
  markNotificationsReadLocally,
  inboxBadgeClearPatches,
  type ClearInboxBadgeOptions,
} from './badges'
export { notificationHandler, setNoticeDevice, type UnifiedNotification, type NoticeDevice } from './notificationHandler'
export { useServiceNotificationEntries, type NotificationEntry } from './entries'
export { registerNoticeSources, type NoticeSources } from './sources'
export { isInAppPath, noticeRoute } from './route'
export { default as NotificationEntryItem } from './NotificationEntryItem.vue'
