// Sign-up, password recovery and signing out another device, in Chromium against a real
// devservice: the pages, the slider, the codes the service "sent", and the realtime push.
import { createHash } from 'node:crypto'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startDevService, type DevService } from '../support/devservice'
import { builtServiceOrigin, openBrowser, rerouteSockets, type BrowserSession } from '../support/browser'
import { slide } from '../support/home'

// The machine may be busy: give asynchronous outcomes time to appear.
const poll = <T>(fn: () => T | Promise<T>) => expect.poll(fn, { timeout: 60_000, interval: 100 })
const sha256 = (s: string) => createHash('sha256').update(s, 'utf8').digest('hex')

/** The terms re-consent overlay would cover the forms; this install has already agreed. */
async function openAgreed(svc: DevService): Promise<BrowserSession> {
  const cfg = await svc.api('/config?keys=termsVersion')
  const version = String(cfg.body?.data?.termsVersion ?? '')
  const session = await openBrowser(svc)
  if (version) await session.context.addInitScript((v) => localStorage.setItem('agreed_terms_version', v), version)
  // The build's socket address names the service host it was built for; this test's devservice
  // listens elsewhere, so the page's sockets are pointed at it.
  await rerouteSockets(session.context, new URL(builtServiceOrigin()).host, new URL(svc.baseUrl).host)
  return session
}


const action = (page: Page) => page.locator('button[data-test=action]')

async function fillAccountAndPassword(page: Page, username: string, password: string): Promise<void> {
  await page.locator('[data-test=username] input').fill(username)
  await page.locator('[data-test=email] input').fill(`${username}@example.test`)
  await action(page).click()
  await page.locator('[data-test=password] input').fill(password)
  await page.locator('[data-test=confirm-password] input').fill(password)
  await action(page).click()
  await page.locator('[data-test=nickname] input').waitFor()
}

async function signIn(page: Page, svc: DevService, username: string, password: string): Promise<void> {
  await page.goto(svc.baseUrl + '/login')
  await page.locator('[data-test=username] input').fill(username)
  await page.locator('[data-test=password] input').fill(password)
  await page.locator('button[data-test=submit]').click()
  await page.waitForURL((u) => u.pathname === '/messages')
}

async function socketCount(svc: DevService, username: string): Promise<number> {
  const res = await fetch(`${svc.baseUrl}/__test/ws/sockets?username=${encodeURIComponent(username)}`)
  const body: any = await res.json()
  return Number(body?.data?.sockets ?? 0)
}

