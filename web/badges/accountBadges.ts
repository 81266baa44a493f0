// Badges of the user's other signed-in accounts. They are polled from the service (the linked
// endpoint for all accounts of this install, else a batch request with each account's token) and
// kept in local storage, so every window shows them and a window's own fresh count wins over an
// older poll. Polling runs only while the realtime connection is down (the service pushes
// `linked_badge_updated` while it is up), and never while the page is hidden.
import { computed, ref, watch, type WatchStopHandle } from 'vue'
import { accountBadgeOf, count, type BadgeCounts } from './badgeSummary'

export const ACCOUNT_BADGES_KEY = 'velnor_account_unread_badges'
export const ACCOUNT_BADGES_EVENT = 'velnor-account-badges-change'
export const LOCAL_WINS_MS = 20_000
export const LINKED_MIN_INTERVAL = 12_000
export const LINKED_PUSH_QUIET = 120_000
export const LINKED_PAUSE = 5 * 60_000
export const BATCH_MIN_INTERVAL = 12_000
export const BATCH_ACCOUNT_INTERVAL = 15_000
export const AUTH_BACKOFF = 60_000
export const SYNC_DEBOUNCE = 2_000
export const DISCONNECTED_SYNC_GAP = 12_000
export const DISCONNECTED_POLL_INTERVAL = 90_000

export interface AccountBadge {
  u: number
  m: number
  t: number
  s?: 'poll' | 'local'
}

export type AccountBadgeMap = Record<string, AccountBadge>

export interface LinkedSession {
  userId: string
  accessToken: string
}

/** What the poller needs from the account sessions, the realtime client and the service. */
export interface AccountBadgeDeps {
  /** This host keeps an account list (desktop shell and browsers). */
  isSupported(): boolean
  /** The active account's user id (reactive; empty when signed out). */
  activeUserId(): string
  /** Every account session of this install (reactive). */
  sessions(): LinkedSession[]
  installId(): string
  /** Makes sure this install's accounts are linked on the service. */
  ensureLinks(): Promise<unknown>
  /** Resolves when the account links are synchronised. */
  waitLinksSynced(): Promise<unknown>
  /** Links every account session again; true when that worked. */
  relinkAll(): Promise<boolean>
  /** The realtime connection is up. */
  isConnected(): boolean
  onRealtime(event: string, handler: (payload: unknown) => void): () => void
  linked(installId: string): Promise<unknown>
  batch(accounts: LinkedSession[]): Promise<unknown>
}

// ---- storage ---------------------------------------------------------------------------------

function local(): Storage | null {
  try {
    return typeof localStorage !== 'undefined' ? localStorage : null
  } catch {
    return null
  }
}

/** Reads the stored badges, accepting the older forms (plain counts, `c`/`count`, `updatedAt`). */
export function readAccountBadges(): AccountBadgeMap {
  let parsed: unknown
  try {
    parsed = JSON.parse(local()?.getItem(ACCOUNT_BADGES_KEY) ?? '{}')
  } catch {
    return {}
  }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return {}
  const out: AccountBadgeMap = {}
  for (const [id, raw] of Object.entries(parsed as Record<string, unknown>)) {
    let entry: AccountBadge
    if (typeof raw === 'number' || typeof raw === 'string') {
      const n = count(raw)
      if (n <= 0) continue
      entry = { u: n, m: 0, t: 0 }
    } else if (raw && typeof raw === 'object') {
      const r = raw as Record<string, unknown>
      entry = { u: count(r.u ?? r.c ?? r.count), m: count(r.m), t: count(r.t ?? r.updatedAt) }
      if (r.s === 'poll' || r.s === 'local') entry.s = r.s
    } else {
      continue
    }
    if (entry.u || entry.m || entry.t) out[id] = entry
  }
  return out
}

function writeAll(map: AccountBadgeMap): void {
  const kept: AccountBadgeMap = {}
  for (const [id, e] of Object.entries(map)) if (e.u > 0 || e.m > 0) kept[id] = e
  try {
    local()?.setItem(ACCOUNT_BADGES_KEY, JSON.stringify(kept))
  } catch {
    /* best effort */
  }
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(ACCOUNT_BADGES_EVENT))
}

