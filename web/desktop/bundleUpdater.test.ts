import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { AGENTS, installFakeShell, setUserAgent, type FakeShell } from '@/platform/testSupport'
import { base64ToBytes, bytesToBase64 } from '@/platform/shellHttp'

vi.mock('./api', () => ({
  updateAPI: {
    checkBundle: vi.fn(),
    checkMobileApp: vi.fn(),
    absoluteUrl: (u: string) => (u.startsWith('/') ? `http://svc.test${u}` : u),
  },
}))
import { updateAPI } from './api'
import { bundlePlatform, checkBundleUpdate, downloadAndActivate, updateBundle, type BundleUpdateInfo } from './bundleUpdater'

const checkBundle = vi.mocked(updateAPI.checkBundle)
const SUM = 'ab'.repeat(32)
let shell: FakeShell
const cleanups: (() => void)[] = []

function serve(status: number, pieces: string[]) {
  let i = 0
  shell.handle('plugin:http|fetch', () => 11)
  shell.handle('plugin:http|send', () => ({ status, headers: [['content-length', String(pieces.join('').length)]], rid: 12 }))
  shell.handle('plugin:http|read_body', () =>
    i < pieces.length ? { data: bytesToBase64(new TextEncoder().encode(pieces[i++])), done: false } : { data: '', done: true },
  )
  shell.handle('plugin:http|cancel_body', () => null)
}

