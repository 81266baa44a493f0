import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { appEvents } from '@/core/events'
import { AGENTS, installFakeShell, setUserAgent, type FakeShell } from '@/platform/testSupport'

vi.mock('./bundleUpdater', async (orig) => ({
  ...(await orig<typeof import('./bundleUpdater')>()),
  updateBundle: vi.fn(),
}))
vi.mock('./api', () => ({ updateAPI: { checkMobileApp: vi.fn() } }))
import { updateBundle } from './bundleUpdater'
import { updateAPI } from './api'
import { resetStatus } from './appUpdater'
import { STARTUP_CHECK_DELAY, runStartupUpdateChecks, scheduleStartupUpdateChecks } from './startupChecks'

let shell: FakeShell
const cleanups: (() => void)[] = []
const BUNDLE = { version: '2.0.1', url: '/b.zip', checksum: 'ab'.repeat(32), fileSize: 0, notes: '' }
const bundleUpdated = vi.fn()
const appUpdate = vi.fn()

beforeEach(() => {
  resetStatus()
  bundleUpdated.mockReset()
  appUpdate.mockReset()
  cleanups.push(appEvents.on('bundleUpdated', bundleUpdated), appEvents.on('appUpdateAvailable', appUpdate))
  vi.mocked(updateBundle).mockReset().mockResolvedValue(null)
  cleanups.push(setUserAgent(AGENTS.linux))
  shell = installFakeShell({ 'plugin:updater|check': () => null })
})
afterEach(() => {
  shell.uninstall()
  while (cleanups.length) cleanups.pop()!()
  vi.useRealTimers()
})

describe('start-up update checks', () => {
  it('activates a new bundle and announces it', async () => {
    vi.mocked(updateBundle).mockResolvedValue(BUNDLE.version)
    await runStartupUpdateChecks()
    expect(updateBundle).toHaveBeenCalledTimes(1)
    expect(bundleUpdated).toHaveBeenCalledWith({ version: '2.0.1' })
    expect(appUpdate).not.toHaveBeenCalled()
  })

  it('keeps a failed bundle update from the user and still checks the application', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    vi.mocked(updateBundle).mockRejectedValue(new Error('下载失败: HTTP 404'))
    shell.handle('plugin:updater|check', () => ({ rid: 1, version: '1.2.0', body: 'notes' }))
    await runStartupUpdateChecks()
    expect(warn).toHaveBeenCalledWith('[App] bundle 静默更新失败:', expect.any(Error))
    expect(bundleUpdated).not.toHaveBeenCalled()
    expect(appUpdate).toHaveBeenCalledWith({ info: { version: '1.2.0', body: 'notes', downloadUrl: undefined, forceUpdate: false }, install: expect.any(Function) })
  })

  it('marks a required mobile release for the overlay', async () => {
    cleanups.push(setUserAgent(AGENTS.android))
    vi.mocked(updateAPI.checkMobileApp).mockResolvedValue({ version: '1.3.0', url: 'https://dl.test/a.apk', force_update: true })
    await runStartupUpdateChecks()
    expect(appUpdate.mock.calls[0][0].info).toMatchObject({ version: '1.3.0', downloadUrl: 'https://dl.test/a.apk', forceUpdate: true })
  })

  it('runs once, three seconds after scheduling, and never outside a shell', async () => {
    vi.useFakeTimers()
    scheduleStartupUpdateChecks()
    await vi.advanceTimersByTimeAsync(STARTUP_CHECK_DELAY - 1)
    expect(updateBundle).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(updateBundle).toHaveBeenCalledTimes(1)
    shell.uninstall()
    await runStartupUpdateChecks()
    expect(updateBundle).toHaveBeenCalledTimes(1)
  })
})
