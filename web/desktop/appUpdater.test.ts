import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setLocale } from '@/core/i18n'
import { toast } from '@/core/toast'
import { AGENTS, installFakeShell, setUserAgent, type FakeShell } from '@/platform/testSupport'
import { bytesToBase64 } from '@/platform/shellHttp'

vi.mock('./api', () => ({
  updateAPI: { checkBundle: vi.fn(), checkMobileApp: vi.fn(), absoluteUrl: (u: string) => u },
}))
import { updateAPI } from './api'
import { RESET_AFTER_MS, formatBytes, mobileUpdateTarget, useAppUpdater } from './appUpdater'

const checkMobileApp = vi.mocked(updateAPI.checkMobileApp)
let shell: FakeShell
const cleanups: (() => void)[] = []
const updater = useAppUpdater()
const UPDATE = { rid: 4, currentVersion: '1.1.6', version: '1.2.0', date: '2026-01-02T00:00:00Z', body: 'Fixes' }

beforeEach(() => {
  setLocale('zh-CN')
  updater.resetStatus()
  checkMobileApp.mockReset()
  cleanups.push(setUserAgent(AGENTS.linux))
  shell = installFakeShell({ 'plugin:updater|check': () => UPDATE, 'plugin:process|relaunch': () => null })
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  shell.uninstall()
  while (cleanups.length) cleanups.pop()!()
  vi.useRealTimers()
})

/** Answers download_and_install by playing `events` on the event the page named, then `outcome`. */
function installWith(events: unknown[], outcome: () => unknown = () => null) {
  shell.handle('plugin:updater|download_and_install', async (args) => {
    for (const e of events) shell.emit(String(args.event), e)
    return outcome()
  })
}

describe('desktop check', () => {
  it('stores a found update and reports it', async () => {
    expect(await updater.checkForUpdate()).toBe(true)
    expect(updater.status.value).toBe('available')
    expect(updater.updateInfo.value).toEqual({ version: '1.2.0', body: 'Fixes', date: '2026-01-02T00:00:00Z' })
  })

  it('reports up-to-date for no update and the error text for a failure', async () => {
    shell.handle('plugin:updater|check', () => null)
    expect(await updater.checkForUpdate()).toBe(false)
    expect(updater.status.value).toBe('up-to-date')
    shell.handle('plugin:updater|check', () => {
      throw 'signature verification failed'
    })
    expect(await updater.checkForUpdate()).toBe(false)
    expect([updater.status.value, updater.errorMessage.value]).toEqual(['error', 'signature verification failed'])
  })

  it('joins a running check, and answers false outside a shell', async () => {
    const [a, b] = await Promise.all([updater.checkForUpdate(), updater.checkForUpdate()])
    expect([a, b]).toEqual([true, true])
    expect(shell.callsOf('plugin:updater|check')).toHaveLength(1)
    shell.uninstall()
    expect(await updater.checkForUpdate()).toBe(false)
  })
})

describe('desktop install', () => {
  it('refuses without a checked update', async () => {
    await updater.downloadAndInstall()
    expect([updater.status.value, updater.errorMessage.value]).toEqual(['error', '没有待安装的更新'])
  })

  it('follows the download events, then relaunches', async () => {
    const seen: number[] = []
    installWith([
      { event: 'Started', data: { contentLength: 200 } },
      { event: 'Progress', data: { chunkLength: 50 } },
      { event: 'Progress', data: { chunkLength: 101 } },
      { event: 'Finished' },
    ])
    shell.handle('plugin:process|relaunch', () => {
      seen.push(updater.downloadProgress.value)
      expect(updater.status.value).toBe('installing')
      return null
    })
    await updater.checkForUpdate()
    await updater.downloadAndInstall()
    expect(shell.callsOf('plugin:updater|download_and_install')[0]).toMatchObject({ rid: 4 })
    expect(seen).toEqual([100])
    expect([updater.downloadedBytes.value, updater.totalBytes.value]).toEqual([151, 200])
    expect(shell.listenerCount(String(shell.callsOf('plugin:updater|download_and_install')[0].event))).toBe(0)
  })

  it('counts bytes but keeps the percentage at 0 when progress comes before the start', async () => {
    let during: [number, number] = [-1, -1]
    installWith([{ event: 'Progress', data: { chunkLength: 10 } }], () => {
      during = [updater.downloadProgress.value, updater.downloadedBytes.value]
      throw 'package signature does not verify'
    })
    await updater.checkForUpdate()
    await updater.downloadAndInstall()
    expect(during).toEqual([0, 10])
    expect([updater.status.value, updater.errorMessage.value]).toEqual(['error', 'package signature does not verify'])
    expect(shell.callsOf('plugin:process|relaunch')).toEqual([])
  })

  it('ignores checks and installs while a download runs', async () => {
    let finish!: () => void
    shell.handle('plugin:updater|download_and_install', () => new Promise<null>((r) => (finish = () => r(null))))
    await updater.checkForUpdate()
    const running = updater.downloadAndInstall()
    await vi.waitFor(() => expect(shell.callsOf('plugin:updater|download_and_install')).toHaveLength(1))
    expect(await updater.checkForUpdate()).toBe(false)
    await updater.downloadAndInstall()
    finish()
    await running
    expect(shell.callsOf('plugin:updater|download_and_install')).toHaveLength(1)
    expect(shell.callsOf('plugin:updater|check')).toHaveLength(1)
  })

  it('resets to idle', async () => {
    await updater.checkForUpdate()
    updater.resetStatus()
    expect([updater.status.value, updater.updateInfo.value]).toEqual(['idle', null])
    await updater.downloadAndInstall()
    expect(updater.status.value).toBe('error')
  })
})