describe('sign-up and recovery against the devservice', () => {
  let svc: DevService

  beforeAll(async () => {
    svc = await startDevService()
  })
  afterAll(async () => {
    await svc?.stop()
  })

  it('a newcomer signs up with the slider, lands on the avatar set-up, and signs in again elsewhere', async () => {
    const browser = await openAgreed(svc)
    try {
      const { page, requests } = browser
      await page.goto(svc.baseUrl + '/register')
      await fillAccountAndPassword(page, 'newcomer_a', 'abc123x')
      await page.locator('[data-test=nickname] input').fill('新来的')
      await slide(page)
      await page.locator('[data-test=agree] [role=switch]').click()
      await action(page).click()
      await poll(() => page.getByText('注册成功，请设置头像').count()).toBeGreaterThan(0)
      await page.waitForURL((u) => u.pathname === '/profile/avatar' && u.searchParams.get('setup') === '1')

      const call = requests.find((r) => r.method === 'POST' && new URL(r.url).pathname === '/api/v1/auth/register')!
      const body = JSON.parse(call.postData ?? '{}')
      expect(body).toMatchObject({ username: 'newcomer_a', password: sha256('abc123x'), captchaCode: '1', agreeToTerms: true, nickname: '新来的' })
      // Both fields were asked about before the form went on.
      const asked = requests.map((r) => new URL(r.url).pathname)
      expect(asked).toContain('/api/v1/auth/validate-username')
      expect(asked).toContain('/api/v1/auth/validate-email')
    } finally {
      await browser.close()
    }
    // Another device, the same account.
    const again = await openAgreed(svc)
    try {
      await signIn(again.page, svc, 'newcomer_a', 'abc123x')
    } finally {
      await again.close()
    }
  })

  it('in phone mode every text message takes a slide; the code from the service completes the sign-up', async () => {
    await svc.hooks.setConfig('requirePhoneOnRegister', true)
    const browser = await openAgreed(svc)
    try {
      const { page } = browser
      await page.goto(svc.baseUrl + '/register')
      await fillAccountAndPassword(page, 'newcomer_b', 'abc123x')
      await page.locator('[data-test=phone-number] input').fill('13812345678')
      await page.locator('button[data-test=send-sms]').click()
      await poll(() => page.locator('[data-test=captcha-error]').textContent()).toBe('请先完成滑块验证，再获取短信验证码')

      await slide(page)
      await page.locator('button[data-test=send-sms]').click()
      await poll(() => page.locator('button[data-test=send-sms]').textContent()).toMatch(/秒后重新获取/)
      // The slider went back to its start for the next message.
      await poll(() => page.locator('.slider-captcha').getAttribute('class')).toContain('slider-captcha--idle')
      const sent = await svc.hooks.lastCode('86 13812345678', 'register')
      expect(sent?.code).toMatch(/^\d{6}$/)

      await page.locator('[data-test=phone-code] input').fill(sent!.code)
      await page.locator('[data-test=agree] [role=switch]').click()
      await action(page).click()
      await page.waitForURL((u) => u.pathname === '/profile/avatar')
      const me = await svc.api('/auth/login', { body: { username: 'newcomer_b', password: sha256('abc123x') } })
      expect(me.body.data.user.phone).toBe('86 13812345678')
      expect(me.body.data.user.verification.phone.status).toBe(2)
    } finally {
      await svc.hooks.setConfig('requirePhoneOnRegister', null)
      await browser.close()
    }
  })

  it('a newcomer held for approval signs out from the gate and, once approved, signs in again', async () => {
    await svc.hooks.setRegistrationApproval(true)
    await svc.hooks.setConfig('allowPendingUserLogin', false)
    const browser = await openAgreed(svc)
    try {
      const { page } = browser
      await page.goto(svc.baseUrl + '/register')
      await fillAccountAndPassword(page, 'newcomer_c', 'abc123x')
      await slide(page)
      await page.locator('[data-test=agree] [role=switch]').click()
      await action(page).click()
      await poll(() => page.getByText('注册成功，请等待管理员审核').count()).toBeGreaterThan(0)
      await page.waitForURL((u) => u.pathname === '/pending-approval')

      await page.locator('button[data-test=logout]').click()
      await page.waitForURL((u) => u.pathname === '/login')
      expect(await page.evaluate(() => sessionStorage.getItem('velnor_access_token'))).toBeNull()

      await svc.hooks.patchUser('newcomer_c', { status: 'active', requiresApproval: false })
      await signIn(page, svc, 'newcomer_c', 'abc123x')
    } finally {
      await svc.hooks.setRegistrationApproval(false)
      await svc.hooks.setConfig('allowPendingUserLogin', null)
      await browser.close()
    }
  })

  it('recovers a password by user name: the whole address, the code, a new password, then sign-in', async () => {
    await svc.hooks.createUser({ username: 'forgetful', password: 'old123x', email: 'Forgetful@example.test' })
    const browser = await openAgreed(svc)
    try {
      const { page } = browser
      await page.goto(svc.baseUrl + '/login')
      await page.getByRole('link', { name: '忘记密码？' }).click()
      await page.waitForURL((u) => u.pathname === '/forgot-password')
      // The sign-in page has left once one name field remains.
      await poll(() => page.locator('[data-test=username] input').count()).toBe(1)
      await page.locator('[data-test=username] input').fill('forgetful')
      await action(page).click()
      await page.locator('[data-test=verify-input] input').fill('someone@example.test')
      await action(page).click()
      await poll(() => page.locator('[data-test=banner]').textContent()).toBe('邮箱与账号不匹配')

      await page.locator('[data-test=verify-input] input').fill('forgetful@example.test')
      await action(page).click()
      await poll(() => page.getByText('验证码已发送至 Fo***@example.test').count()).toBeGreaterThan(0)
      const sent = await svc.hooks.lastCode('forgetful', 'reset-password')
      await page.locator('[data-test=code] input').fill(sent!.code)
      await action(page).click()
      await page.locator('[data-test=password] input').fill('new456y')
      await page.locator('[data-test=confirm-password] input').fill('new456y')
      await action(page).click()
      await poll(() => page.getByText('密码重置成功').count()).toBeGreaterThan(0)
      await page.waitForURL((u) => u.pathname === '/login')

      await signIn(page, svc, 'forgetful', 'new456y')
      const old = await svc.api('/auth/login', { body: { username: 'forgetful', password: sha256('old123x') } })
      expect(old.status).toBe(400)
    } finally {
      await browser.close()
    }
  })
})

