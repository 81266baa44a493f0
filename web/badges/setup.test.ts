import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { effectScope, nextTick } from 'vue'

const frames = vi.hoisted(() => new Map<string, (p: unknown) => void>())
vi.mock('@/realtime', () => ({
  wsClient: {
    isConnected: true,
    on: (e: string, h: (p: unknown) => void) => frames.set(e, h),
    off: (e: string) => frames.delete(e),
  },
}))
vi.mock('./api', () => ({ badgeSummaryAPI: { getSummary: vi.fn(), getLinkedSummaries: vi.fn(), getSummaryBatch: vi.fn() } }))
vi.mock('./accountBadges', async (importOriginal) => {
  const real = await importOriginal<typeof import('./accountBadges')>()
  return { ...real, snapshotCurrentAccountBadge: vi.fn(real.snapshotCurrentAccountBadge) }
})

import './setup'
import { runPhaseNow } from '@/core/lifecycle'
import { setLocale } from '@/core/i18n'
import { useUserStore } from '@/account'
import { disposeTrayService, initTrayService } from '@/desktop'
import { resetAppIconBadgeForTests } from '@/platform/appIconBadge'
import { AGENTS, installFakeShell, setUserAgent, type FakeShell } from '@/platform/testSupport'
import { notificationManager } from '@/platform/notifications'
import { snapshotCurrentAccountBadge } from './accountBadges'
import { useBadgeSummaryStore } from './badgeSummaryStore'

// The title and stored badge wait for a frame (at most 100 ms without one); the tray then
// waits out its own debounce.
const CHROME_SETTLED_MS = 100 + 300

let shell: FakeShell
let restoreUa: () => void
let scope = effectScope()

beforeEach(() => {
  scope = effectScope()
  vi.useFakeTimers()
  setActivePinia(createPinia())
  setLocale('zh-CN')
  resetAppIconBadgeForTests()
  restoreUa = setUserAgent(AGENTS.linux)
  shell = installFakeShell({ sync_tray_state: () => null, 'plugin:window|set_badge_count': () => null })
})
afterEach(() => {
  scope.stop()
  disposeTrayService()
  shell.uninstall()
  restoreUa()
  vi.useRealTimers()
})

it('keeps the title and the tray on the signed-in account and its unread counts', async () => {
  await initTrayService()
  scope.run(() => runPhaseNow('rootSetup', undefined))
  useUserStore().setUser({ id: 'u1', username: 'alice', nickname: 'Alice' })
  useBadgeSummaryStore().patch({ conversations: { totalUnread: 3, totalUnreadUnmuted: 3 }, contacts: { pendingFriendRequests: 1 } })
  await nextTick()
  await vi.advanceTimersByTimeAsync(CHROME_SETTLED_MS)
  expect(document.title).toBe('(3条新消息)Alice · Orvane')
  expect(shell.callsOf('sync_tray_state').at(-1)).toEqual({
    payload: { tooltip: 'Orvane · Alice · 4 条未读', statusLine: 'Alice · 4 条未读', showLabel: '显示窗口', quitLabel: '退出', unreadTotal: 4 },
  })

  frames.get('badge_updated')?.({ badges: { conversations: { totalUnread: 0, totalUnreadUnmuted: 0 } } })
  await nextTick()
  await vi.advanceTimersByTimeAsync(CHROME_SETTLED_MS)
  expect(document.title).toBe('Alice · Orvane')
  expect(shell.callsOf('sync_tray_state').at(-1)?.payload).toMatchObject({ tooltip: 'Orvane · Alice · 1 条未读', unreadTotal: 1 })
})

