// The diagnostics panel and the realtime debug page in Chromium against a real devservice: the
// sign-in page's hold opens the panel, the network test reaches the service (and reports a stopped
// one), the upload arrives without secrets, and a signed-in user sees heartbeats on /ws-debug.
// The stopped-service test stops the shared service, so it runs last.
import { createHash } from 'node:crypto'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startDevService, type DevService } from '../support/devservice'
import { builtServiceOrigin, openBrowser, rerouteSockets, type BrowserSession } from '../support/browser'

const poll = <T>(fn: () => T | Promise<T>, timeout = 60_000) => expect.poll(fn, { timeout, interval: 100 })
const sha256 = (s: string) => createHash('sha256').update(s, 'utf8').digest('hex')

/** The terms re-consent overlay would cover the page; this install has already agreed. */
async function openAgreed(svc: DevService): Promise<BrowserSession> {
  const cfg = await svc.api('/config?keys=termsVersion')
  const version = String(cfg.body?.data?.termsVersion ?? '')
  const b = await openBrowser(svc)
  await b.context.addInitScript((v) => localStorage.setItem('agreed_terms_version', v), version)
  return b
}

async function signIn(svc: DevService, username: string): Promise<string> {
  const login = await svc.api('/auth/login', { method: 'POST', body: { username, password: sha256('abc123') } })
  const data = login.body?.data ?? {}
  const token: string = data.tokens?.accessToken ?? data.accessToken ?? data.token
  expect(token, JSON.stringify(login.body)).toBeTruthy()
  return token
}

/** Types the unlock word on the sign-in page and holds the sign-in button for five seconds. */
async function openPanel(page: Page, baseUrl: string, navigate = true): Promise<void> {
  if (navigate) await page.goto(`${baseUrl}/login`)
  await page.locator('[data-test=username] input').fill(' TraceVU ')
  // The page notes when the press began and when the panel appeared: a timer never fires early,
  // so however loaded the machine, the panel must not come before five seconds of holding.
  await page.evaluate(() => {
    const w = window as unknown as { holdAt: number; panelAt: number }
    document.querySelector('button[data-test=submit]')!.addEventListener('pointerdown', () => (w.holdAt = performance.now()))
    new MutationObserver((_, seen) => {
      if (!document.querySelector('[data-test=debug-panel]')) return
      w.panelAt = performance.now()
      seen.disconnect()
    }).observe(document.body, { childList: true, subtree: true })
  })
  // A loaded machine can make the start-up network check slow enough to show the in-flow
  // connection banner; when it hides, the button moves out from under the pointer and the hold
  // ends there, as it should. Then the hold starts again where the button now is.
  const panel = page.locator('[data-test=debug-panel]')
  for (let attempt = 1; ; attempt++) {
    const box = (await page.locator('button[data-test=submit]').boundingBox())!
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2)
    await page.mouse.down()
    const opened = await panel.waitFor({ timeout: 15_000 }).then(
      () => true,
      () => false,
    )
    if (opened) break
    const now = await page.locator('button[data-test=submit]').boundingBox()
    if (attempt >= 3 || (now && now.y === box.y)) {
      // Still under the pointer: only slow, so keep holding.
      await panel.waitFor({ timeout: 60_000 })
      break
    }
    await page.mouse.up()
  }
  await page.mouse.up()
  const held = await page.evaluate(() => (window as unknown as { holdAt: number; panelAt: number }).panelAt - (window as unknown as { holdAt: number }).holdAt)
  expect(held).toBeGreaterThanOrEqual(5000)
}

const tab = (page: Page, name: string) => page.locator('.debug-panel [role=tab]', { hasText: name }).first().click()
const toastText = (page: Page, start: string) => page.locator('.ve-toast, [role=status], [role=alert]').filter({ hasText: start }).count()

