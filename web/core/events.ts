// The app-wide event bus: one typed channel for things that happen once and may interest any
// part of the app (a realtime frame, a lost permission, a preference the device must apply).
// The publisher does not know its listeners; each listener runs isolated, so one that fails is
// logged and the others still run.
//
// A feature that publishes its own events adds them to `AppEvents` from its own folder:
//
//   declare module '@/core/events' {
//     interface AppEvents { 'calls:offer': CallOffer }
//   }

export type NotificationPlatform = 'android' | 'ios' | 'macos' | 'linux' | 'other'

export interface AppUpdateInfo {
  version: string
  body?: string
  downloadUrl?: string
  forceUpdate?: boolean
  [extra: string]: unknown
}

export interface AppEvents {
  /** The service refused the current enterprise; its owner reloads and restores one. */
  enterpriseAccessLost: { text: string }
  /** Someone asked for the diagnostics panel. */
  diagnosticsRequested: undefined
  /** The status bar of a mobile host should take this colour. */
  statusBarTheme: { color: string; lightIcons: boolean }
  /** The signed-in user's id changed (null when signed out). */
  currentUserChanged: { userId: string | null; previousId: string | null }
  /** The notification section of the user's settings, for the device's notification manager. */
  notificationPrefsChanged: { enabled: boolean; sound: boolean; desktop: boolean; vibrate: boolean }
  /** The device answered the notification-permission request. */
  notificationPermission: { state: string; openSettings(platform: NotificationPlatform): Promise<void> | void }
  /** A new web bundle was activated; it takes effect on the next launch. */
  bundleUpdated: { version: string }
  /** The application updater found a release. */
  appUpdateAvailable: { info: AppUpdateInfo; install(): Promise<unknown> }
  /** The realtime `frontend_updated` frame. */
  frontendUpdated: { scopes?: unknown; sha?: unknown }
}

type Args<K extends keyof AppEvents> = AppEvents[K] extends undefined ? [] : [AppEvents[K]]
type Handler<K extends keyof AppEvents> = (...args: Args<K>) => void | Promise<void>

const handlers = new Map<keyof AppEvents, Set<Handler<keyof AppEvents>>>()

function on<K extends keyof AppEvents>(name: K, handler: Handler<K>): () => void {
  let set = handlers.get(name)
  if (!set) {
    set = new Set()
    handlers.set(name, set)
  }
  set.add(handler as unknown as Handler<keyof AppEvents>)
  return () => set.delete(handler as unknown as Handler<keyof AppEvents>)
}

/** Runs every listener (synchronously up to its first await); settles when all have. */
function emit<K extends keyof AppEvents>(name: K, ...args: Args<K>): Promise<void> {
  const pending: Promise<unknown>[] = []
  for (const handler of [...(handlers.get(name) ?? [])]) {
    try {
      const out = (handler as unknown as Handler<K>)(...args)
      if (out && typeof (out as Promise<void>).then === 'function') {
        pending.push((out as Promise<void>).catch((e) => console.warn(`[events] ${String(name)} listener failed:`, e)))
      }
    } catch (e) {
      console.warn(`[events] ${String(name)} listener failed:`, e)
    }
  }
  return Promise.all(pending).then(() => undefined)
}

function listenerCount(name: keyof AppEvents): number {
  return handlers.get(name)?.size ?? 0
}

export const appEvents = { on, emit, listenerCount }