/** Stores an account's badge; a poll does not overwrite a window's own entry younger than 20 s. */
export function writeAccountBadge(userId: string, counts: BadgeCounts, source: 'poll' | 'local', now = Date.now()): boolean {
  const id = String(userId ?? '').trim()
  if (!id) return false
  const map = readAccountBadges()
  const current = map[id]
  if (source === 'poll' && current?.s === 'local' && now - current.t < LOCAL_WINS_MS) return false
  const u = count(counts.unmuted)
  const m = count(counts.muted)
  if (!u && !m) {
    if (!current) return false
    delete map[id]
  } else {
    map[id] = { u, m, t: now, s: source }
  }
  writeAll(map)
  return true
}

export function clearAccountBadge(userId: string): void {
  const map = readAccountBadges()
  if (!map[userId]) return
  delete map[userId]
  writeAll(map)
}

// ---- reactive view -----------------------------------------------------------------------------

const badges = ref<AccountBadgeMap>({})
let viewStarted = false

function refreshView(): void {
  badges.value = readAccountBadges()
}

function startView(): void {
  if (viewStarted || typeof window === 'undefined') return
  viewStarted = true
  refreshView()
  window.addEventListener(ACCOUNT_BADGES_EVENT, refreshView)
  window.addEventListener('storage', (e: StorageEvent) => {
    if (e.key === ACCOUNT_BADGES_KEY || e.key === null) refreshView()
  })
}

// ---- poller ------------------------------------------------------------------------------------

let deps: AccountBadgeDeps | null = null
let suppressed = 0
let stopWatchers: (() => void)[] = []

const linked = { lastAt: 0, lastResult: false, pushAt: 0, pausedUntil: 0, running: null as Promise<boolean> | null }
const batch = { lastAt: 0, running: null as Promise<void> | null }
const perAccount = new Map<string, { lastFetchedAt: number; lastResult: BadgeCounts | null; authFailUntil: number }>()
const pass = { lastAt: 0, running: null as Promise<void> | null, debounce: null as ReturnType<typeof setTimeout> | null, timer: null as ReturnType<typeof setInterval> | null }

function accountState(userId: string) {
  let s = perAccount.get(userId)
  if (!s) perAccount.set(userId, (s = { lastFetchedAt: 0, lastResult: null, authFailUntil: 0 }))
  return s
}

function otherSessions(d: AccountBadgeDeps): LinkedSession[] {
  const active = d.activeUserId()
  return d.sessions().filter((s) => s.userId && s.accessToken && s.userId !== active)
}

function statusOf(e: unknown): number {
  const err = e as { status?: unknown; response?: { status?: unknown } } | null
  return Number(err?.status ?? err?.response?.status) || 0
}

/** `summaries` of a reply: a map from user id to summary, or a list of {userId, summary}. */
function summariesOf(reply: unknown): [string, unknown][] {
  const data = (reply as { data?: unknown } | null)?.data as { summaries?: unknown } | null | undefined
  const s = data?.summaries
  if (Array.isArray(s)) {
    return s
      .filter((x) => x && typeof x === 'object')
      .map((x) => [String((x as { userId?: unknown }).userId ?? ''), (x as { summary?: unknown }).summary ?? x] as [string, unknown])
  }
  return s && typeof s === 'object' ? Object.entries(s as Record<string, unknown>) : []
}

function failedOf(reply: unknown): string[] {
  const f = ((reply as { data?: unknown } | null)?.data as { failed?: unknown } | null | undefined)?.failed
  if (Array.isArray(f)) return f.map((x) => String(x && typeof x === 'object' ? ((x as { userId?: unknown }).userId ?? '') : x)).filter(Boolean)
  return f && typeof f === 'object' ? Object.keys(f as Record<string, unknown>) : []
}

function storePolled(userId: string, summary: unknown, now: number): void {
  const counts = accountBadgeOf(summary)
  const s = accountState(userId)
  s.lastFetchedAt = now
  s.lastResult = counts
  s.authFailUntil = 0
  writeAccountBadge(userId, counts, 'poll', now)
}

