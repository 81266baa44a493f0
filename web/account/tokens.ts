// Where the signed-in tokens live. On the desktop shell and in browsers they are per window
// (session storage) so two windows can hold different accounts; mobile shells share local storage.
import { getShellBridge, isShellLocation } from '@/platform/host'

export const TOKEN_KEYS = {
  ACCESS_TOKEN: 'velnor_access_token',
  REFRESH_TOKEN: 'velnor_refresh_token',
  USER_INFO: 'velnor_user_info',
  LAST_LOGIN_USERNAME: 'velnor_last_login_username',
} as const

/** Keys written by versions before the current names (local storage). */
export const LEGACY_KEYS = {
  ACCESS_TOKEN: 'velnor_token',
  REFRESH_TOKEN: 'refresh_token',
  USER_INFO: 'user_info',
} as const

export const TOKEN_CHANGE_EVENT = 'velnor-token-change'

// ---- auth mode -------------------------------------------------------------------------------

let tabIsolated: boolean | null = null

function mobileAgent(): boolean {
  const ua = (typeof navigator !== 'undefined' ? navigator.userAgent : '').toLowerCase()
  return ['android', 'iphone', 'ipad', 'ipod'].some((s) => ua.includes(s))
}

/** The desktop shell and browsers keep an account list; mobile shells do not. */
export function isAccountListSupported(): boolean {
  if (typeof window === 'undefined') return false
  const inShell = getShellBridge() != null || isShellLocation()
  if (inShell) return !mobileAgent()
  return true
}

export const isMultiAccountLoginEnabled = isAccountListSupported

export function isTabIsolatedWebAuth(): boolean {
  if (tabIsolated === null) return isAccountListSupported()
  return tabIsolated
}

export function shouldSyncAuthAcrossTabs(): boolean {
  return !isTabIsolatedWebAuth()
}

export function safeLocal(): Storage | null {
  try {
    return typeof localStorage !== 'undefined' ? localStorage : null
  } catch {
    return null
  }
}

export function safeSession(): Storage | null {
  try {
    return typeof sessionStorage !== 'undefined' ? sessionStorage : null
  } catch {
    return null
  }
}

function authStorage(): Storage | null {
  return isTabIsolatedWebAuth() ? safeSession() : safeLocal()
}

function read(key: string): string | null {
  try {
    return authStorage()?.getItem(key) ?? null
  } catch {
    return null
  }
}

function write(key: string, value: string): void {
  try {
    authStorage()?.setItem(key, value)
  } catch (e) {
    console.warn('[auth] storage write failed:', key, e instanceof Error ? e.name : '')
  }
}

function remove(key: string): void {
  try {
    authStorage()?.removeItem(key)
  } catch {
    /* best effort */
  }
}

/** Fixes where tokens live (start-up decides once; see authStart.ts). */
export function setTabIsolatedWebAuth(value: boolean): void {
  tabIsolated = value
}

/** Moves tokens of older versions to the current keys; the old user record is dropped. */
export function migrateLegacyTokens(): void {
  try {
    const local = safeLocal()
    if (!local) return
    const oldAccess = local.getItem(LEGACY_KEYS.ACCESS_TOKEN)
    if (oldAccess) {
      if (!getToken()) setToken(oldAccess)
      local.removeItem(LEGACY_KEYS.ACCESS_TOKEN)
    }
    const oldRefresh = local.getItem(LEGACY_KEYS.REFRESH_TOKEN)
    if (oldRefresh) {
      if (!getRefreshToken()) setRefreshToken(oldRefresh)
      local.removeItem(LEGACY_KEYS.REFRESH_TOKEN)
    }
    if (local.getItem(LEGACY_KEYS.USER_INFO) != null) local.removeItem(LEGACY_KEYS.USER_INFO)
  } catch (e) {
    // Never log the values themselves.
    console.warn('[auth] legacy token migration failed:', e instanceof Error ? e.name : 'error')
  }
}