it('writes the title, tray and stored badge once for a burst of count changes, with the last counts', async () => {
  await initTrayService()
  scope.run(() => runPhaseNow('rootSetup', undefined))
  useUserStore().setUser({ id: 'u1', username: 'alice', nickname: 'Alice' })
  await vi.advanceTimersByTimeAsync(CHROME_SETTLED_MS)
  const title = vi.spyOn(notificationManager, 'updateTitleBadge')
  const snapshot = vi.mocked(snapshotCurrentAccountBadge)
  snapshot.mockClear()
  const trayBefore = shell.callsOf('sync_tray_state').length
  const store = useBadgeSummaryStore()
  // As a backlog does: every message its own task, the counts moved and the watchers run each time.
  for (let n = 1; n <= 500; n++) {
    store.patch({ conversations: { totalUnread: n, totalUnreadUnmuted: n } })
    await nextTick()
  }
  expect(title).not.toHaveBeenCalled()
  await vi.advanceTimersByTimeAsync(CHROME_SETTLED_MS)
  expect(title.mock.calls).toEqual([[500]])
  expect(snapshot.mock.calls).toEqual([[{ unmuted: 500, muted: 0 }]])
  expect(document.title).toBe('(500条新消息)Alice · Orvane')
  expect(shell.callsOf('sync_tray_state').slice(trayBefore).map((c) => (c as { payload: { unreadTotal: number } }).payload.unreadTotal)).toEqual([500])

  // A single change later is written as before, once.
  store.patch({ conversations: { totalUnread: 501, totalUnreadUnmuted: 501 } })
  await nextTick()
  await vi.advanceTimersByTimeAsync(CHROME_SETTLED_MS)
  expect(title.mock.calls).toEqual([[500], [501]])
  expect(snapshot).toHaveBeenCalledTimes(2)
  title.mockRestore()
})

it('applies the badge events of the realtime road to the summary, never below 0', async () => {
  const store = useBadgeSummaryStore()
  store.patch({ moments: { unreadLikesAndComments: 1 }, groups: { pendingJoinRequests: 2, byGroupId: { G1: 1, G2: 3 } } })
  const { appEvents } = await import('@/core/events')
  await appEvents.emit('badges:adjust', { section: 'moments', field: 'unreadLikesAndComments', delta: 1 })
  await appEvents.emit('badges:adjust', { section: 'contacts', field: 'pendingFriendRequests', delta: -1 })
  await appEvents.emit('badges:adjust', { section: 'groups', field: 'byGroupId', delta: -1, groupId: 'G1' })
  await appEvents.emit('badges:adjust', { section: 'groups', field: 'byGroupId', delta: -1, groupId: 'G2' })
  await appEvents.emit('badges:adjust', { section: 'nothing', field: 'x', delta: 1 })
  await appEvents.emit('badges:adjust', { section: 'groups', field: 'lastActiveAt', delta: 1 })
  expect(store.summary.moments.unreadLikesAndComments).toBe(2)
  expect(store.summary.contacts.pendingFriendRequests).toBe(0)
  expect(store.summary.groups).toMatchObject({ pendingJoinRequests: 2, byGroupId: { G2: 2 }, lastActiveAt: null })
  expect(store.summary).not.toHaveProperty('nothing')

  await appEvents.emit('badges:conversationTotals', { totalUnread: 5, totalUnreadUnmuted: 4 })
  await appEvents.emit('badges:patch', { system: { unreadSystemNotifications: '2' }, bogus: { a: 1 } })
  expect(store.summary.conversations).toEqual({ totalUnread: 5, totalUnreadUnmuted: 4 })
  expect(store.summary.system.unreadSystemNotifications).toBe(2)
  expect(store.summary).not.toHaveProperty('bogus')
})

it('fetches the summary when the realtime road asks, within the floors', async () => {
  const { badgeSummaryAPI } = await import('./api')
  const getSummary = vi.mocked(badgeSummaryAPI.getSummary)
  getSummary.mockReset()
  getSummary.mockResolvedValue({ data: { conversations: { totalUnread: 1, totalUnreadUnmuted: 1 } } } as never)
  const { appEvents } = await import('@/core/events')
  await appEvents.emit('badges:refresh', { force: true })
  await appEvents.emit('badges:refresh', { force: true })
  expect(getSummary).toHaveBeenCalledTimes(1)
  await vi.advanceTimersByTimeAsync(4_000)
  await appEvents.emit('badges:refresh', { force: true, minIntervalMs: 0 })
  expect(getSummary).toHaveBeenCalledTimes(2)
})
