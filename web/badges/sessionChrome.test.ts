import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { setLocale } from '@/core/i18n'
import { disposeTrayService, initTrayService } from '@/desktop'
import { AGENTS, installFakeShell, setUserAgent, type FakeShell } from '@/platform/testSupport'
import { resetAppIconBadgeForTests } from '@/platform/appIconBadge'
import { registerSessionBadgeGetter, syncSessionChrome } from './sessionChrome'

let shell: FakeShell
let restoreUa: () => void
beforeEach(() => {
  vi.useFakeTimers()
  setLocale('zh-CN')
  resetAppIconBadgeForTests()
  restoreUa = setUserAgent(AGENTS.linux)
  shell = installFakeShell({ sync_tray_state: () => null, 'plugin:window|set_badge_count': () => null })
})
afterEach(() => {
  disposeTrayService()
  shell.uninstall()
  restoreUa()
  vi.useRealTimers()
})

it('puts the account and its counts on the window title, the tray and the badge', async () => {
  await initTrayService()
  registerSessionBadgeGetter(
    () => 5,
    () => 3,
  )
  syncSessionChrome('  Alice ')
  await vi.advanceTimersByTimeAsync(300)
  expect(document.title).toBe('(3条新消息)Alice · Orvane')
  expect(shell.callsOf('plugin:window|set_badge_count')).toEqual([{ count: 3 }])
  expect(shell.callsOf('sync_tray_state')).toEqual([
    { payload: { tooltip: 'Orvane · Alice · 5 条未读', statusLine: 'Alice · 5 条未读', showLabel: '显示窗口', quitLabel: '退出', unreadTotal: 5 } },
  ])
})
