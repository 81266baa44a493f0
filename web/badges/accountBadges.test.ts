import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick, ref } from 'vue'
import {
  ACCOUNT_BADGES_EVENT,
  ACCOUNT_BADGES_KEY,
  AUTH_BACKOFF,
  DISCONNECTED_POLL_INTERVAL,
  LINKED_PAUSE,
  initAccountBadgesSync,
  readAccountBadges,
  refreshOtherAccountBadgesAfterSwitch,
  resetAccountBadgesForTests,
  runWithAccountBadgeSyncSuppressed,
  snapshotCurrentAccountBadge,
  useAccountBadges,
  writeAccountBadge,
  type AccountBadgeDeps,
  type LinkedSession,
} from './accountBadges'

const SUMMARY_B = { conversations: { totalUnread: 3, totalUnreadUnmuted: 3 }, contacts: { pendingFriendRequests: 2 } }

function setup(over: Partial<AccountBadgeDeps> = {}) {
  const active = ref('a')
  const sessions = ref<LinkedSession[]>([
    { userId: 'a', accessToken: 'tok-a' },
    { userId: 'b', accessToken: 'tok-b' },
    { userId: 'c', accessToken: 'tok-c' },
  ])
  const connected = ref(false)
  const handlers = new Map<string, (p: unknown) => void>()
  const deps: AccountBadgeDeps = {
    isSupported: () => true,
    activeUserId: () => active.value,
    sessions: () => sessions.value,
    installId: () => 'install-1',
    ensureLinks: vi.fn(async () => true),
    waitLinksSynced: vi.fn(async () => undefined),
    relinkAll: vi.fn(async () => true),
    isConnected: () => connected.value,
    onRealtime: (event, handler) => {
      handlers.set(event, handler)
      return () => handlers.delete(event)
    },
    linked: vi.fn(async () => ({ data: { summaries: { a: SUMMARY_B, b: SUMMARY_B } } })),
    batch: vi.fn(async () => ({ data: { summaries: {}, failed: [] } })),
    ...over,
  }
  initAccountBadgesSync(deps)
  return { deps, active, sessions, connected, push: (e: string, p: unknown) => handlers.get(e)?.(p) }
}

beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => false })
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => {
  resetAccountBadgesForTests()
  vi.useRealTimers()
})

describe('stored account badges', () => {
  it('reads the older forms and drops empty entries', () => {
    localStorage.setItem(ACCOUNT_BADGES_KEY, JSON.stringify({ x: 3, y: '2', z: 0, w: { c: 4, updatedAt: 10 }, v: { u: 0, m: 0, t: 0 }, q: { count: 1, m: 2, t: 5, s: 'local' } }))
    expect(readAccountBadges()).toEqual({ x: { u: 3, m: 0, t: 0 }, y: { u: 2, m: 0, t: 0 }, w: { u: 4, m: 0, t: 10 }, q: { u: 1, m: 2, t: 5, s: 'local' } })
    localStorage.setItem(ACCOUNT_BADGES_KEY, '{broken')
    expect(readAccountBadges()).toEqual({})
  })

  it("lets a window's own entry win over polls for 20 s", () => {
    const changes = vi.fn()
    window.addEventListener(ACCOUNT_BADGES_EVENT, changes)
    writeAccountBadge(' b ', { unmuted: 2, muted: 0 }, 'local', 1_000)
    expect(writeAccountBadge('b', { unmuted: 9, muted: 0 }, 'poll', 11_000)).toBe(false)
    expect(readAccountBadges().b.u).toBe(2)
    expect(writeAccountBadge('b', { unmuted: 9, muted: 0 }, 'poll', 26_000)).toBe(true)
    expect(readAccountBadges().b).toEqual({ u: 9, m: 0, t: 26_000, s: 'poll' })
    writeAccountBadge('b', { unmuted: 0, muted: 0 }, 'poll', 27_000)
    expect(readAccountBadges()).toEqual({})
    expect(changes).toHaveBeenCalledTimes(3)
    window.removeEventListener(ACCOUNT_BADGES_EVENT, changes)
  })
})