// ---- token storage ---------------------------------------------------------------------------

function announce(token: string | null, type: 'set' | 'remove'): void {
  if (!shouldSyncAuthAcrossTabs() || typeof window === 'undefined') return
  try {
    window.dispatchEvent(new CustomEvent(TOKEN_CHANGE_EVENT, { detail: { token, type } }))
  } catch {
    /* no event support */
  }
}

export function getToken(): string | null {
  return read(TOKEN_KEYS.ACCESS_TOKEN) || null
}

export function setToken(token: string): void {
  write(TOKEN_KEYS.ACCESS_TOKEN, token)
  announce(token, 'set')
}

export function removeToken(): void {
  remove(TOKEN_KEYS.ACCESS_TOKEN)
  announce(null, 'remove')
}

export function getRefreshToken(): string | null {
  return read(TOKEN_KEYS.REFRESH_TOKEN) || null
}

export function setRefreshToken(token: string): void {
  write(TOKEN_KEYS.REFRESH_TOKEN, token)
}

export function removeRefreshToken(): void {
  remove(TOKEN_KEYS.REFRESH_TOKEN)
}

export function getUserInfo<T = Record<string, unknown>>(): T | null {
  const raw = read(TOKEN_KEYS.USER_INFO)
  if (!raw) return null
  try {
    return JSON.parse(raw) as T
  } catch {
    return null
  }
}

export function setUserInfo(user: unknown): void {
  try {
    write(TOKEN_KEYS.USER_INFO, JSON.stringify(user))
  } catch {
    /* not serialisable: skip */
  }
}

export function removeUserInfo(): void {
  remove(TOKEN_KEYS.USER_INFO)
}

export function clearAuth(): void {
  removeToken()
  removeRefreshToken()
  removeUserInfo()
}

export function isAuthenticated(): boolean {
  return !!getToken()
}

export const hasToken = isAuthenticated

// The remembered sign-in name is not a secret; it lives in local storage in every mode so
// that remember-me survives a restart of the desktop client.
export function getLastLoginUsername(): string {
  try {
    return safeLocal()?.getItem(TOKEN_KEYS.LAST_LOGIN_USERNAME) ?? read(TOKEN_KEYS.LAST_LOGIN_USERNAME) ?? ''
  } catch {
    return ''
  }
}

export function setLastLoginUsername(name: string): void {
  try {
    safeLocal()?.setItem(TOKEN_KEYS.LAST_LOGIN_USERNAME, name)
  } catch {
    /* best effort */
  }
}

export function removeLastLoginUsername(): void {
  try {
    safeLocal()?.removeItem(TOKEN_KEYS.LAST_LOGIN_USERNAME)
  } catch {
    /* best effort */
  }
  remove(TOKEN_KEYS.LAST_LOGIN_USERNAME)
}

/** Follows access-token changes made by other windows (only when tokens are shared). */
export function onTokenChange(callback: (token: string | null) => void): () => void {
  if (typeof window === 'undefined') return () => {}
  const onCustom = (e: Event) => {
    if (!shouldSyncAuthAcrossTabs()) return
    const detail = (e as CustomEvent<{ token: string | null }>).detail
    callback(detail?.token ?? null)
  }
  const onStorage = (e: StorageEvent) => {
    if (!shouldSyncAuthAcrossTabs() || e.key !== TOKEN_KEYS.ACCESS_TOKEN) return
    callback(e.newValue)
  }
  window.addEventListener(TOKEN_CHANGE_EVENT, onCustom)
  window.addEventListener('storage', onStorage)
  return () => {
    window.removeEventListener(TOKEN_CHANGE_EVENT, onCustom)
    window.removeEventListener('storage', onStorage)
  }
}

/** Test seam: forget the decided mode. */
export function resetAuthModeForTests(value: boolean | null = null): void {
  tabIsolated = value
}
