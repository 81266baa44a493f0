import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startDevService, type DevService } from '../support/devservice'
import { builtServiceOrigin, openBrowser, type BrowserSession } from '../support/browser'

describe('devservice serves the web app to Chromium', () => {
  let svc: DevService
  let browser: BrowserSession

  beforeAll(async () => {
    svc = await startDevService()
    browser = await openBrowser(svc)
  })
  afterAll(async () => {
    await browser?.close()
    await svc?.stop()
  })

  it('serves index.html at / and for a deep page address (history fallback)', async () => {
    const { page } = browser
    const root = await page.goto(svc.baseUrl + '/')
    expect(root?.status()).toBe(200)
    expect(root?.headers()['content-type']).toContain('text/html')
    const rootHtml = await root!.text()
    expect(rootHtml).toContain('<div id="app"')

    const deep = await page.goto(svc.baseUrl + '/messages/some/deep/path?x=1')
    expect(deep?.status()).toBe(200)
    expect(await deep!.text()).toBe(rootHtml)
    // The page's own modules load from the same folder.
    await page.waitForLoadState('load')
    expect(await page.locator('#app').count()).toBe(1)

    // A missing module is a 404, not the page (so a stale bundle fails loudly).
    expect((await fetch(svc.baseUrl + '/assets/no-such-file.js')).status).toBe(404)
  })

  it('answers /api/v1/config from inside the page, cross-checked against the service', async () => {
    const { page } = browser
    await page.goto(svc.baseUrl + '/')
    await svc.hooks.setConfig('minPasswordLength', 8)
    const reply = await page.evaluate(async () => {
      const r = await fetch('/api/v1/config?keys=minPasswordLength,passwordRule,unknownKey')
      return { status: r.status, body: await r.json() }
    })
    expect(reply.status).toBe(200)
    expect(reply.body).toMatchObject({ code: 200, success: true })
    expect(reply.body.data).toEqual({ minPasswordLength: 8, passwordRule: 'alphanumeric' })
    expect(await svc.hooks.requestCount('/config', 'GET')).toBeGreaterThanOrEqual(1)
  })

  it('a page on another loopback port may call the API (CORS for the client headers)', async () => {
    const { page } = browser
    // The built app calls the service origin it was built for; that origin is forwarded here.
    await page.goto(svc.baseUrl + '/')
    const key = await page.evaluate(async (api) => {
      const r = await fetch(api + '/encrypted-text/key', {
        headers: { Authorization: 'Bearer x', 'X-Locale': 'zh-CN', 'X-Device-Id': 'abc', 'Content-Type': 'application/json' },
      })
      return (await r.json()).data.key as string
    }, svc.apiUrl.replace('127.0.0.1', 'localhost'))
    const direct = await svc.api('/encrypted-text/key')
    expect(direct.body.data.key).not.toBe('')
    expect(key).toBe(direct.body.data.key)
  })

  it('forwards calls to the built-in service host to this devservice and records them', async () => {
    const { page } = browser
    await page.goto(svc.baseUrl + '/')
    browser.requests.length = 0
    const api = builtServiceOrigin() + '/api/v1'
    const reply = await page.evaluate(async (base) => {
      const r = await fetch(base + '/config?keys=passwordRule', { headers: { 'X-Locale': 'en-US' } })
      return r.json()
    }, api)
    expect(reply.data).toEqual({ passwordRule: 'alphanumeric' })
    const sent = browser.requests.find((r) => r.url.includes('/config?keys=passwordRule'))
    expect(sent?.headers['x-locale']).toBe('en-US')
  })
})