describe('polling other accounts', () => {
  it('polls the linked summaries for a new user and shows the other accounts in the totals', async () => {
    const { deps } = setup()
    await vi.advanceTimersByTimeAsync(0)
    expect(deps.linked).toHaveBeenCalledWith('install-1')
    const view = useAccountBadges()
    expect(view.otherAccountsUnreadTotal.value).toBe(5)
    expect(view.getBadgeForAccount('b')).toEqual({ unmuted: 5, muted: 0 })
    // The active account's own summary in the reply is not written as a poll.
    expect(readAccountBadges().a).toBeUndefined()
    expect(deps.batch).not.toHaveBeenCalled()
  })

  it('links again on 403 and retries once; when that fails it pauses linked polls for 5 minutes', async () => {
    const forbidden = Object.assign(new Error('Request failed with status code 403'), { status: 403 })
    const linked = vi.fn().mockRejectedValueOnce(forbidden).mockResolvedValue({ data: { summaries: { b: SUMMARY_B } } })
    const { deps } = setup({ linked })
    await vi.advanceTimersByTimeAsync(0)
    expect(deps.relinkAll).toHaveBeenCalledTimes(1)
    expect(linked).toHaveBeenCalledTimes(2)
    expect(readAccountBadges().b.u).toBe(5)

    linked.mockRejectedValue(forbidden)
    vi.mocked(deps.relinkAll).mockResolvedValue(false)
    refreshOtherAccountBadgesAfterSwitch()
    await vi.advanceTimersByTimeAsync(0)
    expect(deps.batch).toHaveBeenCalledTimes(1)
    const calls = linked.mock.calls.length
    refreshOtherAccountBadgesAfterSwitch()
    await vi.advanceTimersByTimeAsync(LINKED_PAUSE - 1_000)
    expect(linked).toHaveBeenCalledTimes(calls)
  })

  it('falls back to a batch with the tokens, backs off failed accounts, and logs no token', async () => {
    const batch = vi.fn(async () => ({ data: { summaries: { b: SUMMARY_B }, failed: [{ userId: 'c', code: 'TOKEN_EXPIRED' }] } }))
    localStorage.setItem(ACCOUNT_BADGES_KEY, JSON.stringify({ c: { u: 4, m: 0, t: 1, s: 'poll' } }))
    const { deps } = setup({ linked: vi.fn().mockRejectedValue(new Error('Network Error')), batch })
    await vi.advanceTimersByTimeAsync(0)
    expect(batch).toHaveBeenCalledWith([
      { userId: 'b', accessToken: 'tok-b' },
      { userId: 'c', accessToken: 'tok-c' },
    ])
    expect(readAccountBadges()).toEqual({ b: expect.objectContaining({ u: 5, s: 'poll' }) })
    refreshOtherAccountBadgesAfterSwitch()
    await vi.advanceTimersByTimeAsync(0)
    expect((batch.mock.calls as unknown[][])[1][0]).toEqual([{ userId: 'b', accessToken: 'tok-b' }])
    await vi.advanceTimersByTimeAsync(AUTH_BACKOFF)
    refreshOtherAccountBadgesAfterSwitch()
    await vi.advanceTimersByTimeAsync(0)
    expect((batch.mock.calls as unknown[][])[2][0]).toHaveLength(2)
    const logged = JSON.stringify(vi.mocked(console.warn).mock.calls)
    expect(logged).not.toContain('tok-')
    expect(deps.linked).toHaveBeenCalled()
  })

  it('sends nothing unforced while connected, takes pushes, and polls every 90 s while down', async () => {
    const { deps, connected, push } = setup()
    await vi.advanceTimersByTimeAsync(0)
    expect(deps.linked).toHaveBeenCalledTimes(1)
    connected.value = true
    push('connection_status', { connected: true })
    await vi.advanceTimersByTimeAsync(0)
    expect(deps.linked).toHaveBeenCalledTimes(2)
    await vi.advanceTimersByTimeAsync(DISCONNECTED_POLL_INTERVAL * 2)
    document.dispatchEvent(new Event('visibilitychange'))
    await vi.advanceTimersByTimeAsync(5_000)
    expect(deps.linked).toHaveBeenCalledTimes(2)
    push('linked_badge_updated', { userId: 'c', badges: { conversations: { totalUnread: 1, totalUnreadUnmuted: 1 } } })
    expect(readAccountBadges().c.u).toBe(1)

    connected.value = false
    push('connection_status', { connected: false })
    await vi.advanceTimersByTimeAsync(DISCONNECTED_POLL_INTERVAL)
    // A push arrived within 2 minutes: the linked poll keeps its last result without a request.
    expect(deps.linked).toHaveBeenCalledTimes(2)
    await vi.advanceTimersByTimeAsync(DISCONNECTED_POLL_INTERVAL)
    expect(deps.linked).toHaveBeenCalledTimes(3)
  })

  it('skips passes while the page is hidden', async () => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true })
    const { deps } = setup()
    await vi.advanceTimersByTimeAsync(DISCONNECTED_POLL_INTERVAL)
    expect(deps.linked).not.toHaveBeenCalled()
  })
})

describe('own account snapshot', () => {
  it('writes the active account as a local entry, except while a switch runs', async () => {
    const { active } = setup()
    snapshotCurrentAccountBadge({ unmuted: 2, muted: 1 })
    expect(readAccountBadges().a).toMatchObject({ u: 2, m: 1, s: 'local' })
    await runWithAccountBadgeSyncSuppressed(async () => {
      active.value = 'b'
      snapshotCurrentAccountBadge({ unmuted: 7, muted: 0 })
    })
    await nextTick()
    expect(readAccountBadges().b?.s).not.toBe('local')
  })
})
