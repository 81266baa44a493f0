/**
 * The diagnostics panel in the real shell under Xvfb: the sign-in page's hold opens it, the
 * environment tab lists the shell's own plug-ins under the desktop client, the report is uploaded
 * through the HTTP plug-in, and the exported log lands in the application cache folder.
 *
 * The HTTP scope admits only the build's service host, so a loopback server stands in for the
 * service there and records what arrives.
 */
import { existsSync, readdirSync, readFileSync } from 'node:fs'
import { createServer, type Server } from 'node:http'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { listenOn, shellServicePort, shellServiceUrl, startShell, type Shell } from '../support/webdriver'


const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))


interface Arrival {
  userAgent: string
  origin: string | undefined
  body: string
}

const ACCESS = 'eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIiwic2lkIjoiZTJlIn0.c2hlbGwtZTJlLXNpZ25hdHVyZQ'

describe('diagnostics panel in the real shell', () => {
  let shell: Shell
  let http: Server
  const reports: Arrival[] = []
  const svc = shellServiceUrl()

  beforeAll(async () => {
    http = createServer((req, res) => {
      const chunks: Buffer[] = []
      req.on('data', (c: Buffer) => chunks.push(c))
      req.on('end', () => {
        res.setHeader('content-type', 'application/json')
        if (req.method === 'POST' && req.url === '/api/v1/debug-report') {
          reports.push({ userAgent: String(req.headers['user-agent'] ?? ''), origin: req.headers.origin, body: Buffer.concat(chunks).toString('utf8') })
          res.end(JSON.stringify({ code: 200, success: true, message: 'OK', data: null }))
          return
        }
        res.statusCode = 404
        res.end(JSON.stringify({ code: 404, success: false, message: 'not here' }))
      })
    })
    await listenOn(http, svc.hostname, shellServicePort())
    shell = await startShell()
    await shell.until('return location.pathname === "/login" && !!document.querySelector("[data-test=submit]")', 20_000)
  }, 120_000)

  afterAll(async () => {
    await shell?.close()
    http?.closeAllConnections()
    await new Promise((r) => http?.close(r))
  })

  it('opens from the sign-in page, lists the plug-ins, uploads through the HTTP plug-in and exports a file', async () => {
    // The unlock word, any case, then a 5 s press on the sign-in button.
    await shell.run(`
      const input = document.querySelector('[data-test=username] input')
      input.value = ' TraceVU '
      input.dispatchEvent(new Event('input', { bubbles: true }))
      console.log('[e2e] token', { accessToken: arguments[0] })`, ACCESS)
    await sleep(200)
    // The page notes when the press began and when the panel appeared: a timer never fires early,
    // so however loaded the machine, the panel must not come before five seconds of holding.
    await shell.run(`
      window.__holdAt = performance.now()
      window.__panelAt = null
      new MutationObserver((_, seen) => {
        if (!document.querySelector('[data-test=debug-panel]')) return
        window.__panelAt = performance.now()
        seen.disconnect()
      }).observe(document.body, { childList: true, subtree: true })
      document.querySelector('button[data-test=submit]').dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))`)
    await shell.until('return !!document.querySelector("[data-test=debug-panel]")', 60_000)
    expect(await shell.run<number>('return window.__panelAt - window.__holdAt')).toBeGreaterThanOrEqual(5000)

    const plugins = await shell.until<string>(
      `const t = document.querySelector('[data-test=env-plugins]')?.textContent?.trim(); return t && t !== '检测中...' ? t : null`,
      15_000,
    )
    const names = plugins.split(',').map((s) => s.trim())
    expect(names).toEqual(expect.arrayContaining(['os', 'http', 'websocket', 'shell', 'clipboard', 'opener', 'fs', 'notification', 'process', 'updater']))
    expect(names).not.toContain('dialog')
    expect(await shell.run('return document.querySelector("[data-test=env-client]").textContent')).toBe('桌面客户端')

    const clickTab = (name: string) =>
      shell.run(`Array.from(document.querySelectorAll('.debug-panel [role=tab]')).find((t) => t.textContent.trim() === arguments[0]).click()`, name)
    await clickTab('操作')
    await shell.run(`document.querySelector('[data-test=upload]').click()`)
    const line = await shell.until<string>(`return document.querySelector('[data-test=upload-result]')?.textContent || null`, 30_000)
    expect(line).toBe('上报成功，开发团队将尽快排查')
    expect(reports).toHaveLength(1)
    // libsoup's agent, not the web view's: the report went through the plug-in.
    expect(reports[0].userAgent).toBe('Orvane/1.1.6')
    expect(reports[0].origin).toBeUndefined()
    const report = JSON.parse(reports[0].body)
    expect(report.env).toMatchObject({ client: '桌面客户端', appVersion: 'v1.1.6' })
    expect(report.env.plugins).toEqual(names)
    expect(reports[0].body).not.toContain(ACCESS)

    await shell.run(`document.querySelector('[data-test=export]').click()`)
    const folder = join(shell.home, 'cache', 'com.velnor.client')
    const end = Date.now() + 10_000
    let files: string[] = []
    while (Date.now() < end) {
      files = existsSync(folder) ? readdirSync(folder).filter((f) => /^debugpanel-\d+\.txt$/.test(f)) : []
      if (files.length) break
      await sleep(100)
    }
    expect(files).toHaveLength(1)
    const text = readFileSync(join(folder, files[0]), 'utf8')
    expect(text).toMatch(/^\[\d\d:\d\d:\d\d\.\d\] \[(log|warn|error)\] /m)
    expect(text).toContain('[e2e] token')
    expect(text).not.toContain(ACCESS)
  })
})
