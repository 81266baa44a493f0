// Sign-in in Chromium against a real devservice: what goes over the wire, the landing page,
// the second step, a refusal, and a restart that restores the session from the account list.
import { createHash } from 'node:crypto'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startDevService, type DevService } from '../support/devservice'
import { firstPageShown, openBrowser, replyHandled, type BrowserSession, type RecordedRequest } from '../support/browser'

// The machine may be busy: give asynchronous outcomes time to appear.
const poll = <T>(fn: () => T | Promise<T>) => expect.poll(fn, { timeout: 60_000, interval: 100 })

const sha256 = (s: string) => createHash('sha256').update(s, 'utf8').digest('hex')

async function register(svc: DevService, username: string, password: string): Promise<void> {
  const captcha = await svc.api('/auth/captcha')
  const captchaId = captcha.body.data.captchaId
  const solved = await svc.api('/auth/captcha/verify', {
    method: 'POST',
    body: { captchaId, track: [{ t: 0, x: 0 }, { t: 180, x: 0.5 }, { t: 420, x: 1 }] },
  })
  expect(solved.status).toBe(200)
  const reg = await svc.api('/auth/register', {
    method: 'POST',
    body: {
      username,
      email: `${username}@example.test`,
      password: sha256(password),
      captchaId,
      captchaCode: '1',
      agreeToTerms: true,
      agreeToPrivacy: true,
    },
  })
  expect([200, 201]).toContain(reg.status)
}

async function fillAndSubmit(page: Page, username: string, password: string): Promise<void> {
  await page.locator('[data-test=username] input').fill(username)
  await page.locator('[data-test=password] input').fill(password)
  await page.locator('button[data-test=submit]').click()
}

/** The terms re-consent overlay would cover the form; this install has already agreed. */
async function openAgreed(svc: DevService, opts: Parameters<typeof openBrowser>[1] = {}): Promise<BrowserSession> {
  const cfg = await svc.api('/config?keys=termsVersion')
  const version = String(cfg.body?.data?.termsVersion ?? '')
  const session = await openBrowser(svc, opts)
  if (version) {
    await session.context.addInitScript((v) => localStorage.setItem('agreed_terms_version', v), version)
  }
  return session
}

function loginCalls(requests: RecordedRequest[]): RecordedRequest[] {
  return requests.filter((r) => r.method === 'POST' && new URL(r.url).pathname === '/api/v1/auth/login')
}

