/**
 * The web app's platform side in the real shell under Xvfb, against devservice:
 * - signed in with unread messages, the tray the shell shows carries the account and the count
 *   (read from outside over D-Bus, where the tray publishes its title and label);
 * - a web bundle devservice offers is downloaded by the app's start-up check, activated, and run
 *   after a restart;
 * - an application update devservice signs with the test build's throw-away key is verified on
 *   download, and one with a bad signature is refused.
 *
 * The shell reaches the service at the build's service URL (VELNOR_SERVICE_URL in the CMake
 * cache), so devservice listens on that port; another run may hold it for a moment, so starting
 * is retried. The update test needs the build configured with the key of
 * `node e2e/shell/updater-test-key.mjs <build>` (VELNOR_UPDATER_PUBKEY).
 */
import { execFile, execFileSync, spawn, type ChildProcess } from 'node:child_process'
import { promisify } from 'node:util'
import { createHash, randomBytes } from 'node:crypto'
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { ZipWriter, Uint8ArrayWriter, TextReader } from '@zip.js/zip.js'
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { startDevService, type DevService } from '../support/devservice'
import { buildDir, buildSetting, shellServicePort, startShell, type Shell } from '../support/webdriver'
import { keyFile, minisignPublicKey } from './updater-test-key.mjs'

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))
const run = promisify(execFile)



async function serviceOnShellPort(extraArgs: string[] = []): Promise<DevService> {
  const port = String(shellServicePort())
  const end = Date.now() + 90_000
  for (;;) {
    try {
      return await startDevService({ web: false, extraArgs: ['--port', port, ...extraArgs] })
    } catch (e) {
      if (Date.now() > end) throw e
      await sleep(500)
    }
  }
}

type Answer = { ok: true; value: unknown } | { ok: false; error: string }

async function invoke(shell: Shell, cmd: string, args: Record<string, unknown> = {}): Promise<Answer> {
  const r = await shell.call<{ value: unknown }>('return { value: await invoke(arguments[0], arguments[1]) }', cmd, args)
  return r && typeof r === 'object' && 'error' in r ? { ok: false, error: r.error } : { ok: true, value: r?.value ?? null }
}

async function until<T>(what: string, read: () => Promise<T | undefined | null | false>, timeoutMs = 30_000): Promise<T> {
  const end = Date.now() + timeoutMs
  for (;;) {
    const v = await read().catch(() => undefined)
    if (v) return v
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await sleep(200)
  }
}

// A private session bus, so the tray publishes itself where this test can read it.
class SessionBus {
  private constructor(
    readonly address: string,
    private readonly daemon: ChildProcess,
  ) {}

  static async start(): Promise<SessionBus> {
    const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] })
    const address = await new Promise<string>((ok, fail) => {
      let out = ''
      daemon.stdout!.on('data', (d) => {
        out += d.toString()
        if (out.includes('\n')) ok(out.trim().split('\n')[0])
      })
      daemon.once('exit', () => fail(new Error('dbus-daemon did not start')))
    })
    return new SessionBus(address, daemon)
  }

  private async busctl(...args: string[]): Promise<string> {
    const { stdout } = await run('busctl', [`--address=${this.address}`, '--json=short', '--timeout=2', ...args], { encoding: 'utf8', timeout: 5000 })
    return stdout
  }

  /** A property of the shell's tray (the StatusNotifierItem the indicator exports), or null. */
  async trayProperty(name: string): Promise<string | null> {
    const list = JSON.parse(await this.busctl('list')) as { name: string; process: string | null }[]
    // Only the shell's own connections: another peer may be slow to answer a call it has no object for.
    const shells = list.filter((n) => n.name.startsWith(':') && n.process === 'velnor-app').map((n) => n.name)
    for (const unique of shells) {
      try {
        const v = JSON.parse(await this.busctl('get-property', unique, '/org/ayatana/NotificationItem/velnor_main_tray', 'org.kde.StatusNotifierItem', name))
        return String(v.data)
      } catch {
        /* not the tray's connection */
      }
    }
    return null
  }

  stop(): void {
    this.daemon.kill()
  }
}

async function markerBundle(marker: string): Promise<Uint8Array> {
  const zip = new ZipWriter(new Uint8ArrayWriter())
  await zip.add('index.html', new TextReader(`<!doctype html><html><head><meta charset="utf-8"><title>${marker}</title></head><body><div id="hb">${marker}</div></body></html>`))
  return zip.close()
}

