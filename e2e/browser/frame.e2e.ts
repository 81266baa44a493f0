// The web frame in Chromium against a real devservice: the first paint, the guard's landings,
// the not-found page and the terms re-consent overlay.
import { createHash } from 'node:crypto'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startDevService, type DevService } from '../support/devservice'
import { firstPageShown, openBrowser, replyHandled, type BrowserSession } from '../support/browser'

const sha256 = (s: string) => createHash('sha256').update(s, 'utf8').digest('hex')

describe('web frame', () => {
  let svc: DevService
  const sessions: BrowserSession[] = []

  async function open(opts: Parameters<typeof openBrowser>[1] = {}): Promise<BrowserSession> {
    const s = await openBrowser(svc, opts)
    sessions.push(s)
    return s
  }

  beforeAll(async () => {
    svc = await startDevService()
  })
  afterAll(async () => {
    for (const s of sessions) await s.close()
    await svc?.stop()
  })

  it('paints the stored dark theme before any module runs', async () => {
    const b = await open({ colorScheme: 'light' })
    await b.context.addInitScript(() => localStorage.setItem('app_theme', 'dark'))
    // No module script may run: the theme must come from the page's own inline script.
    let blocked = 0
    await b.context.route(
      (url) => url.pathname.startsWith('/assets/') && url.pathname.endsWith('.js'),
      (route) => {
        blocked++
        return route.abort()
      },
    )
    await b.page.goto(`${svc.baseUrl}/login`, { waitUntil: 'load' })
    expect(blocked).toBeGreaterThan(0)
    const first = await b.page.evaluate(() => ({
      theme: document.documentElement.getAttribute('data-theme'),
      background: document.documentElement.style.getPropertyValue('background'),
      priority: document.documentElement.style.getPropertyPriority('background'),
      mode: document.documentElement.getAttribute('data-soft-keyboard-mode'),
      vvh: document.documentElement.style.getPropertyValue('--visual-viewport-height'),
      appMounted: document.getElementById('app')!.children.length > 0,
    }))
    expect(first.theme).toBe('dark')
    expect(first.background).toMatch(/#1a1d24|rgb\(26, 29, 36\)/)
    expect(first.priority).toBe('important')
    expect(first.mode).toBe('adjustPan')
    expect(first.vvh).toBe('800px')
    expect(first.appMounted).toBe(false)
  })

  it('an unsigned-in guarded address lands on the sign-in page with the full path to return to', async () => {
    const b = await open()
    await b.context.addInitScript(() => localStorage.setItem('agreed_terms_version', 'none'))
    await b.page.goto(`${svc.baseUrl}/groups?x=1#h`)
    await b.page.waitForURL((u) => u.pathname === '/login')
    const url = new URL(b.page.url())
    expect(url.searchParams.get('redirect')).toBe('/groups?x=1#h')
    await b.page.waitForFunction(() => document.body.classList.contains('splash-done'))
  })

  it('an unknown address shows the not-found page without fetching the user', async () => {
    await svc.hooks.createUser({ username: 'frameuser', password: 'abc123' })
    const login = await svc.api('/auth/login', { method: 'POST', body: { username: 'frameuser', password: sha256('abc123') } })
    const data = login.body?.data ?? {}
    const token: string = data.tokens?.accessToken ?? data.accessToken ?? data.token
    expect(token, JSON.stringify(login.body)).toBeTruthy()
    await svc.hooks.resetRequestCounts()

    const b = await open()
    await b.context.addInitScript((t) => {
      sessionStorage.setItem('velnor_access_token', t)
      localStorage.setItem('agreed_terms_version', 'none')
    }, token)
    await b.page.goto(`${svc.baseUrl}/definitely/not/a/page`)
    await b.page.locator('[data-not-found]').waitFor()
    await expect(b.page.locator('[data-not-found] h1').textContent()).resolves.toBe('页面不存在')
    // The last start-up step (the terms check, 2 s after mount) has been answered and handled:
    // whatever start-up would have asked of the service has been asked by now.
    await replyHandled(b.page, 'termsVersion')
    expect(b.requests.filter((r) => new URL(r.url).pathname.endsWith('/users/me'))).toEqual([])
    expect(await svc.hooks.requestCount('/users/me', 'GET')).toBe(0)

    // The same token on a guarded page does fetch the user: the count above can see it.
    await b.page.goto(`${svc.baseUrl}/contacts`)
    await expect.poll(() => svc.hooks.requestCount('/users/me', 'GET'), { timeout: 15_000 }).toBeGreaterThan(0)
  })

  it('asks for consent again when the terms version changed, stores it, and runs no script from the terms', async () => {
    await svc.hooks.setConfig('termsVersion', '2026-12')
    await svc.hooks.setConfig(
      'termsHtml',
      '<h3>新版服务协议</h3><p>条款正文</p><script>window.__termsRan = 1</script><img src="x" onerror="window.__termsRan = 2">',
    )
    const b = await open()
    await b.context.addInitScript(() => {
      if (!localStorage.getItem('agreed_terms_version')) localStorage.setItem('agreed_terms_version', '2025-01')
    })
    await b.page.goto(`${svc.baseUrl}/login`)
    const overlay = b.page.locator('[data-terms-overlay]')
    await overlay.waitFor({ timeout: 20_000 })
    await expect(overlay.locator('h2').textContent()).resolves.toBe('服务协议与隐私政策更新')
    await expect(overlay.locator('.terms-dialog__content h3').textContent()).resolves.toBe('新版服务协议')
    expect(await overlay.locator('script').count()).toBe(0)
    expect(await b.page.evaluate(() => (window as unknown as { __termsRan?: number }).__termsRan)).toBeUndefined()

    await overlay.getByRole('button', { name: '我已阅读并同意' }).click()
    await overlay.waitFor({ state: 'detached' })
    expect(await b.page.evaluate(() => localStorage.getItem('agreed_terms_version'))).toBe('2026-12')

    // Agreed once: after a reload the check runs again and asks nothing.
    const termsChecks = () => b.requests.filter((r) => r.url.includes('/config') && decodeURIComponent(r.url).includes('termsVersion')).length
    expect(termsChecks()).toBeGreaterThan(0)
    await b.page.reload()
    // The check of this page load has been answered and handled, and still no overlay.
    await replyHandled(b.page, 'termsVersion')
    expect(await overlay.count()).toBe(0)
  })

  it('a fresh load of /login with a valid stored token goes on to the messages page', async () => {
    await svc.hooks.createUser({ username: 'framefresh', password: 'abc123' })
    const login = await svc.api('/auth/login', { method: 'POST', body: { username: 'framefresh', password: sha256('abc123') } })
    const token: string = login.body.data.tokens.accessToken
    const b = await open()
    await b.context.addInitScript((t) => {
      if (!sessionStorage.getItem('velnor_access_token')) sessionStorage.setItem('velnor_access_token', t)
      localStorage.setItem('agreed_terms_version', 'none')
    }, token)
    await b.page.goto(`${svc.baseUrl}/login`)
    await firstPageShown(b.page)
    expect(new URL(b.page.url()).pathname).toBe('/messages')
    expect(await b.page.locator('[data-test=username]').count()).toBe(0)

    // Adding another account still opens the form.
    await b.page.goto(`${svc.baseUrl}/login?mode=add-account`)
    await b.page.locator('[data-test=username] input').waitFor()
    expect(new URL(b.page.url()).pathname).toBe('/login')

    // A token the service no longer accepts: the sign-in form, and the stale token is gone.
    await svc.api('/auth/logout', { method: 'POST', token })
    await b.page.goto(`${svc.baseUrl}/login`)
    await b.page.locator('[data-test=username] input').waitFor()
    await replyHandled(b.page, '/users/me')
    expect(new URL(b.page.url()).pathname).toBe('/login')
    await expect.poll(() => b.page.evaluate(() => sessionStorage.getItem('velnor_access_token')), { timeout: 15_000 }).toBeNull()
  })

  it('the text-key request carries the headers of every service call', async () => {
    await svc.hooks.setTextKey('frame-headers-key')
    await svc.hooks.createUser({ username: 'framekey', password: 'abc123' })
    const login = await svc.api('/auth/login', { method: 'POST', body: { username: 'framekey', password: sha256('abc123') } })
    const token: string = login.body.data.tokens.accessToken
    const b = await open({ locale: 'en-US' })
    await b.context.addInitScript((t) => {
      sessionStorage.setItem('velnor_access_token', t)
      localStorage.setItem('agreed_terms_version', 'none')
      localStorage.setItem('velnor_locale', 'en-US')
    }, token)
    await b.page.goto(`${svc.baseUrl}/contacts`)
    await replyHandled(b.page, '/encrypted-text/key')
    await replyHandled(b.page, '/users/me')
    const path = (r: { url: string }) => new URL(r.url).pathname
    const key = b.requests.find((r) => path(r).endsWith('/encrypted-text/key'))!
    const me = b.requests.find((r) => path(r).endsWith('/users/me'))!
    expect(key.headers['authorization']).toBe(`Bearer ${token}`)
    expect(key.headers['x-locale']).toBe('en-US')
    expect(key.headers['x-device-id']).toMatch(/^[0-9a-f]{32}$/)
    for (const name of ['x-locale', 'x-device-id', 'x-account-install-id']) {
      expect(key.headers[name], name).toBe(me.headers[name])
    }
  })

  it('serves the new-message tone as audio', async () => {
    const b = await open()
    await b.page.goto(`${svc.baseUrl}/login`)
    const tone = await b.page.evaluate(async () => {
      const res = await fetch('/sounds/new-message.mp3')
      const bytes = new Uint8Array(await res.arrayBuffer())
      return { status: res.status, type: res.headers.get('content-type'), size: bytes.length, head: Array.from(bytes.slice(0, 3)) }
    })
    expect(tone.status).toBe(200)
    expect(tone.type).toMatch(/^audio\//)
    expect(tone.size).toBeGreaterThan(0)
    // An MP3 opens with an ID3 tag or an MPEG frame sync.
    expect(tone.head[0] === 0x49 && tone.head[1] === 0x44 && tone.head[2] === 0x33 || (tone.head[0] === 0xff && (tone.head[1] & 0xe0) === 0xe0)).toBe(true)
  })
})
