import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setLocale } from '@/core/i18n'
import { runPhase } from '@/core/lifecycle'
import { AGENTS, installFakeShell, setUserAgent, type FakeShell } from '@/platform/testSupport'
import { TRAY_SYNC_DEBOUNCE, disposeTrayService, syncTrayFromSession } from './trayService'
import './setup'

let shell: FakeShell
let restoreAgent: () => void

beforeEach(() => {
  vi.useFakeTimers()
  setLocale('zh-CN')
  restoreAgent = setUserAgent(AGENTS.linux)
  shell = installFakeShell({ sync_tray_state: () => null, tray_show_window: () => null })
})
afterEach(() => {
  disposeTrayService()
  shell.uninstall()
  restoreAgent()
  vi.useRealTimers()
})

const mounted = () => runPhase('rootMounted', { inShell: true, mobileAgent: false, restoringSession: true })
const accounts = () => shell.callsOf('sync_tray_state').map((a) => (a.payload as { statusLine: string }).statusLine)

describe('the tray at start', () => {
  it('shows the account the session named before the tray was ready', async () => {
    // The user loaded (and the session chrome asked) while the tray's subscription was pending.
    syncTrayFromSession('Alice', 0)
    await mounted()
    await vi.advanceTimersByTimeAsync(TRAY_SYNC_DEBOUNCE)
    expect(accounts()).toEqual(['Alice'])
  })

  it('shows "not signed in" until a user loads after start, then the name', async () => {
    await mounted()
    await vi.advanceTimersByTimeAsync(TRAY_SYNC_DEBOUNCE)
    syncTrayFromSession('Bob', 2)
    await vi.advanceTimersByTimeAsync(TRAY_SYNC_DEBOUNCE)
    expect(accounts()).toEqual(['未登录', 'Bob · 2 条未读'])
  })
})
