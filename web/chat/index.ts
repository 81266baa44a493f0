// The conversation page and the pieces other chat parts plug into.
export { useRemeasure, REMEASURE_KEY, type Remeasure, type MessageRowProps } from './rowSeam'
export type { DecoratedMessage } from './chatRules'
export type { ListHandle } from './listHandle'
export { favoriteAPI, type FavoritesPage } from './forward/favoriteAPI'
export { copyToClipboard } from './actions/clipboard'
export { default as EmojiPicker } from './composer/components/EmojiPicker.vue'
export { filterTargets, isGroupTarget, mergeTargets, peerIdOf, targetAvatar, targetName, type TargetNaming, type TargetRecord } from './forward/forwardTargets'
export { createUserRecords } from './forward/userRecords'