describe('diagnostics against the devservice', () => {
  let svc: DevService

  beforeAll(async () => {
    svc = await startDevService()
    await svc.hooks.createUser({ username: 'diag_alice', password: 'abc123', email: 'alice@example.test' })
  })
  afterAll(async () => {
    await svc?.stop()
  })

  it('the hold opens the panel on "环境"; the network test reaches the service', async () => {
    const b = await openAgreed(svc)
    try {
      const { page } = b
      await openPanel(page, svc.baseUrl)
      await expect(page.locator('.debug-panel [role=tab][aria-selected=true]').textContent()).resolves.toContain('环境')
      await expect(page.locator('[data-test=env-client]').textContent()).resolves.toBe('网页版')
      await tab(page, '网络测试')
      await page.locator('[data-test=network-test]').click()
      await poll(() => page.locator('[data-test=network-test-status]').textContent()).toMatch(/^200\b/)
      await poll(() => page.getByText('连接成功 (', { exact: false }).count()).toBeGreaterThan(0)
    } finally {
      await b.close()
    }
  })

  it('the upload stores a report with the app version, at most 200 lines and no token or ticket', async () => {
    const token = await signIn(svc, 'diag_alice')
    const ticket = await svc.api('/ws/ticket', { method: 'POST', token })
    const ticketValue: string = ticket.body?.data?.ticket
    expect(ticketValue).toBeTruthy()
    const b = await openAgreed(svc)
    try {
      const { page } = b
      await page.goto(`${svc.baseUrl}/login`)
      await page.evaluate(
        ([t, k]) => {
          for (let i = 0; i < 260; i++) console.log('filler line', i)
          console.log('[auth] reply', { data: { accessToken: t, expiresIn: 900 } })
          console.log('Authorization: Bearer ' + t)
          console.log('[ws] ticket reply', { ticket: k })
          console.log(`[ws] open ws://127.0.0.1/ws?ticket=${k}`)
        },
        [token, ticketValue],
      )
      await openPanel(page, svc.baseUrl, false)
      await tab(page, '操作')
      await page.locator('[data-test=upload]').click()
      await poll(() => page.locator('[data-test=upload-result]').textContent()).toBe('上报成功，开发团队将尽快排查')
      const stored = await svc.hooks.lastDebugReport()
      expect(stored).not.toBeNull()
      expect(stored!.report.env.appVersion).toBe('v1.1.6')
      // More than 260 lines were logged: only the newest 200 travel.
      expect(stored!.report.logs).toHaveLength(200)
      expect(stored!.report.logs.at(-1).msg).toContain('[ws] open ws://127.0.0.1/ws?ticket=[redacted]')
      const text = JSON.stringify(stored!.report)
      expect(text).toContain('[ws] ticket reply')
      expect(text).not.toContain(token)
      expect(text).not.toContain(ticketValue)
      expect(svc.logs()).not.toContain(ticketValue)
    } finally {
      await b.close()
    }
  })

  it('a signed-in user sees the connection and a heartbeat after a ping on /ws-debug', async () => {
    await svc.hooks.createUser({ username: 'diag_bob', password: 'abc123', email: 'bob@example.test' })
    const b = await openAgreed(svc)
    try {
      const { page } = b
      // The page's own WebSocket is not rerouted like its HTTP calls: point it at this service.
      await rerouteSockets(b.context, new URL(builtServiceOrigin()).host, new URL(svc.baseUrl).host)
      await page.goto(`${svc.baseUrl}/login`)
      await page.locator('[data-test=username] input').fill('diag_bob')
      await page.locator('[data-test=password] input').fill('abc123')
      await page.locator('button[data-test=submit]').click()
      await page.waitForURL(/\/messages/, { timeout: 30_000 })
      await page.goto(`${svc.baseUrl}/ws-debug`)
      await page.locator('[data-test=ws-status]').waitFor()
      await poll(() => page.locator('[data-test=ws-result-connected]').textContent(), 30_000).toContain('✅')
      await expect(page.locator('[data-test=ws-state]').textContent()).resolves.toContain('已连接')
      expect(await page.locator('[data-test=ws-result-heartbeat]').textContent()).toContain('❌')
      await page.locator('[data-test=ws-ping]').click()
      await poll(() => page.locator('[data-test=ws-result-heartbeat]').textContent()).toMatch(/✅.*\(\d+\)/)
      const log = await page.locator('[data-test=ws-log]').textContent()
      expect(log).toContain('Ping 已发送')
      expect(log).toContain('收到心跳响应')
    } finally {
      await b.close()
    }
  })

  it('with the service stopped the network test shows status 0 and a failure toast', async () => {
    const b = await openAgreed(svc)
    try {
      const { page } = b
      await openPanel(page, svc.baseUrl)
      await svc.stop()
      await tab(page, '网络测试')
      await page.locator('[data-test=network-test]').click()
      await poll(() => page.locator('[data-test=network-test-status]').textContent()).toMatch(/^0 Error/)
      await poll(() => toastText(page, '请求失败: ')).toBeGreaterThan(0)
    } finally {
      await b.close()
    }
  })
})

