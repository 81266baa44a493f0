// Every account signed in on this install, so the user can switch between them. The list and
// the active id live in local storage (shared by all windows, surviving restarts).
import { ref } from 'vue'
import { unlinkAccountOnServer } from './accountLink'
import {
  getRefreshToken,
  getToken,
  isAccountListSupported,
  isMultiAccountLoginEnabled,
  setLastLoginUsername,
  setRefreshToken,
  setToken,
} from './tokens'

export { isAccountListSupported, isMultiAccountLoginEnabled }
export { getAccountInstallId, getAccountInstallIdHeader, INSTALL_ID_KEY } from './installId'

export const ACCOUNT_SESSIONS_KEY = 'velnor_account_sessions'
export const ACTIVE_ACCOUNT_KEY = 'velnor_active_account_user_id'

export interface AccountSession {
  userId: string
  username: string
  nickname: string
  avatar: string
  accessToken: string
  refreshToken: string
  userInfo: Record<string, unknown>
  lastLoginUsername: string
  updatedAt: number
}

/** Raised after every write of the list so views that list accounts recompute. */
export const accountSessionsRevision = ref(0)

type UserLike = Record<string, unknown> & { id?: unknown; profile?: Record<string, unknown> | null }

function text(v: unknown): string {
  return typeof v === 'string' ? v : v == null ? '' : String(v)
}

function local(): Storage | null {
  try {
    return typeof localStorage !== 'undefined' ? localStorage : null
  } catch {
    return null
  }
}

function readList(): AccountSession[] {
  if (!isAccountListSupported()) return []
  try {
    const raw = local()?.getItem(ACCOUNT_SESSIONS_KEY)
    if (!raw) return []
    const parsed: unknown = JSON.parse(raw)
    return Array.isArray(parsed) ? (parsed.filter((s) => s && typeof s === 'object') as AccountSession[]) : []
  } catch {
    return []
  }
}

function writeList(list: AccountSession[]): void {
  if (!isAccountListSupported()) return
  try {
    local()?.setItem(ACCOUNT_SESSIONS_KEY, JSON.stringify(list))
  } catch (e) {
    console.warn('[accounts] could not store the account list:', e instanceof Error ? e.name : '')
  }
  accountSessionsRevision.value += 1
}

export function getActiveAccountUserId(): string {
  if (!isAccountListSupported()) return ''
  try {
    return local()?.getItem(ACTIVE_ACCOUNT_KEY) ?? ''
  } catch {
    return ''
  }
}

export function setActiveAccountUserId(userId: string): void {
  if (!isAccountListSupported() || !userId) return
  try {
    local()?.setItem(ACTIVE_ACCOUNT_KEY, userId)
  } catch {
    /* best effort */
  }
}

/** Every session, the active one first, the rest newest first. */
export function listAccountSessions(activeUserId?: string): AccountSession[] {
  const active = activeUserId || getActiveAccountUserId()
  const list = readList().slice()
  list.sort((a, b) => {
    if (a.userId === active && b.userId !== active) return -1
    if (b.userId === active && a.userId !== active) return 1
    return (Number(b.updatedAt) || 0) - (Number(a.updatedAt) || 0)
  })
  return list
}

export function getAccountSession(userId: string): AccountSession | null {
  if (!userId) return null
  return readList().find((s) => s.userId === String(userId)) ?? null
}

/**
 * Saves an account in the list. `lastLoginUsername` is given by a sign-in: the name its form
 * remembers, or empty when remember-me was not ticked; other saves keep what the account had.
 */
