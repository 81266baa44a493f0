// Home: the shell around signed-in pages, the conversation list and its visibility rules, search.
export { useVisibleConversations, visibleConversations, isRemovedGroup, type VisibleOptions } from './visibleConversations'
export { registerNotificationEntries, type EntrySource } from './notificationEntries'
export type { NotificationEntry } from './conversationList'
export { default as UnreadBadgeStack } from './components/UnreadBadgeStack.vue'