async function linkedPoll(d: AccountBadgeDeps, force: boolean): Promise<boolean> {
  const installId = d.installId()
  if (!installId) return false
  const active = d.activeUserId()
  if (!otherSessions(d).length) return true
  const now = Date.now()
  if (now < linked.pausedUntil) return false
  if (!force && (now - linked.lastAt < LINKED_MIN_INTERVAL || now - linked.pushAt < LINKED_PUSH_QUIET)) return linked.lastResult
  if (linked.running) return linked.running
  linked.running = (async () => {
    const request = async () => {
      const reply = await d.linked(installId)
      const at = Date.now()
      for (const [userId, summary] of summariesOf(reply)) if (userId && userId !== active) storePolled(userId, summary, at)
    }
    try {
      await d.waitLinksSynced()
      try {
        await request()
      } catch (e) {
        if (statusOf(e) !== 403) throw e
        // The service does not know all of this install's links: link again, then retry once.
        let ok = false
        try {
          ok = (await d.relinkAll()) && (await request().then(() => true))
        } catch {
          ok = false
        }
        if (!ok) {
          linked.pausedUntil = Date.now() + LINKED_PAUSE
          return false
        }
      }
      return true
    } catch (e) {
      console.warn('[badges] linked poll failed:', statusOf(e) || (e instanceof Error ? e.message : ''))
      return false
    } finally {
      linked.lastAt = Date.now()
    }
  })()
  try {
    linked.lastResult = await linked.running
    return linked.lastResult
  } finally {
    linked.running = null
  }
}

async function batchPoll(d: AccountBadgeDeps, force: boolean): Promise<void> {
  const now = Date.now()
  if (batch.running) return batch.running
  if (!force && now - batch.lastAt < BATCH_MIN_INTERVAL) return
  const accounts = otherSessions(d).filter((s) => {
    const st = accountState(s.userId)
    if (now < st.authFailUntil) return false
    return force || now - st.lastFetchedAt >= BATCH_ACCOUNT_INTERVAL
  })
  if (!accounts.length) return
  batch.lastAt = now
  batch.running = (async () => {
    try {
      // Other accounts' tokens travel in this body: never log it or the error that carries it.
      const reply = await d.batch(accounts.map(({ userId, accessToken }) => ({ userId, accessToken })))
      const at = Date.now()
      for (const [userId, summary] of summariesOf(reply)) if (accounts.some((a) => a.userId === userId)) storePolled(userId, summary, at)
      for (const userId of failedOf(reply)) {
        accountState(userId).authFailUntil = at + AUTH_BACKOFF
        clearAccountBadge(userId)
      }
    } catch (e) {
      console.warn('[badges] batch poll failed:', statusOf(e) || 'network')
    } finally {
      batch.running = null
    }
  })()
  return batch.running
}

function documentHidden(): boolean {
  return typeof document !== 'undefined' && document.hidden === true
}

async function syncPass(force: boolean): Promise<void> {
  const d = deps
  if (!d || !d.isSupported() || !d.activeUserId() || documentHidden()) return
  if (!force && d.isConnected()) return
  if (pass.running) return pass.running
  if (!force && Date.now() - pass.lastAt < DISCONNECTED_SYNC_GAP) return
  pass.lastAt = Date.now()
  pass.running = (async () => {
    try {
      if (!(await linkedPoll(d, force))) await batchPoll(d, force)
    } finally {
      pass.running = null
    }
  })()
  return pass.running
}

function scheduleSync(force = false): void {
  if (pass.debounce) clearTimeout(pass.debounce)
  pass.debounce = null
  if (force) {
    void syncPass(true)
    return
  }
  pass.debounce = setTimeout(() => {
    pass.debounce = null
    void syncPass(false)
  }, SYNC_DEBOUNCE)
}

function startDisconnectedTimer(): void {
  if (pass.timer || !deps?.activeUserId()) return
  pass.timer = setInterval(() => void syncPass(false), DISCONNECTED_POLL_INTERVAL)
}

function stopDisconnectedTimer(): void {
  if (pass.timer) clearInterval(pass.timer)
  pass.timer = null
}

/**
 * Starts the sync once (the application root calls it). Returns without doing anything on hosts
 * without an account list.
 */