beforeEach(() => {
  cleanups.push(setUserAgent(AGENTS.linux))
  checkBundle.mockReset()
  shell = installFakeShell({
    get_bundle_info: () => null,
    get_bundle_cache_dir: () => '/home/u/.cache/com.velnor.client/hot-bundle/',
    'plugin:fs|write_file': () => null,
    activate_bundle: (a) => `Bundle ${a.version} 已激活`,
  })
  vi.spyOn(console, 'info').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => {
  shell.uninstall()
  while (cleanups.length) cleanups.pop()!()
})

const info = (over: Partial<BundleUpdateInfo> = {}): BundleUpdateInfo => ({
  version: '2.0.1',
  url: '/api/v1/bundle-update/files/2.0.1.zip',
  checksum: SUM,
  fileSize: 0,
  notes: '',
  ...over,
})

describe('checkBundleUpdate', () => {
  it('asks with 0.0.0 and the platform when no bundle is active, and fills the defaults', async () => {
    checkBundle.mockResolvedValue({ version: '2.0.1', url: '/x.zip', checksum: SUM })
    expect(await checkBundleUpdate()).toEqual({ version: '2.0.1', url: '/x.zip', checksum: SUM, fileSize: 0, notes: '' })
    expect(checkBundle).toHaveBeenCalledWith('0.0.0', { nativeVersion: '1.1.6', platform: 'linux' })
  })

  it('asks with the active version, and with 0.0.0 when the shell fails to answer', async () => {
    checkBundle.mockResolvedValue(null)
    shell.handle('get_bundle_info', () => '1.9.0')
    await checkBundleUpdate()
    shell.handle('get_bundle_info', () => {
      throw 'broken'
    })
    await checkBundleUpdate()
    expect(checkBundle.mock.calls.map((c) => c[0])).toEqual(['1.9.0', '0.0.0'])
  })

  it.each([
    ['no url', { version: '2.0.0', checksum: SUM }],
    ['no version', { url: '/x.zip', checksum: SUM }],
    ['a path in the version', { version: '../../evil', url: '/x.zip', checksum: SUM }],
    ['two dots in the version', { version: '1..2', url: '/x.zip', checksum: SUM }],
    ['a space in the version', { version: '1.0 beta', url: '/x.zip', checksum: SUM }],
    ['a version of 65 characters', { version: '1'.repeat(65), url: '/x.zip', checksum: SUM }],
    ['no checksum', { version: '2.0.0', url: '/x.zip' }],
    ['a short checksum', { version: '2.0.0', url: '/x.zip', checksum: 'abc' }],
    ['a checksum that is not hex', { version: '2.0.0', url: '/x.zip', checksum: 'zz'.repeat(32) }],
  ])('gives no update for a reply with %s', async (_name, reply) => {
    checkBundle.mockResolvedValue(reply)
    expect(await checkBundleUpdate()).toBeNull()
  })

  it('accepts versions with build marks and upper-case checksums', async () => {
    checkBundle.mockResolvedValue({ version: '2.0.1+build-7', url: '/x.zip', checksum: SUM.toUpperCase(), fileSize: '42' })
    expect(await checkBundleUpdate()).toMatchObject({ version: '2.0.1+build-7', fileSize: 42 })
  })

  it('is null outside a shell without asking the service', async () => {
    shell.uninstall()
    expect(await checkBundleUpdate()).toBeNull()
    expect(checkBundle).not.toHaveBeenCalled()
  })

  it.each([
    [AGENTS.ipad, 'ios'],
    [AGENTS.android, 'android'],
    [AGENTS.mac, 'macos'],
    [AGENTS.windows, 'windows'],
    [AGENTS.linux, 'linux'],
    ['curl/8', 'unknown'],
  ])('platform of %s is %s', (ua, platform) => expect(bundlePlatform(ua)).toBe(platform))
})

describe('downloadAndActivate', () => {
  it('streams the archive into the hot-bundle folder and activates it with its checksum', async () => {
    serve(200, ['PK', 'rest'])
    await downloadAndActivate(info({ checksum: SUM.toUpperCase(), fileSize: 6 }))
    expect(shell.callsOf('plugin:http|fetch')[0]).toMatchObject({ url: 'http://svc.test/api/v1/bundle-update/files/2.0.1.zip', method: 'GET' })
    const writes = shell.callsOf('plugin:fs|write_file')
    expect(writes.map((w) => [w.path, new TextDecoder().decode(base64ToBytes(String(w.data))), w.append])).toEqual([
      ['/home/u/.cache/com.velnor.client/hot-bundle/bundle-2.0.1.zip', 'PK', false],
      ['/home/u/.cache/com.velnor.client/hot-bundle/bundle-2.0.1.zip', 'rest', true],
    ])
    expect(shell.callsOf('activate_bundle')).toEqual([
      { zipPath: '/home/u/.cache/com.velnor.client/hot-bundle/bundle-2.0.1.zip', version: '2.0.1', checksum: SUM },
    ])
  })

  it('fails on an HTTP error status without writing anything', async () => {
    serve(404, ['not found'])
    await expect(downloadAndActivate(info())).rejects.toThrow('下载失败: HTTP 404')
    expect(shell.callsOf('plugin:fs|write_file')).toEqual([])
    expect(shell.callsOf('activate_bundle')).toEqual([])
  })

  it('refuses a download whose size differs from the announced one', async () => {
    serve(200, ['PK', 'rest'])
    await expect(downloadAndActivate(info({ fileSize: 7 }))).rejects.toThrow('下载大小不符')
    expect(shell.callsOf('activate_bundle')).toEqual([])
  })

  it('refuses an unsafe version before touching the shell, and runs one activation at a time', async () => {
    await expect(downloadAndActivate(info({ version: '../x' }))).rejects.toThrow('版本号无效')
    expect(shell.calls).toEqual([])
    serve(200, ['PK'])
    const first = downloadAndActivate(info())
    // The same version joins the run under way; another one waits for its end.
    const joined = downloadAndActivate(info())
    await expect(downloadAndActivate(info({ version: '2.0.2' }))).rejects.toThrow('另一个更新正在进行')
    await Promise.all([first, joined])
    expect(shell.callsOf('plugin:http|fetch')).toHaveLength(1)
    expect(shell.callsOf('activate_bundle')).toHaveLength(1)
    await downloadAndActivate(info({ version: '2.0.2' }))
    expect(shell.callsOf('activate_bundle').map((a) => a.version)).toEqual(['2.0.1', '2.0.2'])
  })

  it('passes the shell refusing the archive on to the caller', async () => {
    serve(200, ['PK'])
    shell.handle('activate_bundle', () => {
      throw 'ZIP 校验失败'
    })
    await expect(downloadAndActivate(info())).rejects.toBe('ZIP 校验失败')
  })
})

describe('updateBundle', () => {
  // The service keeps offering a version until the shell reports it active.
  const offerUntilActive = (version: string) => {
    let active: string | null = null
    shell.handle('get_bundle_info', () => active)
    shell.handle('activate_bundle', (a) => {
      active = String(a.version)
      return `Bundle ${a.version} 已激活`
    })
    checkBundle.mockImplementation(async (current) => (current === version ? null : { version, url: `/f/${version}.zip`, checksum: SUM }))
  }

  it('lets a check that starts while another runs join it: one question, one download', async () => {
    offerUntilActive('2.0.1')
    serve(200, ['PK', 'rest'])
    // The reply's head waits until the third caller has come.
    let release!: () => void
    const held = new Promise<void>((r) => (release = r))
    shell.handle('plugin:http|send', async () => {
      await held
      return { status: 200, headers: [], rid: 12 }
    })
    const runs = [updateBundle(), updateBundle()]
    // A check while the download is under way joins too.
    await vi.waitFor(() => expect(shell.callsOf('plugin:http|send')).toHaveLength(1))
    runs.push(updateBundle())
    release()
    expect(await Promise.all(runs)).toEqual(['2.0.1', '2.0.1', '2.0.1'])
    expect(checkBundle).toHaveBeenCalledTimes(1)
    expect(shell.callsOf('plugin:http|fetch')).toHaveLength(1)
    expect(shell.callsOf('activate_bundle')).toHaveLength(1)
    // Once it has ended, the next check asks again, with the active version, and finds nothing.
    expect(await updateBundle()).toBeNull()
    expect(checkBundle.mock.calls.map((c) => c[0])).toEqual(['0.0.0', '2.0.1'])
    expect(shell.callsOf('plugin:http|fetch')).toHaveLength(1)
  })

  it('gives a joined caller the failure too, and lets the next check try again', async () => {
    offerUntilActive('2.0.1')
    serve(503, [''])
    const runs = [updateBundle(), updateBundle()]
    for (const r of runs) await expect(r).rejects.toThrow('下载失败: HTTP 503')
    serve(200, ['PK'])
    expect(await updateBundle()).toBe('2.0.1')
    expect(shell.callsOf('plugin:http|fetch')).toHaveLength(2)
  })
})
