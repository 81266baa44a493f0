// The device side of the app: the in-app browser, the network banner and the push guide.
export { acceptBrowserUrl, safeReturnTo } from './inAppBrowser'
export { default as NetworkStatus } from './components/NetworkStatus.vue'
export { default as PushPermissionGuide } from './components/PushPermissionGuide.vue'
export { BURST_QUIET_MS, subscribeMessageAttention, type AttentionManager } from './attention'
