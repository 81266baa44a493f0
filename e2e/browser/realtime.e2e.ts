// The realtime connection in Chromium against a real devservice: it opens with a one-time ticket
// after sign-in, notices a service that stopped answering pings and reconnects by itself, and
// comes back after the service restarts. The devservice listens on the address the web build
// calls, so the page's own WebSocket reaches it without any rerouting.
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { builtServiceOrigin, openBrowser, type BrowserSession } from '../support/browser'
import { startDevService, type DevService } from '../support/devservice'

// Reconnection is randomised and the heartbeat runs every 10 s: give outcomes time to appear.
const poll = <T>(fn: () => T | Promise<T>, timeout = 45_000) => expect.poll(fn, { timeout, interval: 200 })

const USER = { username: 'rtalice', password: 'abc12345', nickname: 'Alice' }

function builtPort(): number {
  const origin = new URL(builtServiceOrigin())
  if (origin.hostname !== '127.0.0.1' && origin.hostname !== 'localhost') {
    throw new Error(`the web build calls ${origin.origin}; these tests need a loopback service`)
  }
  return Number(origin.port || 80)
}

describe('realtime connection', () => {
  let svc: DevService
  let browser: BrowserSession
  let dataDir = ''

  const sockets = () => svc.hooks.socketCount(USER.username)
  const tickets = () => browser.requests.filter((r) => r.method === 'POST' && r.url.endsWith('/api/v1/ws/ticket')).length

  beforeAll(async () => {
    // Our own data folder: the restart below reuses it.
    dataDir = mkdtempSync(join(tmpdir(), 'velnor-rt-'))
    svc = await startDevService({ port: builtPort(), dataDir })
    await svc.hooks.createUser(USER)
    const cfg = await svc.api('/config?keys=termsVersion')
    const version = String(cfg.body?.data?.termsVersion ?? '')
    browser = await openBrowser(svc)
    if (version) await browser.context.addInitScript((v) => localStorage.setItem('agreed_terms_version', v), version)
    const { page } = browser
    await page.goto(svc.baseUrl + '/login')
    await page.locator('[data-test=username] input').fill(USER.username)
    await page.locator('[data-test=password] input').fill(USER.password)
    await page.locator('button[data-test=submit]').click()
    await page.waitForURL(/\/messages/, { timeout: 30_000 })
  }, 90_000)

  afterAll(async () => {
    await browser?.close()
    await svc?.stop()
    if (dataDir) rmSync(dataDir, { recursive: true, force: true })
  })

  it('opens one socket with a ticket once signed in', async () => {
    await poll(sockets).toBe(1)
    expect(tickets()).toBe(1)
  })

  it('reconnects by itself when the service stops answering pings', async () => {
    await poll(sockets).toBe(1)
    const before = tickets()
    await svc.hooks.answerPings(false, USER.username)
    // One heartbeat (10 s) plus the pong wait (5 s) and at most one second of back-off.
    await poll(tickets, 40_000).toBeGreaterThan(before)
    await svc.hooks.answerPings(true)
    await poll(sockets).toBe(1)
  }, 60_000)

  it('comes back after the service restarts', async () => {
    await poll(sockets).toBe(1)
    const before = tickets()
    await svc.stop()
    // The same data folder keeps the account and its signing secret.
    svc = await startDevService({ port: builtPort(), dataDir })
    await poll(sockets, 50_000).toBe(1)
    expect(tickets()).toBeGreaterThan(before)
  }, 90_000)
})
