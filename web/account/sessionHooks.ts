// The user store drives what must happen around sign-in, account switch and sign-out, but the
// pieces it drives (socket, badges, browse history, customer service, offline cache, analytics,
// push) belong to other features. Each feature registers its part here when its module loads;
// a missing part is simply skipped.

export interface SessionHooks {
  closeSocket(): void
  connectSocket(): void | Promise<void>
  isSocketConnected(): boolean
  loadBrowseHistory(userId: string): void | Promise<void>
  fetchBadgeSummary(opts: { force: boolean }): void | Promise<void>
  alignCustomerService(opts: { userId: string; enabled: boolean }): void | Promise<void>
  /** Before leaving an account: remember its unread badge and customer-service view mode. */
  rememberAccountState(userId: string): void
  bindCustomerService(userId: string): void
  holdBadgeSync<T>(fn: () => Promise<T>): Promise<T>
  refreshOtherAccountBadges(): void | Promise<void>
  clearAccountBadgeCache(userId: string): void
  removePushToken(): Promise<void>
  setOfflineCacheUser(userId: string | null): void
  pruneReadMarksForOtherUsers(userId: string): void | Promise<void>
  analyticsIdentify(user: { id: string; email?: string; name?: string }): void
  analyticsReset(): void
  /** The local notification manager: reload for the current account, then save these. */
  applyLocalNotificationPrefs(prefs: { enabled: boolean; sound: boolean; desktop: boolean; vibrate: boolean }): void
}

const hooks: Partial<SessionHooks> = {}

export function registerSessionHooks(part: Partial<SessionHooks>): void {
  Object.assign(hooks, part)
}

export function sessionHooks(): Partial<SessionHooks> {
  return hooks
}

/** Stores reset when the signed-in account changes, by store id. */
const scopedResets = new Map<string, () => void>()

export function registerAccountScopedStore(id: string, reset: () => void): void {
  scopedResets.set(id, reset)
}

export const ACCOUNT_SCOPED_STORE_IDS = [
  'message',
  'contact',
  'badgeSummary',
  'enterprise',
  'history',
  'customerService',
  'settings',
] as const

/** Resets every account-scoped store that is registered, then drops the attendance locks. */
export function runAccountScopedReset(): void {
  for (const id of ACCOUNT_SCOPED_STORE_IDS) {
    const reset = scopedResets.get(id)
    if (!reset) continue
    try {
      reset()
    } catch (e) {
      console.warn(`[session] reset of ${id} failed:`, e instanceof Error ? e.message : String(e))
    }
  }
  try {
    const doomed: string[] = []
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i)
      if (key && key.startsWith('checkIn_lockUntil_')) doomed.push(key)
    }
    for (const key of doomed) localStorage.removeItem(key)
  } catch {
    /* best effort */
  }
}
