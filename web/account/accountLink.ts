// Tells the service which accounts share this install, so it can report the other accounts'
// badges.
import { isEnvelopeSuccess, type ApiEnvelope } from '@/core/apiResult'
import { silentRequest } from '@/core/request'
import { getAccountInstallId } from './installId'
import { getRefreshToken, getToken, isAccountListSupported } from './tokens'

const REPEAT_THROTTLE_MS = 60_000
const LINK_CACHE_MS = 300_000
const EXPIRY_MARGIN_MS = 30_000

const linkedAt = new Map<string, { at: number; ok: boolean }>()
const inFlight = new Map<string, Promise<boolean>>()
let ensureRun: Promise<boolean> | null = null
let lastOutcome = false
let lastRunEnd = 0

function decodeBase64Url(s: string): string {
  const b64 = s.replace(/-/g, '+').replace(/_/g, '/')
  const padded = b64 + '='.repeat((4 - (b64.length % 4)) % 4)
  const bin = atob(padded)
  const bytes = Uint8Array.from(bin, (c) => c.charCodeAt(0))
  return new TextDecoder().decode(bytes)
}

export function tokenPayload(token: string): Record<string, unknown> | null {
  try {
    const middle = token.split('.')[1]
    if (!middle) return null
    const parsed: unknown = JSON.parse(decodeBase64Url(middle))
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : null
  } catch {
    return null
  }
}

export function tokenUserId(token: string): string {
  const p = tokenPayload(token)
  const id = p?.userId ?? p?.sub ?? p?.id
  return id == null ? '' : String(id)
}

export function isAccessTokenUsableForLink(token: string | null | undefined): boolean {
  if (!token) return false
  const p = tokenPayload(token)
  if (!p) return true
  const exp = Number(p.exp)
  if (!exp) return true
  return exp * 1000 > Date.now() + EXPIRY_MARGIN_MS
}

export async function syncAccountLinkToServer(
  opts: { accessToken?: string; refreshToken?: string; force?: boolean } = {},
): Promise<boolean> {
  if (!isAccountListSupported()) return false
  const installId = getAccountInstallId()
  const token = (opts.accessToken || getToken() || '').trim()
  if (!installId || !isAccessTokenUsableForLink(token)) return false
  const userId = tokenUserId(token)
  const key = userId || token
  if (!opts.force && userId) {
    const cached = linkedAt.get(userId)
    if (cached?.ok && Date.now() - cached.at < LINK_CACHE_MS) return true
  }
  const pending = inFlight.get(key)
  if (pending) return pending
  const refreshToken = opts.refreshToken ?? (opts.accessToken ? undefined : getRefreshToken() || undefined)
  const run = (async () => {
    let ok = false
    try {
      const reply = await silentRequest<ApiEnvelope<{ members?: unknown }>>({
        url: '/auth/accounts/link',
        method: 'POST',
        skipAuthRefresh: true,
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
        data: { installId, accessToken: token, ...(refreshToken ? { refreshToken } : {}) },
      })
      const members = reply?.data?.members
      ok =
        !!userId &&
        reply?.success !== false &&
        isEnvelopeSuccess(reply) &&
        (!Array.isArray(members) || members.map(String).includes(userId))
    } catch {
      ok = false
    }
    if (userId) linkedAt.set(userId, { at: Date.now(), ok })
    return ok
  })().finally(() => inFlight.delete(key))
  inFlight.set(key, run)
  return run
}

export function syncCurrentAccountLinkToServer(opts: { force?: boolean } = {}): Promise<boolean> {
  return syncAccountLinkToServer({
    accessToken: getToken() || undefined,
    refreshToken: getRefreshToken() || undefined,
    force: opts.force,
  })
}

export async function ensureAccountLinkReady(opts: { force?: boolean } = {}): Promise<boolean> {
  if (!isAccountListSupported() || !getToken()) return false
  if (ensureRun) {
    const outcome = await ensureRun
    if (!opts.force) return outcome
  }
  if (!opts.force && lastRunEnd && Date.now() - lastRunEnd < REPEAT_THROTTLE_MS) return lastOutcome
  const run = syncCurrentAccountLinkToServer({ force: opts.force })
    .catch(() => false)
    .then((ok) => {
      lastOutcome = ok
      lastRunEnd = Date.now()
      return ok
    })
    .finally(() => {
      if (ensureRun === run) ensureRun = null
    })
  ensureRun = run
  return run
}

export async function waitForAccountLinksSynced(): Promise<void> {
  if (ensureRun) await ensureRun.catch(() => false)
}

export async function ensureAccountLinksSynced(opts: { force?: boolean } = {}): Promise<void> {
  await ensureAccountLinkReady(opts).catch(() => false)
}

/**
 * Removes an account from this install's link set. `accessToken` lets a departing account
 * unlink itself with its own token; the refresh road is never taken.
 */
export async function unlinkAccountOnServer(userId: string, accessToken?: string): Promise<void> {
  if (!isAccountListSupported()) return
  const installId = getAccountInstallId()
  const token = accessToken || getToken()
  if (!installId || !userId || !token) return
  try {
    await silentRequest({
      url: '/auth/accounts/unlink',
      method: 'POST',
      skipAuthRefresh: true,
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      data: { installId, userId: String(userId) },
    })
    linkedAt.delete(String(userId))
  } catch {
    /* an unlink failure leaves the service's set as it was */
  }
}

/** Drops what this window remembers of an account's link (the service already removed it). */
export function forgetAccountLink(userId: string): void {
  linkedAt.delete(String(userId))
}

export function resetAccountLinkStateForTests(): void {
  linkedAt.clear()
  inFlight.clear()
  ensureRun = null
  lastOutcome = false
  lastRunEnd = 0
}