describe('mobile updates', () => {
  beforeEach(() => cleanups.push(setUserAgent(AGENTS.android)))

  it('asks the service for the target and reads a forced update', async () => {
    checkMobileApp.mockResolvedValue({ version: '1.3.0', url: 'https://dl.test/a.apk', notes: 'n', pub_date: 'd', force_update: true })
    expect(await updater.checkForUpdate()).toBe(true)
    expect(checkMobileApp).toHaveBeenCalledWith('android', 'aarch64', '1.1.6')
    expect(updater.updateInfo.value).toEqual({ version: '1.3.0', body: 'n', date: 'd', downloadUrl: 'https://dl.test/a.apk', forceUpdate: true })
  })

  it('treats 204 as up to date and other failures as errors', async () => {
    checkMobileApp.mockRejectedValueOnce(Object.assign(new Error('no content'), { status: 204 }))
    expect(await updater.checkForUpdate()).toBe(false)
    expect(updater.status.value).toBe('up-to-date')
    checkMobileApp.mockRejectedValueOnce(new Error('服务器内部错误'))
    await updater.checkForUpdate()
    expect([updater.status.value, updater.errorMessage.value]).toEqual(['error', '服务器内部错误'])
  })

  it('opens the system browser first and resets after 3 s', async () => {
    vi.useFakeTimers()
    const ok = vi.spyOn(toast, 'success').mockImplementation(() => undefined)
    checkMobileApp.mockResolvedValue({ version: '1.3.0', url: 'https://dl.test/a.apk' })
    shell.handle('plugin:opener|open_url', () => null)
    await updater.checkForUpdate()
    await updater.downloadAndInstall()
    expect(ok).toHaveBeenCalledWith('已打开系统浏览器，请在浏览器中完成下载安装')
    expect(updater.status.value).toBe('downloading')
    vi.advanceTimersByTime(RESET_AFTER_MS)
    expect(updater.status.value).toBe('idle')
  })

  it('downloads the package into the cache folder when the browser cannot be opened', async () => {
    vi.spyOn(toast, 'info').mockImplementation(() => undefined)
    checkMobileApp.mockResolvedValue({ version: '1.3.0', url: 'https://dl.test/a.apk' })
    let served = false
    shell.handle('plugin:path|resolve_directory', () => '/cache')
    shell.handle('plugin:http|fetch', () => 1)
    shell.handle('plugin:http|send', () => ({ status: 200, headers: [] }))
    shell.handle('plugin:http|read_body', () => (served ? { data: '', done: true } : ((served = true), { data: bytesToBase64(new Uint8Array(5)), done: false })))
    shell.handle('plugin:fs|write_file', () => null)
    shell.handle('plugin:opener|open_path', () => null)
    await updater.checkForUpdate()
    await updater.downloadAndInstall()
    expect(shell.callsOf('plugin:opener|open_path')).toEqual([{ path: '/cache/velnor-update-1.3.0.apk' }])
    expect([updater.status.value, updater.downloadProgress.value, updater.totalBytes.value]).toEqual(['installing', 100, 5])
  })

  it('ends with the address on the clipboard when nothing else works', async () => {
    const err = vi.spyOn(toast, 'error').mockImplementation(() => undefined)
    vi.spyOn(toast, 'info').mockImplementation(() => undefined)
    vi.spyOn(window, 'open').mockReturnValue(null)
    checkMobileApp.mockResolvedValue({ version: '1.3.0', url: 'https://dl.test/a.apk' })
    shell.handle('plugin:clipboard|write_text', () => null)
    await updater.checkForUpdate()
    await updater.downloadAndInstall()
    expect(shell.callsOf('plugin:clipboard|write_text')).toEqual([{ text: 'https://dl.test/a.apk' }])
    expect(err).toHaveBeenCalledWith('自动更新失败，下载地址已复制到剪贴板，请在浏览器中打开')
    expect([updater.status.value, updater.errorMessage.value]).toEqual(['error', '自动更新失败，请在浏览器中打开下载：https://dl.test/a.apk'])
  })

  it.each([
    [AGENTS.android, 'android-aarch64'],
    [AGENTS.iphone, 'ios-aarch64'],
    [AGENTS.ipad, 'ios-aarch64'],
    [AGENTS.linux, null],
  ])('update target of %s is %s', (ua, target) => expect(mobileUpdateTarget(ua)).toBe(target))
})

it.each([
  [0, '0 B'],
  [1023, '1023 B'],
  [1536, '1.5 KB'],
  [1_048_576, '1 MB'],
  [5 * 1024 ** 3, '5 GB'],
  [5 * 1024 ** 4, '5120 GB'],
])('formatBytes(%i) is %s', (n, text) => expect(formatBytes(n)).toBe(text))
