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

import './setup'
import { runPhaseNow } from '@/core/lifecycle'
import { setLocale } from '@/core/i18n'
import { useUserStore } from '@/account'
import { disposeTrayService, initTrayService } from '@/desktop'
import { resetAppIconBadgeForTests } from '@/platform/appIconBadge'
import { AGENTS, installFakeShell, setUserAgent, type FakeShell } from '@/platform/testSupport'
import { useBadgeSummaryStore } from './badgeSummaryStore'

let shell: FakeShell
let restoreUa: () => void
const scope = effectScope()

beforeEach(() => {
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
  await vi.advanceTimersByTimeAsync(300)
  expect(document.title).toBe('(3条新消息)Alice · Orvane')
  expect(shell.callsOf('sync_tray_state').at(-1)).toEqual({
    payload: { tooltip: 'Orvane · Alice · 4 条未读', statusLine: 'Alice · 4 条未读', showLabel: '显示窗口', quitLabel: '退出', unreadTotal: 4 },
  })

  frames.get('badge_updated')?.({ badges: { conversations: { totalUnread: 0, totalUnreadUnmuted: 0 } } })
  await nextTick()
  await vi.advanceTimersByTimeAsync(300)
  expect(document.title).toBe('Alice · Orvane')
  expect(shell.callsOf('sync_tray_state').at(-1)?.payload).toMatchObject({ tooltip: 'Orvane · Alice · 1 条未读', unreadTotal: 1 })
})
