// Message rows and bubbles of the conversation page.
export { default as MessageItem } from './MessageItem.vue'
export { default as SystemMessage } from './SystemMessage.vue'
export { default as AnonymousAvatar } from './AnonymousAvatar.vue'
export { default as BotInlineKeyboard } from './BotInlineKeyboard.vue'
export { GROUP_MEMBERS, OPEN_RED_PACKET_DETAIL, REMEASURE_ROW } from './context'
export { pauseOthers, setAudioRef, type AudioRefs } from './audioRefs'
export type { DownloadProgress, MemberLike, UploadProgress } from './bubbleRules'