export function initAccountBadgesSync(d: AccountBadgeDeps): void {
  if (deps || !d.isSupported()) return
  deps = d
  startView()
  void Promise.resolve(d.ensureLinks()).catch(() => {})
  const stops: (() => void)[] = []
  stops.push(
    d.onRealtime('connection_status', (p) => {
      const connected = (p as { connected?: unknown } | null)?.connected === true
      if (connected) {
        stopDisconnectedTimer()
        scheduleSync(true)
      } else {
        startDisconnectedTimer()
      }
    }),
  )
  stops.push(
    d.onRealtime('linked_badge_updated', (p) => {
      const { userId, badges: summary } = (p ?? {}) as { userId?: unknown; badges?: unknown }
      const id = String(userId ?? '').trim()
      if (!id || id === d.activeUserId()) return
      storePolled(id, summary, Date.now())
      linked.pushAt = Date.now()
      linked.lastResult = true
    }),
  )
  const onVisible = () => {
    if (!documentHidden() && !d.isConnected()) scheduleSync(false)
  }
  document.addEventListener('visibilitychange', onVisible)
  stops.push(() => document.removeEventListener('visibilitychange', onVisible))
  const watchers: WatchStopHandle[] = [
    watch(
      () => d.activeUserId(),
      (id) => {
        if (!id) {
          stopDisconnectedTimer()
          return
        }
        scheduleSync(true)
        if (!d.isConnected()) startDisconnectedTimer()
      },
      { immediate: true },
    ),
    watch(
      () => d.sessions().map((s) => `${s.userId}:${s.accessToken ? 1 : 0}`).join(','),
      () => scheduleSync(true),
    ),
  ]
  stopWatchers = [...stops, ...watchers]
}

let held = false

/** Holds the own-account snapshots from leaving one account until the next one is entered. */
export function holdAccountBadgeSnapshots(hold: boolean): void {
  held = hold
}

/** Writes the active account's own counts (unless a switch is under way). */
export function snapshotCurrentAccountBadge(counts: BadgeCounts): void {
  const id = deps?.activeUserId()
  if (!deps || !id || suppressed > 0 || held) return
  writeAccountBadge(id, counts, 'local')
}

export function refreshOtherAccountBadgesAfterSwitch(): void {
  if (deps) scheduleSync(true)
}

export async function runWithAccountBadgeSyncSuppressed<T>(task: () => Promise<T> | T): Promise<T> {
  suppressed++
  try {
    return await task()
  } finally {
    suppressed--
  }
}

export function useAccountBadges() {
  startView()
  const enabled = computed(() => deps?.isSupported() ?? false)
  const others = computed(() => {
    const d = deps
    if (!d || !enabled.value) return [] as AccountBadge[]
    const active = d.activeUserId()
    const ids = new Set(d.sessions().map((s) => s.userId).filter((id) => id && id !== active))
    return Object.entries(badges.value)
      .filter(([id]) => ids.has(id))
      .map(([, b]) => b)
  })
  const otherAccountsBadgeCounts = computed<BadgeCounts>(() => ({
    unmuted: others.value.reduce((n, b) => n + b.u, 0),
    muted: others.value.reduce((n, b) => n + b.m, 0),
  }))
  const otherAccountsUnreadTotal = computed(() => otherAccountsBadgeCounts.value.unmuted)
  const getBadgeForAccount = (userId: string): BadgeCounts => {
    const b = badges.value[String(userId ?? '').trim()]
    return { unmuted: b?.u ?? 0, muted: b?.m ?? 0 }
  }
  const refreshOtherAccountBadges = () => syncPass(true)
  return { enabled, otherAccountsUnreadTotal, otherAccountsBadgeCounts, getBadgeForAccount, refreshOtherAccountBadges }
}

export function resetAccountBadgesForTests(): void {
  stopWatchers.forEach((s) => s())
  stopWatchers = []
  stopDisconnectedTimer()
  if (pass.debounce) clearTimeout(pass.debounce)
  Object.assign(pass, { lastAt: 0, running: null, debounce: null })
  Object.assign(linked, { lastAt: 0, lastResult: false, pushAt: 0, pausedUntil: 0, running: null })
  Object.assign(batch, { lastAt: 0, running: null })
  perAccount.clear()
  suppressed = 0
  held = false
  deps = null
  refreshView()
}
