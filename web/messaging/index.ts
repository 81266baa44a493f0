// The messaging core: records' presentation rules, chat routes, the offline cache.
export { setEnterprisePresenceSource } from './enterprisePresence'
export { buildSendBody, conversationAPI, messageAPI, type ConversationAPI, type ConversationListPage, type HistoryContext, type HistoryCursor, type HistoryPage, type MessageAPI } from './api'
export * from './cache'
export { buildChatRoute, buildChatRoutePath, decodeChatRouteId, decodeChatRouteQuery, encodeChatRouteId, type ChatRoute, type ChatRouteQuery } from './chatRoute'
export {
  callStatusText,
  callTypeLabel,
  extensionBadge,
  fileKindOf,
  fileTypeIconClass,
  formatShortFileSize,
  mediaKindOf,
  messageFileName,
  messageFileSize,
  safeJsonParse,
  truncateText,
  uploadCategoryOf,
  type UploadCategory,
} from './contentRules'
export {
  FALLBACK_TIME_ZONES,
  addDaysToDateKey,
  dateKeyInZone,
  dateKeysBetween,
  formatRangeLabel,
  formatTime,
  listTimeZones,
  resolveTimeZone,
  setUserTimeZoneSource,
  type FormatTimeOptions,
  type TimeStyle,
} from '@/core/formatTime'
export { buildMessageHtml, escapeHtml, renderMessageHtml, sanitizeMessageHtml, shortenUrl, type MentionEntry, type MessageHtmlOptions } from './messageHtml'
export { conversationPreviewFromText, getMessageText, listPreview, messagePreview, previewLabel, type PreviewLabel } from './preview'
export { defaultSystemText, getSystemMessageText, type SystemTextOptions } from './systemText'
export {
  GENERIC_USER_PLACEHOLDERS,
  buildUserInfoFromMessage,
  buildUserInfoFromRecord,
  createDisplayNameResolver,
  getContactDisplayName,
  getFriendDisplayName,
  isGenericUserPlaceholder,
  recordRuleName,
  toUserInfoWithEnterpriseDisplay,
  type ContactLike,
  type CurrentUserLike,
  type DisplayNameResolver,
  type DisplayNameSources,
  type ResolveOptions,
  type UserInfo,
} from './displayName'
export { isMeteredConnection, prefetchMessageMedia, setPrefetchSettingsSource, type PrefetchSettings } from './prefetch'
export { avatarGeneratorHosts, downloadRecommendedAvatar, recommendedAvatarUrls, type AvatarGeneratorHosts } from './recommendedAvatars'
export { useConversationStore, type ConversationDetail, type ConversationStore } from './conversationStore'
export { registerDisplayNameSources, useDisplayName } from './useDisplayName'
export { readProfileUpdate, type ProfileFields, type ProfileUpdate } from './profileUpdates'
export { toConversation, toMessage, toPushedSender } from './records'
export { avatarColor, avatarSeed, contentHost, getAvatarUrl, getGroupAvatarUrl, groupNameFallback, toApiOriginUrl } from '@/ui/avatarIdentity'
export { loadedConversationStore, loadedMessageStore } from './loadedStores'
export { useMessageStore, SendMessageError, type MessageStore, type SendInput, type WindowResult, type FetchConversationsResult } from './messageStore'
export { initWebSocketListeners } from './listeners'
export { isServiceNotificationType, type NoticeKind } from './attention'
export { redPacketStatus } from './store/messageList'
export { setCustomerServiceSource, type CustomerServiceSource } from './customerServiceSource'
