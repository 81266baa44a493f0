import type { Component } from 'vue'

/*
 * How the root view reaches subsystems that live outside the frame. A feature folder that takes
 * part in start-up provides `web/<folder>/rootHooks.ts`, which calls `registerRootHooks` with the
 * functions below; the entry module imports every such file before the root view mounts. A step
 * whose hook is not registered is skipped.
 */
export interface ActiveCallInfo {
  conversationId: string
  peerId: string
  minimized: boolean
}

export interface StartCallOptions {
  conversationId: string
  userId: string
  name: string
  avatar: string
  type: 'incoming'
  mediaType: 'audio' | 'video'
  offer?: unknown
}

export interface BundleUpdateFound {
  version: string
  [extra: string]: unknown
}

export interface AppUpdateInfo {
  version: string
  body?: string
  downloadUrl?: string
  forceUpdate?: boolean
  [extra: string]: unknown
}

export interface RootHooks {
  // Unread counts, badges and session chrome (tray tooltip, window title).
  registerSessionBadgeGetter?(unmutedUnreadTotal: () => number, messageUnreadCount: () => number): void
  sessionCounts?(): { unmutedUnreadTotal: number; messageUnreadCount: number }
  syncSessionChrome?(accountName: string): void
  initAccountBadgesSync?(): void | Promise<void>
  // Desktop shell client: tray and updates.
  initTrayService?(): Promise<void>
  disposeTrayService?(): void
  checkBundleUpdate?(): Promise<BundleUpdateFound | null>
  downloadAndActivate?(bundle: BundleUpdateFound): Promise<unknown>
  checkForUpdate?(): Promise<AppUpdateInfo | null>
  downloadAndInstall?(info: AppUpdateInfo): Promise<unknown>
  // Messaging core.
  conversationsSyncedFromApi?(): boolean
  fetchConversations?(page: number, limit: number): Promise<unknown>
  initWebSocketListeners?(): void
  // Realtime event bus.
  onRealtime?(event: string, handler: (payload: unknown) => void): void
  offRealtime?(event: string, handler: (payload: unknown) => void): void
  sendRealtime?(type: string, data: Record<string, unknown>): void
  // Contacts.
  updateContactProfile?(userId: string, patch: { nickname?: unknown; avatar?: unknown; username?: unknown }): void
  // Calls.
  activeCall?(): ActiveCallInfo | null
  startCall?(options: StartCallOptions): void
  setCallMinimized?(minimized: boolean): void
  // Mobile bridge.
  onBridgeMessage?(type: string, handler: (payload: unknown) => void): () => void
  // Notifications, push, network, haptics.
  requestNotificationPermission?(): Promise<string>
  openNotificationSettings?(platform: 'android' | 'ios' | 'macos' | 'linux' | 'other'): Promise<void> | void
  initPushNotifications?(): Promise<void>
  checkAndGuidePush?(): void | Promise<void>
  startNetworkMonitoring?(): void
  startHaptics?(options: { enabled: boolean; intensity: number; respectSilentMode: boolean }): void
  // Overlays drawn by the root view.
  components?: {
    NetworkStatusIndicator?: Component
    CallOverlay?: Component
    PushPermissionGuide?: Component
    DebugPanel?: Component
  }
  debugPanelVisible?(): boolean
}

const hooks: RootHooks = {}

export function registerRootHooks(part: RootHooks): void {
  const { components, ...rest } = part
  Object.assign(hooks, rest)
  if (components) hooks.components = { ...(hooks.components ?? {}), ...components }
}

export function rootHooks(): Readonly<RootHooks> {
  return hooks
}

export function resetRootHooksForTests(): void {
  for (const k of Object.keys(hooks)) delete (hooks as Record<string, unknown>)[k]
}
