import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setLocale } from '@/core/i18n'
import { AGENTS, installFakeShell, setUserAgent, type FakeShell } from '@/platform/testSupport'
import { TRAY_SYNC_DEBOUNCE, disposeTrayService, initTrayService, isTrayServiceReady, syncTrayFromSession } from './trayService'

let shell: FakeShell
const cleanups: (() => void)[] = []

beforeEach(() => {
  vi.useFakeTimers()
  setLocale('zh-CN')
  cleanups.push(setUserAgent(AGENTS.linux))
  shell = installFakeShell({ sync_tray_state: () => null, tray_show_window: () => null })
})
afterEach(() => {
  disposeTrayService()
  shell.uninstall()
  while (cleanups.length) cleanups.pop()!()
  vi.useRealTimers()
})

const syncs = () => shell.callsOf('sync_tray_state').map((a) => a.payload)

describe('tray sync', () => {
  it('sends one sync for three calls within 300 ms, with the last arguments, and none for an identical fourth', async () => {
    await initTrayService()
    syncTrayFromSession('Alice', 1)
    await vi.advanceTimersByTimeAsync(100)
    syncTrayFromSession('Alice', 2)
    await vi.advanceTimersByTimeAsync(100)
    syncTrayFromSession(' Alice ', 3)
    await vi.advanceTimersByTimeAsync(TRAY_SYNC_DEBOUNCE - 1)
    expect(syncs()).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(syncs()).toEqual([
      { tooltip: 'Orvane · Alice · 3 条未读', statusLine: 'Alice · 3 条未读', showLabel: '显示窗口', quitLabel: '退出', unreadTotal: 3 },
    ])
    syncTrayFromSession('Alice', 3)
    await vi.advanceTimersByTimeAsync(1000)
    expect(syncs()).toHaveLength(1)
  })

  it.each([
    ['zh-CN', '', 0, { tooltip: 'Orvane · 未登录', statusLine: '未登录', showLabel: '显示窗口', quitLabel: '退出', unreadTotal: 0 }],
    ['zh-CN', 'Bob', 0, { tooltip: 'Orvane · Bob', statusLine: 'Bob', showLabel: '显示窗口', quitLabel: '退出', unreadTotal: 0 }],
    ['en-US', '   ', 5, { tooltip: 'Orvane · Not signed in · 5 unread', statusLine: 'Not signed in · 5 unread', showLabel: 'Show Window', quitLabel: 'Quit', unreadTotal: 5 }],
    ['en-US', 'Bob', 0, { tooltip: 'Orvane · Bob', statusLine: 'Bob', showLabel: 'Show Window', quitLabel: 'Quit', unreadTotal: 0 }],
  ] as const)('in %s, account %j with %i unread', async (locale, name, count, payload) => {
    setLocale(locale)
    await initTrayService()
    syncTrayFromSession(name, count)
    await vi.advanceTimersByTimeAsync(TRAY_SYNC_DEBOUNCE)
    expect(syncs()).toEqual([payload])
  })

  it('syncs again when only the language changes, and clamps odd counts', async () => {
    await initTrayService()
    syncTrayFromSession('Alice', -2)
    await vi.advanceTimersByTimeAsync(TRAY_SYNC_DEBOUNCE)
    setLocale('en-US')
    syncTrayFromSession('Alice', 0)
    await vi.advanceTimersByTimeAsync(TRAY_SYNC_DEBOUNCE)
    syncTrayFromSession('Alice', 2.9)
    await vi.advanceTimersByTimeAsync(TRAY_SYNC_DEBOUNCE)
    expect(syncs().map((p) => [(p as { showLabel: string }).showLabel, (p as { unreadTotal: number }).unreadTotal])).toEqual([
      ['显示窗口', 0],
      ['Show Window', 0],
      ['Show Window', 2],
    ])
  })

  it('logs a failed sync and does not resend the same state', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    shell.handle('sync_tray_state', () => {
      throw 'tray not found'
    })
    await initTrayService()
    syncTrayFromSession('Alice', 1)
    await vi.advanceTimersByTimeAsync(TRAY_SYNC_DEBOUNCE)
    syncTrayFromSession('Alice', 1)
    await vi.advanceTimersByTimeAsync(TRAY_SYNC_DEBOUNCE)
    expect(shell.callsOf('sync_tray_state')).toHaveLength(1)
    expect(warn).toHaveBeenCalledWith('[TrayService] sync failed:', 'tray not found')
  })

  it('does nothing before initialisation, after disposal, or outside a desktop shell', async () => {
    syncTrayFromSession('Alice', 1)
    await vi.advanceTimersByTimeAsync(TRAY_SYNC_DEBOUNCE)
    await initTrayService()
    syncTrayFromSession('Alice', 2)
    disposeTrayService()
    await vi.advanceTimersByTimeAsync(TRAY_SYNC_DEBOUNCE)
    expect(syncs()).toEqual([])
    shell.uninstall()
    await initTrayService()
    expect(isTrayServiceReady()).toBe(false)
    shell = installFakeShell()
    cleanups.push(setUserAgent(AGENTS.android))
    await initTrayService()
    expect(isTrayServiceReady()).toBe(false)
  })
})

describe('tray actions', () => {
  it('subscribes once, shows the window on "show" and ignores other payloads', async () => {
    await Promise.all([initTrayService(), initTrayService()])
    expect(shell.listenerCount('tray-action')).toBe(1)
    shell.emit('tray-action', 'hide')
    shell.emit('tray-action', 'show')
    await vi.advanceTimersByTimeAsync(0)
    expect(shell.callsOf('tray_show_window')).toEqual([{ windowLabel: 'main' }])
    disposeTrayService()
    await vi.advanceTimersByTimeAsync(0)
    expect(shell.listenerCount('tray-action')).toBe(0)
  })

  it('falls back to the window operations when the shell command fails', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    shell.handle('tray_show_window', () => {
      throw 'no window'
    })
    await initTrayService()
    shell.emit('tray-action', 'show')
    await vi.advanceTimersByTimeAsync(0)
    expect(shell.calls.map((c) => c.cmd).filter((c) => c.startsWith('plugin:window|'))).toEqual([
      'plugin:window|show',
      'plugin:window|unminimize',
      'plugin:window|set_focus',
    ])
  })

  it('passes a refused subscription to the caller', async () => {
    shell.bridge.listen = () => Promise.reject('not allowed')
    await expect(initTrayService()).rejects.toBe('not allowed')
    expect(isTrayServiceReady()).toBe(false)
  })
})
