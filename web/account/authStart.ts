// Start-up of the token storage: where tokens live on this host, moved there before the
// application is created, and the last active account restored in a window without tokens.
import { probeShellEnv } from '@/platform/host'
import { bootstrapTabFromSharedSessions, migrateAccountSessionsToSharedStorage } from './accountSessions'
import { isAccountListSupported, safeLocal, safeSession, setTabIsolatedWebAuth, TOKEN_KEYS } from './tokens'

/**
 * Decides once, before the application is created, where tokens live and moves them there.
 * The account list lives in local storage in every mode; restarting the desktop client
 * restores the last active account from it.
 */
export async function initWebAuthMode(): Promise<void> {
  try {
    await probeShellEnv()
  } catch {
    /* probing is advisory */
  }
  const tabIsolated = isAccountListSupported()
  setTabIsolatedWebAuth(tabIsolated)
  const local = safeLocal()
  const session = safeSession()
  // The remembered sign-in name is not moved: it lives in local storage in every mode, so it
  // survives a restart of the desktop client (tokens.ts).
  const keys = [TOKEN_KEYS.ACCESS_TOKEN, TOKEN_KEYS.REFRESH_TOKEN, TOKEN_KEYS.USER_INFO]
  if (tabIsolated) {
    migrateAccountSessionsToSharedStorage()
    for (const key of keys) {
      try {
        const v = local?.getItem(key)
        if (v != null && session && session.getItem(key) == null) session.setItem(key, v)
        local?.removeItem(key)
      } catch {
        /* storage unavailable: keep going */
      }
    }
    bootstrapTabFromSharedSessions()
  } else {
    for (const key of keys) {
      try {
        const v = session?.getItem(key)
        if (v != null && local && local.getItem(key) == null) local.setItem(key, v)
        session?.removeItem(key)
      } catch {
        /* storage unavailable: keep going */
      }
    }
  }
}
