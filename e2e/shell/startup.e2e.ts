// The real shell at start: its window, close-to-hide, the permission set at the bridge, and the
// content security policy of the embedded index.html.
import { spawn } from 'node:child_process'
import { createServer, type Server } from 'node:http'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { isolatedEnv, shellBinary, startShell, type Shell } from '../support/webdriver'

describe('shell start-up', () => {
  let shell: Shell

  beforeAll(async () => {
    shell = await startShell()
  })
  afterAll(async () => {
    await shell?.close()
  })

  it('opens the window centred at 430 x 900 and keeps it at least 360 x 640', async () => {
    const rect = await shell.rect()
    expect(rect.width).toBe(430)
    expect(rect.height).toBe(900)
    const screen = await shell.run<{ w: number; h: number }>('return { w: screen.width, h: screen.height }')
    expect(Math.abs(rect.x - (screen.w - rect.width) / 2)).toBeLessThanOrEqual(1)
    expect(Math.abs(rect.y - (screen.h - rect.height) / 2)).toBeLessThanOrEqual(1)
    expect(await shell.run('return document.title')).toBe('Orvane')

    const shrunk = await shell.setRect({ width: 200, height: 300 })
    expect(shrunk.width).toBe(360)
    expect(shrunk.height).toBe(640)
    await shell.setRect({ width: 430, height: 900 })
  })

  it('refuses plug-in operations the set does not grant and passes granted ones', async () => {
    expect(await shell.call('return await invoke("plugin:shell|open", { path: "https://example.com/" })')).toEqual({
      error: "shell.open not allowed: not granted to window 'main'",
    })
    expect(await shell.call('return await invoke("plugin:fs|write_text_file", { path: "/tmp/x", data: "x" })')).toEqual({
      error: "fs.write_text_file not allowed: not granted to window 'main'",
    })
    expect(await shell.call('return await invoke("plugin:http|fetch", { url: "https://api.velnor.test.evil.com/" })')).toEqual({
      error: "http.fetch not allowed: 'https://api.velnor.test.evil.com/' is outside the allowed scope",
    })
    // Granted: listening resolves with the function that stops it.
    expect(await shell.call('const un = await window.__VELNOR_SHELL__.listen("tray-action", () => {}); await un(); return typeof un')).toBe(
      'function',
    )
    // Shell commands are outside the set.
    expect(await shell.call('return await invoke("get_bundle_info")')).toBeNull()
  })

  it('answers only calls that carry the launch secret', async () => {
    const r = await shell.call<string>('return await window.webkit.messageHandlers.velnor.postMessage({ cmd: "get_bundle_info", args: {} })')
    expect(JSON.parse(r as string)).toEqual({ ok: false, error: "call refused: not from the application's page" })
  })

  it('runs the inline scripts of index.html and blocks one injected later', async () => {
    // index.html's inline head script records the soft-keyboard mode before any module runs.
    expect(await shell.run('return window.__VELNOR_SOFT_KEYBOARD_MODE__ ?? null')).toEqual(expect.any(String))
    const r = await shell.call<{ ran: boolean; violated: string }>(`
      let violated = ''
      document.addEventListener('securitypolicyviolation', (e) => { violated = e.effectiveDirective })
      const s = document.createElement('script')
      s.textContent = 'window.__lateInline = true'
      document.head.appendChild(s)
      await new Promise((r) => setTimeout(r, 200))
      return { ran: window.__lateInline === true, violated }`)
    expect(r).toEqual({ ran: false, violated: expect.stringMatching(/^(script-src-elem|script-src|default-src)$/) })
  })

  describe('fetch outside connect-src', () => {
    let server: Server
    let hits = 0
    let port = 0
    beforeAll(async () => {
      server = createServer((_, res) => {
        hits++
        res.setHeader('access-control-allow-origin', '*')
        res.end('ok')
      })
      await new Promise<void>((r) => server.listen(0, '127.0.0.1', r))
      port = (server.address() as { port: number }).port
    })
    afterAll(() => new Promise<void>((r) => server.close(() => r())))

    it('is blocked by the web view before any request leaves', async () => {
      const r = await shell.call<{ outcome: string; violated: string }>(`
        let violated = ''
        document.addEventListener('securitypolicyviolation', (e) => { violated = e.effectiveDirective })
        let outcome
        try { await fetch('http://127.0.0.1:${port}/probe'); outcome = 'loaded' } catch { outcome = 'blocked' }
        await new Promise((r) => setTimeout(r, 100))
        return { outcome, violated }`)
      expect(r).toEqual({ outcome: 'blocked', violated: 'connect-src' })
      expect(hits).toBe(0)
    })
  })

  it('stays on its own origin: other schemes and other hosts of ours are refused', async () => {
    await shell.run('window.__stay = 1; return null')
    for (const target of ['file:///etc/hostname', 'velnor://scan?v=1&type=add_friend', 'hotbundle://evil/index.html']) {
      await shell.run(`location.href = ${JSON.stringify(target)}; return null`)
      await new Promise((r) => setTimeout(r, 300))
      expect(await shell.run('return [location.origin, window.__stay]')).toEqual(['velnor://localhost', 1])
    }
  })

  it('gives a frame of another origin no way into the bridge', async () => {
    const server = createServer((_, res) => {
      res.setHeader('content-type', 'text/html')
      res.end(`<script>
        const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velnor
        let topShell = 'hidden'
        try { topShell = typeof window.top.__VELNOR_SHELL__ } catch (e) { topShell = 'blocked' }
        const report = (bridge) => parent.postMessage({ own: typeof window.__VELNOR_SHELL__, top: topShell, bridge }, '*')
        if (!h) report('no handler')
        else h.postMessage({ cmd: 'get_bundle_info', args: {} }).then((t) => report(t), (e) => report('error ' + e))
      </script>`)
    })
    await new Promise<void>((r) => server.listen(0, '127.0.0.1', r))
    const port = (server.address() as { port: number }).port
    try {
      const r = await shell.call(`
        const got = new Promise((ok) => addEventListener('message', (e) => ok(e.data), { once: true }))
        const f = document.createElement('iframe')
        f.src = 'http://127.0.0.1:${port}/frame'
        document.body.appendChild(f)
        const data = await Promise.race([got, new Promise((ok) => setTimeout(() => ok('no report'), 5000))])
        f.remove()
        return data`)
      // The frame sees the message channel (WebKit offers it to every frame) but holds no secret.
      expect(r).toMatchObject({ own: 'undefined', top: 'blocked' })
      expect(JSON.parse((r as { bridge: string }).bridge)).toEqual({
        ok: false,
        error: "call refused: not from the application's page",
      })
    } finally {
      await new Promise<void>((r) => server.close(() => r()))
    }
  })

  it('hides the window on a close request and keeps the page as it was', async () => {
    await shell.run('window.__keep = 42; return null')
    process.kill(await shell.pid(), 'SIGUSR2')
    await shell.until('return document.visibilityState === "hidden"')
    expect(await shell.run('return window.__keep')).toBe(42)
    expect(await shell.call('return await invoke("tray_show_window", { windowLabel: "main" })')).toBeNull()
    await shell.until('return document.visibilityState === "visible"')
    expect(await shell.run('return window.__keep')).toBe(42)
  })
})

describe('a configuration that does not parse', () => {
  for (const fault of ['glob', 'url', 'version']) {
    it(`ends start-up with status 101 and one line (${fault})`, async () => {
      const home = mkdtempSync(join(tmpdir(), 'velnor-fault-'))
      try {
        const child = spawn(shellBinary(), [], {
          env: { ...process.env, ...isolatedEnv(home), VELNOR_TEST_CONFIG_FAULT: fault },
          stdio: ['ignore', 'ignore', 'pipe'],
        })
        let stderr = ''
        child.stderr.on('data', (d) => (stderr += d))
        const code = await new Promise<number | null>((r) => child.on('exit', (c) => r(c)))
        expect(code).toBe(101)
        const lines = stderr.split('\n').filter((l) => l.includes('application context'))
        expect(lines).toHaveLength(1)
        expect(lines[0]).toContain('panicked during creation')
      } finally {
        rmSync(home, { recursive: true, force: true })
      }
    })
  }
})