describe('devices against the devservice', () => {
  let svc: DevService
  let here: BrowserSession
  let there: BrowserSession

  beforeAll(async () => {
    svc = await startDevService()
    await svc.hooks.createUser({ username: 'two_devices', password: 'abc123x' })
    here = await openAgreed(svc)
    there = await openAgreed(svc)
  })
  afterAll(async () => {
    await here?.close()
    await there?.close()
    await svc?.stop()
  })

  it('signing out the other device pushes device.logged_out to it and its page lands on sign-in', async () => {
    await signIn(there.page, svc, 'two_devices', 'abc123x')
    await poll(() => socketCount(svc, 'two_devices')).toBe(1)
    const thereToken = String(await there.page.evaluate(() => sessionStorage.getItem('velnor_access_token')))
    await signIn(here.page, svc, 'two_devices', 'abc123x')
    await poll(() => socketCount(svc, 'two_devices')).toBe(2)

    await here.page.goto(svc.baseUrl + '/privacy/devices')
    await poll(() => here.page.locator('[data-test=other-device]').count()).toBe(1)
    await here.page.locator('button[data-test=logout-device]').click()
    await here.page.locator('.velnor-confirm-button.confirm').click()
    await poll(() => here.page.getByText('设备已下线').count()).toBeGreaterThan(0)
    await poll(() => here.page.locator('[data-test=other-device]').count()).toBe(0)

    // The other device hears it, says why, and returns to the sign-in page.
    await poll(() => there.page.getByText('该设备已在其他位置被下线').count()).toBeGreaterThan(0)
    await there.page.waitForURL((u) => u.pathname === '/login', { timeout: 15_000 })
    expect((await svc.api('/users/me', { token: thereToken })).status).toBe(401)
    // This device is still signed in.
    expect(new URL(here.page.url()).pathname).toBe('/privacy/devices')
    await poll(() => socketCount(svc, 'two_devices')).toBe(1)
  })
})

describe('account deletion against the devservice', () => {
  let svc: DevService

  beforeAll(async () => {
    svc = await startDevService()
  })
  afterAll(async () => {
    await svc?.stop()
  })

  it('deletes a verified account with the e-mailed code; the page signs out without an expiry notice', async () => {
    await svc.hooks.createUser({ username: 'leaving', password: 'abc123x', email: 'leaving@example.test', emailVerified: true })
    const browser = await openAgreed(svc)
    try {
      const { page } = browser
      await signIn(page, svc, 'leaving', 'abc123x')
      await poll(() => socketCount(svc, 'leaving')).toBe(1)
      await page.goto(svc.baseUrl + '/privacy/delete-account')
      const submit = page.locator('.page-header__submit')
      await page.locator('[data-test=password] input').fill('abc123x')
      await submit.click()
      await page.locator('[data-test=step-channel]').waitFor()
      await submit.click()
      await page.locator('[data-test=step-code]').waitFor()
      const sent = await svc.hooks.lastCode('leaving', 'delete-account')
      await page.locator('[data-test=code] input').fill(sent!.code)
      await submit.click()
      await page.locator('[data-test=step-confirm]').waitFor()
      await submit.click()
      await poll(() => page.getByText('账号已注销').count()).toBeGreaterThan(0)
      await page.waitForURL((u) => u.pathname === '/login')
      expect(await page.getByText('登录已过期，请重新登录').count()).toBe(0)

      const gone = await svc.api('/auth/login', { body: { username: 'leaving', password: sha256('abc123x') } })
      expect(gone.status).toBe(400)
      // The departing account is off this device's list and nothing reports an expired sign-in.
      const saved = await page.evaluate(() => localStorage.getItem('velnor_account_sessions'))
      expect(JSON.parse(saved ?? '[]')).toEqual([])
      await page.reload()
      await page.locator('[data-test=username] input').waitFor()
      expect(new URL(page.url()).pathname).toBe('/login')
      expect(await page.getByText('登录已过期，请重新登录').count()).toBe(0)
    } finally {
      await browser.close()
    }
  })
})