export function upsertAccountSession(
  user: UserLike | null | undefined,
  tokens?: { accessToken?: string | null; refreshToken?: string | null },
  opts: { lastLoginUsername?: string } = {},
): void {
  if (!isAccountListSupported() || !user) return
  const userId = text(user.id)
  const accessToken = tokens?.accessToken || getToken() || ''
  if (!userId || !accessToken) return
  const refreshToken = tokens?.refreshToken || getRefreshToken() || ''
  const profile = (user.profile ?? {}) as Record<string, unknown>
  const username = text(user.username)
  const record: AccountSession = {
    userId,
    username,
    nickname: text(profile.nickname) || text(user.nickname) || username || userId,
    avatar: text(user.avatar) || text(profile.avatar) || '',
    accessToken,
    refreshToken,
    userInfo: JSON.parse(JSON.stringify(user)) as Record<string, unknown>,
    lastLoginUsername: '',
    updatedAt: Date.now(),
  }
  const list = readList()
  const index = list.findIndex((s) => s.userId === userId)
  const prev = index >= 0 ? list[index] : null
  record.lastLoginUsername = opts.lastLoginUsername ?? text(prev?.lastLoginUsername)
  if (
    prev &&
    text(prev.lastLoginUsername) === record.lastLoginUsername &&
    prev.accessToken === record.accessToken &&
    (prev.refreshToken || '') === record.refreshToken &&
    prev.username === record.username &&
    prev.nickname === record.nickname &&
    (prev.avatar || '') === record.avatar
  ) {
    setActiveAccountUserId(userId)
    return
  }
  const next = list.slice()
  if (index >= 0) next[index] = record
  else next.push(record)
  writeList(next)
  setActiveAccountUserId(userId)
}

export function removeAccountSession(userId: string, opts: { unlink?: boolean } = {}): void {
  if (!isAccountListSupported() || !userId) return
  const id = String(userId)
  writeList(readList().filter((s) => s.userId !== id))
  if (getActiveAccountUserId() === id) {
    try {
      local()?.removeItem(ACTIVE_ACCOUNT_KEY)
    } catch {
      /* best effort */
    }
  }
  if (opts.unlink !== false) void unlinkAccountOnServer(id).catch(() => {})
}

/** Makes a saved account the active one; its remembered sign-in name, when it has one, returns to the form. */
export function applyAccountSession(session: AccountSession): void {
  setToken(session.accessToken)
  if (session.refreshToken) setRefreshToken(session.refreshToken)
  if (session.lastLoginUsername) setLastLoginUsername(session.lastLoginUsername)
  setActiveAccountUserId(session.userId)
}

export function sessionToUser(session: AccountSession): Record<string, unknown> {
  return {
    ...(session.userInfo ?? {}),
    id: session.userId,
    username: session.username,
    nickname: session.nickname,
    avatar: session.avatar,
  }
}

export function isAddAccountAuthMode(query: Record<string, unknown> | null | undefined): boolean {
  if (!isAccountListSupported() || !query) return false
  const raw = query.mode
  const mode = Array.isArray(raw) ? raw[0] : raw
  return mode === 'add-account'
}

/** The list once lived in session storage; it belongs in local storage. */
export function migrateAccountSessionsToSharedStorage(): void {
  if (!isAccountListSupported()) return
  try {
    const ls = local()
    const ss = typeof sessionStorage !== 'undefined' ? sessionStorage : null
    if (!ls || !ss) return
    const inSession = ss.getItem(ACCOUNT_SESSIONS_KEY)
    if (ls.getItem(ACCOUNT_SESSIONS_KEY) == null && inSession != null) {
      ls.setItem(ACCOUNT_SESSIONS_KEY, inSession)
      const active = ss.getItem(ACTIVE_ACCOUNT_KEY)
      if (active) ls.setItem(ACTIVE_ACCOUNT_KEY, active)
    }
    ss.removeItem(ACCOUNT_SESSIONS_KEY)
    ss.removeItem(ACTIVE_ACCOUNT_KEY)
  } catch {
    /* storage unavailable */
  }
}

/** A window without tokens signs back into the account used last (desktop restart). */
export function bootstrapTabFromSharedSessions(): boolean {
  if (!isAccountListSupported() || getToken()) return false
  const list = readList()
  if (!list.length) return false
  const active = getActiveAccountUserId()
  const pick =
    list.find((s) => s.userId === active) ??
    list.reduce((a, b) => ((Number(b.updatedAt) || 0) > (Number(a.updatedAt) || 0) ? b : a))
  if (!pick?.accessToken) return false
  applyAccountSession(pick)
  return true
}