describe('sign-in against the devservice', () => {
  let svc: DevService
  let browser: BrowserSession

  beforeAll(async () => {
    svc = await startDevService()
    await register(svc, 'signin_alice', 'abc123')
    browser = await openAgreed(svc)
  })
  afterAll(async () => {
    await browser?.close()
    await svc?.stop()
  })

  it('signs in with the password only as its SHA-256 hex, with locale and a stable device id, and lands on the messages page', async () => {
    const { page, requests } = browser
    await page.goto(svc.baseUrl + '/login')
    await fillAndSubmit(page, 'signin_alice', 'abc123')
    await poll(() => page.getByText('登录成功').count()).toBeGreaterThan(0)
    await page.waitForURL((u) => u.pathname === '/messages')

    const [call] = loginCalls(requests)
    expect(call).toBeTruthy()
    const body = JSON.parse(call.postData ?? '{}')
    expect(body.password).toBe(sha256('abc123'))
    expect(call.postData).not.toContain('abc123"')
    expect(call.headers['x-locale']).toBe('zh-CN')
    const deviceId = call.headers['x-device-id']
    expect(deviceId).toMatch(/^[0-9a-f]{32}$/)
    // Every later call carries the same device id and the bearer token.
    await poll(() => requests.some((r) => new URL(r.url).pathname === '/api/v1/users/me')).toBe(true)
    const me = requests.find((r) => new URL(r.url).pathname === '/api/v1/users/me')!
    expect(me.headers['x-device-id']).toBe(deviceId)
    expect(me.headers['authorization']).toMatch(/^Bearer \S+\.\S+\.\S+$/)
    expect(me.headers['x-account-install-id']).toMatch(/^[0-9a-f]{32}$/)
    expect(call.headers['x-account-install-id']).toBeUndefined()
  })

  it('a wrong password shows the service text and stays on the sign-in page', async () => {
    const other = await openAgreed(svc)
    try {
      const { page } = other
      await page.goto(svc.baseUrl + '/login')
      await fillAndSubmit(page, 'signin_alice', 'wrong-password-1')
      await poll(() => page.locator('[data-test=form-error]').textContent()).toBe('用户名或密码错误')
      expect(new URL(page.url()).pathname).toBe('/login')
      expect(await page.getByText('登录已过期，请重新登录').count()).toBe(0)
    } finally {
      await other.close()
    }
  })

  it('the second step takes the code that was sent and signs in', async () => {
    await svc.hooks.createUser({
      username: 'signin_bob',
      password: 'abc123',
      email: 'bob@example.test',
      emailVerified: true,
      settings: { security: { loginProtection: true } },
    })
    const other = await openAgreed(svc)
    try {
      const { page } = other
      await page.goto(svc.baseUrl + '/login')
      await fillAndSubmit(page, 'signin_bob', 'abc123')
      await page.waitForURL((u) => u.pathname === '/auth/login-verification')
      const url = new URL(page.url())
      const sent = await svc.hooks.lastCode('signin_bob')
      expect(sent?.pendingId).toBe(url.searchParams.get('pendingId'))
      expect(await page.getByText(url.searchParams.get('maskedTarget') ?? '~', { exact: false }).count()).toBeGreaterThan(0)
      await page.locator('[data-test=code] input').fill(sent!.code)
      await page.locator('button[data-test=verify]').click()
      await poll(() => page.getByText('登录成功').count()).toBeGreaterThan(0)
      await page.waitForURL((u) => u.pathname === '/messages')
      const token = await page.evaluate(() => sessionStorage.getItem('velnor_access_token'))
      expect(token).toMatch(/\./)
    } finally {
      await other.close()
    }
  })

  it('after a restart the account list signs the window back into the active account', async () => {
    await svc.hooks.createUser({ username: 'signin_carol', password: 'abc123' })
    const first = await openAgreed(svc)
    const profile = first.userDataDir
    let deviceId = ''
    try {
      await first.page.goto(svc.baseUrl + '/login')
      await fillAndSubmit(first.page, 'signin_carol', 'abc123')
      await first.page.waitForURL((u) => u.pathname === '/messages')
      const stored = await first.page.evaluate(() => ({
        sessions: JSON.parse(localStorage.getItem('velnor_account_sessions') ?? '[]'),
        inLocal: localStorage.getItem('velnor_access_token'),
        device: localStorage.getItem('velnor_device_id'),
      }))
      expect(stored.sessions.map((s: { username: string }) => s.username)).toEqual(['signin_carol'])
      expect(stored.inLocal).toBeNull()
      deviceId = stored.device ?? ''
    } finally {
      // Close without removing the profile: a restart of the same install.
      await first.context.close()
    }
    const again = await openAgreed(svc, { userDataDir: profile })
    try {
      const { page, requests } = again
      // What this window held before the app started: nothing (per-window storage is gone).
      await page.addInitScript(() => {
        const w = window as unknown as { __tokenAtStart?: string | null }
        if (w.__tokenAtStart === undefined) w.__tokenAtStart = sessionStorage.getItem('velnor_access_token')
      })
      await page.goto(svc.baseUrl + '/messages')
      await poll(() => requests.some((r) => new URL(r.url).pathname === '/api/v1/users/me')).toBe(true)
      // The first navigation has finished (a refused account would have been sent to /login).
      await firstPageShown(page)
      expect(new URL(page.url()).pathname).toBe('/messages')
      // Remember-me was not ticked: the restart brings back no name for the sign-in form.
      expect(await page.evaluate(() => localStorage.getItem('velnor_last_login_username'))).toBeNull()
      expect(await page.evaluate(() => (window as unknown as { __tokenAtStart?: string | null }).__tokenAtStart)).toBeNull()
      expect(await page.evaluate(() => sessionStorage.getItem('velnor_access_token'))).toMatch(/\./)
      const me = requests.find((r) => new URL(r.url).pathname === '/api/v1/users/me')!
      expect(me.headers['x-device-id']).toBe(deviceId)
      const reply = await svc.api('/users/me', { token: me.headers['authorization'].slice(7) })
      expect(reply.body.data.username).toBe('signin_carol')
    } finally {
      await again.close()
      const { rmSync } = await import('node:fs')
      rmSync(profile, { recursive: true, force: true })
    }
  })

  it('adds a second account: both stay in the account list and the second becomes active', async () => {
    await svc.hooks.createUser({ username: 'signin_dan', password: 'abc123' })
    await svc.hooks.createUser({ username: 'signin_eve', password: 'abc123' })
    const session = await openAgreed(svc)
    try {
      const { page, requests } = session
      await page.goto(svc.baseUrl + '/login')
      await fillAndSubmit(page, 'signin_dan', 'abc123')
      await page.waitForURL((u) => u.pathname === '/messages')
      await page.goto(svc.baseUrl + '/login?mode=add-account')
      // A signed-in user sees the sign-in page only in add-account mode.
      await page.waitForSelector('[data-test=username] input')
      expect(await page.getByText('添加账号').count()).toBeGreaterThan(0)
      await fillAndSubmit(page, 'signin_eve', 'abc123')
      await poll(() => page.getByText('账号已添加').count()).toBeGreaterThan(0)
      await page.waitForURL((u) => u.pathname === '/me')
      const stored = await page.evaluate(() => ({
        names: JSON.parse(localStorage.getItem('velnor_account_sessions') ?? '[]').map((s: { username: string }) => s.username),
        active: localStorage.getItem('velnor_active_account_user_id'),
      }))
      expect(stored.names.sort()).toEqual(['signin_dan', 'signin_eve'])
      const token = await page.evaluate(() => sessionStorage.getItem('velnor_access_token'))
      const me = await svc.api('/users/me', { token: token ?? '' })
      expect(me.body.data.username).toBe('signin_eve')
      expect(String(me.body.data.id)).toBe(stored.active)
      // Both accounts are linked to this install on the service.
      await poll(() => {
        const links = requests.filter((r) => new URL(r.url).pathname === '/api/v1/auth/accounts/link')
        return new Set(links.map((r) => r.headers['authorization'])).size
      }).toBe(2)
    } finally {
      await session.close()
    }
  })

  it('a remembered sign-in name survives a restart in local storage', async () => {
    await svc.hooks.createUser({ username: 'signin_gina', password: 'abc123' })
    const first = await openAgreed(svc)
    const profile = first.userDataDir
    try {
      await first.page.goto(svc.baseUrl + '/login')
      await first.page.locator('[data-test=remember-me] input').check()
      await fillAndSubmit(first.page, 'signin_gina', 'abc123')
      await first.page.waitForURL((u) => u.pathname === '/messages')
      expect(await first.page.evaluate(() => localStorage.getItem('velnor_last_login_username'))).toBe('signin_gina')
      // A page load in the same window runs start-up again: the name stays where it is.
      await first.page.reload()
      await firstPageShown(first.page)
      expect(await first.page.evaluate(() => localStorage.getItem('velnor_last_login_username'))).toBe('signin_gina')
    } finally {
      await first.context.close()
    }
    const again = await openAgreed(svc, { userDataDir: profile })
    try {
      await again.page.goto(svc.baseUrl + '/login?mode=add-account')
      const name = again.page.locator('[data-test=username] input')
      await name.waitFor()
      await poll(() => name.inputValue()).toBe('signin_gina')
      expect(await again.page.evaluate(() => sessionStorage.getItem('velnor_last_login_username'))).toBeNull()
    } finally {
      await again.close()
      const { rmSync } = await import('node:fs')
      rmSync(profile, { recursive: true, force: true })
    }
  })

  it('an expired access token is refreshed once, the call retried, and the saved account gets the new pair', async () => {
    await svc.hooks.createUser({ username: 'signin_finn', password: 'abc123' })
    const session = await openAgreed(svc)
    try {
      const { page } = session
      // Sign-in with tokens of the normal lifetime: nothing expires while a slow machine signs in.
      await page.goto(svc.baseUrl + '/login')
      await fillAndSubmit(page, 'signin_finn', 'abc123')
      await page.waitForURL((u) => u.pathname === '/messages')
      const before = await page.evaluate(() => JSON.parse(localStorage.getItem('velnor_account_sessions') ?? '[]')[0])
      expect(before?.refreshToken).toBeTruthy()

      // An access token of the same account that has certainly expired: issued with a 1 s
      // lifetime, then asked of the service until it refuses it, however long that takes.
      await svc.hooks.setTokenTtl({ accessSeconds: 1 })
      let expired = ''
      try {
        const issued = await svc.api('/auth/login', { method: 'POST', body: { username: 'signin_finn', password: sha256('abc123') } })
        expired = issued.body.data.tokens.accessToken
      } finally {
        await svc.hooks.setTokenTtl({ accessSeconds: 3600 })
      }
      await poll(async () => (await svc.api('/users/me', { token: expired })).status).toBe(401)
      await page.evaluate((t) => sessionStorage.setItem('velnor_access_token', t), expired)
      await svc.hooks.resetRequestCounts()

      // A reload loads the user again with the expired token.
      await page.reload()
      await firstPageShown(page)
      expect(new URL(page.url()).pathname).toBe('/messages')
      const now = await page.evaluate(() => JSON.parse(localStorage.getItem('velnor_account_sessions') ?? '[]')[0])
      expect(now.refreshToken).toBeTruthy()
      expect(now.refreshToken).not.toBe(before.refreshToken)
      expect(now.accessToken).not.toBe(before.accessToken)
      expect(now.accessToken).not.toBe(expired)
      expect(await page.evaluate(() => sessionStorage.getItem('velnor_access_token'))).toBe(now.accessToken)
      expect(await svc.hooks.requestCount('/auth/refresh', 'POST')).toBe(1)
      expect(await page.getByText('登录已过期，请重新登录').count()).toBe(0)
    } finally {
      await session.close()
    }
  })
})