describe('platform side in the real shell', () => {
  const homes: string[] = []
  let shell: Shell | undefined
  let svc: DevService | undefined

  const freshCache = () => {
    const dir = mkdtempSync(join(tmpdir(), 'velnor-e2e-plat-'))
    homes.push(dir)
    return dir
  }
  const close = async () => {
    await shell?.close()
    shell = undefined
    await svc?.stop()
    svc = undefined
  }

  // Each test brings its own service and shell; the service port is free again afterwards.
  beforeEach(close)
  afterAll(async () => {
    await close()
    for (const d of homes) rmSync(d, { recursive: true, force: true })
  })

  describe('tray', () => {
    let bus: SessionBus
    beforeAll(async () => {
      bus = await SessionBus.start()
    })
    afterAll(async () => {
      await close()
      bus?.stop()
    })

    it('shows the signed-in account and its unread count', async () => {
      svc = await serviceOnShellPort()
      const alice = await svc.hooks.createUser({ username: 'alice', password: 'abc123', nickname: '艾丽丝' })
      await svc.hooks.createUser({ username: 'bob', password: 'abc123' })
      const login = async (username: string) => {
        const r = await svc!.api('/auth/login', { body: { username, password: createHash('sha256').update('abc123').digest('hex') } })
        expect(r.status).toBe(200)
        return r.body.data.tokens as { accessToken: string; refreshToken: string }
      }
      const bob = await login('bob')
      const me = String(alice.id)
      for (const text of ['在吗', '有空回个话']) {
        const sent = await svc.api('/messages/send', { token: bob.accessToken, body: { receiverId: me, content: text, messageType: 'text' } })
        expect(sent.status).toBe(200)
      }

      shell = await startShell({ env: { DBUS_SESSION_BUS_ADDRESS: bus.address, VELNOR_CACHE_ROOT: freshCache() } })
      // Before anyone signs in the tray says so.
      expect(
        await until('the signed-out tray', async () => {
          const t = await bus.trayProperty('Title')
          return t?.includes('未登录') ? t : null
        }),
      ).toBe('Orvane · 未登录')

      // Sign in through the app's own form.
      await shell.until('return !!document.querySelector("[data-test=username] input")', 20_000)
      await shell.run(`
        const fill = (sel, value) => {
          const el = document.querySelector(sel)
          el.value = value
          el.dispatchEvent(new Event('input', { bubbles: true }))
        }
        fill('[data-test=username] input', 'alice')
        fill('[data-test=password] input', 'abc123')
        document.querySelector('button[data-test=submit]').click()`)
      const expected = 'Orvane · 艾丽丝 · 2 条未读'
      let last: string | null = null
      await until(`the tray to read "${expected}"`, async () => (last = await bus.trayProperty('Title')) === expected).catch((e) => {
        throw new Error(`${(e as Error).message}; last seen: ${last}`)
      })
      expect(await bus.trayProperty('XAyatanaLabel')).toBe('2')
      expect(await shell.run<string>('return document.title')).toContain('艾丽丝')
    })
  })

  describe('web bundle update', () => {
    afterAll(close)

    // Other shells of this build may be running against the same service port: an offer goes to
    // this test's install only. The install id lives in the web data folder, kept across launches.
    const pinnedInstall = async (id: string) => {
      const data = freshCache()
      const s = await startShell({ env: { XDG_DATA_HOME: data } })
      await s.run('localStorage.setItem("velnor_account_install_id", arguments[0])', id)
      await sleep(500)
      await s.close()
      return data
    }
    const giveBundle = async (body: Record<string, unknown>) => {
      const r = await fetch(`${svc!.baseUrl}/__test/bundle-update`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify(body),
      })
      expect(r.status).toBe(200)
    }

    it('is downloaded and activated by the start-up check, and runs after a restart', async () => {
      const VERSION = '2.0.1-e2e'
      const MARKER = 'bundle-served-by-devservice'
      const install = `install-e2e-${randomBytes(6).toString('hex')}`
      const data = await pinnedInstall(install)
      svc = await serviceOnShellPort()
      const zip = await markerBundle(MARKER)
      await giveBundle({ version: VERSION, zip: Buffer.from(zip).toString('base64'), installId: install })

      const cache = freshCache()
      const env = { VELNOR_CACHE_ROOT: cache, XDG_DATA_HOME: data }
      shell = await startShell({ env })
      // Three seconds after mount the app checks, downloads through the plug-ins and activates.
      await until('the activated bundle', async () => {
        const r = await invoke(shell!, 'get_bundle_info')
        return r.ok && r.value === VERSION
      })
      await until('the banner', async () => (await shell!.run<string>('return document.body.textContent')).includes('前端已更新'))
      const stored = join(cache, 'com.velnor.client', 'hot-bundle', `bundle-${VERSION}.zip`)
      expect(createHash('sha256').update(readFileSync(stored)).digest('hex')).toBe(createHash('sha256').update(zip).digest('hex'))
      expect(await svc.hooks.requestCount(`/bundle-update/files/${VERSION}`, 'GET')).toBe(1)

      await shell.close()
      shell = await startShell({ env })
      expect(await shell.request<string>('GET', '/url')).toBe('hotbundle://localhost/index.html')
      expect(await shell.run<string>('return document.getElementById("hb")?.textContent ?? ""')).toBe(MARKER)
    })

    it("is refused when the offered checksum is not the archive's", async () => {
      const install = `install-e2e-${randomBytes(6).toString('hex')}`
      const data = await pinnedInstall(install)
      svc = await serviceOnShellPort()
      const zip = await markerBundle('never-activated')
      await giveBundle({ version: '2.0.2-e2e', zip: Buffer.from(zip).toString('base64'), checksum: 'ab'.repeat(32), installId: install })
      const cache = freshCache()
      shell = await startShell({ env: { VELNOR_CACHE_ROOT: cache, XDG_DATA_HOME: data } })
      // The archive is fetched and written, then the shell refuses it: nothing becomes active.
      const stored = join(cache, 'com.velnor.client', 'hot-bundle', 'bundle-2.0.2-e2e.zip')
      await until('the download', async () => existsSync(stored) && readFileSync(stored).length === zip.length)
      await sleep(1500)
      expect(await invoke(shell, 'get_bundle_info')).toEqual({ ok: true, value: null })
      expect(existsSync(join(cache, 'com.velnor.client', 'hot-bundle', 'active'))).toBe(false)
    })
  })

  describe('application update', () => {
    const key = keyFile(buildDir()) as string
    const keyed = existsSync(key) && buildSetting('VELNOR_UPDATER_PUBKEY') === minisignPublicKey(readFileSync(key, 'utf8'))
    afterAll(close)

    // Offers release 1.2.0 for this machine on this test's own channel (other shells of the build
    // may be asking the same service), starts the shell, and has its updater find it.
    const channel = `e2e-${randomBytes(6).toString('hex')}`
    const offer = async (extra: Record<string, unknown>) => {
      const arch = execFileSync('uname', ['-m'], { encoding: 'utf8' }).trim()
      const r = await fetch(`${svc!.baseUrl}/__test/app-update`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ target: 'linux', arch, version: '1.2.0', package: randomBytes(4096).toString('base64'), channel, ...extra }),
      })
      expect(r.status).toBe(200)
      shell = await startShell({ env: { VELNOR_CACHE_ROOT: freshCache() } })
      const found = await invoke(shell, 'plugin:updater|check', { headers: { 'X-Update-Channel': channel } })
      expect(found.ok && (found.value as { version?: string })?.version).toBe('1.2.0')
      return (found as { value: { rid: number } }).value.rid
    }

    it.skipIf(!keyed)('verifies a package signed with the throw-away key', async () => {
      svc = await serviceOnShellPort(['--update-key', key])
      const rid = await offer({})
      // Downloaded and verified; not installed (that would replace the test build's executable).
      expect(await invoke(shell!, 'plugin:updater|download', { rid })).toEqual({ ok: true, value: null })
    })

    it('refuses a package whose signature does not verify', async () => {
      svc = await serviceOnShellPort(existsSync(key) ? ['--update-key', key] : [])
      if (!existsSync(key)) {
        // Without a key devservice offers no desktop release at all.
        shell = await startShell({ env: { VELNOR_CACHE_ROOT: freshCache() } })
        expect(await invoke(shell, 'plugin:updater|check', { headers: { 'X-Update-Channel': channel } })).toEqual({ ok: true, value: null })
        return
      }
      const rid = await offer({ badSignature: true })
      const r = await invoke(shell!, 'plugin:updater|download', { rid })
      expect(r.ok).toBe(false)
      if (keyed) expect(r.ok === false && r.error).toMatch(/signature/)
    })
  })
})
