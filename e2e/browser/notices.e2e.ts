// Notices against the devservice in Chromium: the group notices page clears its badge, an appeal
// survives a reload as submitted, a settings switch saves the whole notifications section, and a
// notice filed by the service shows up with its badge while the app is open.
import { createHash } from 'node:crypto'
import { mkdirSync } from 'node:fs'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startDevService, type DevService } from '../support/devservice'
import { openBrowser, type BrowserSession } from '../support/browser'
import { openApp } from '../support/home'

const poll = <T>(fn: () => T | Promise<T>, timeout = 60_000) => expect.poll(fn, { timeout, interval: 100 })
const sha256 = (s: string) => createHash('sha256').update(s, 'utf8').digest('hex')

async function until(check: () => Promise<boolean>, what: string, timeout = 60_000): Promise<void> {
  const end = Date.now() + timeout
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await new Promise((r) => setTimeout(r, 100))
  }
}

async function hook(svc: DevService, path: string, body: unknown): Promise<any> {
  const res = await fetch(svc.baseUrl + path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) })
  const json: any = await res.json().catch(() => null)
  if (!res.ok) throw new Error(`POST ${path}: ${res.status} ${json?.message ?? ''}`)
  return json?.data
}

function open(svc: DevService, opts: Parameters<typeof openBrowser>[1] = {}): Promise<BrowserSession> {
  return openApp(svc, opts)
}

async function signIn(svc: DevService, username: string, session: BrowserSession): Promise<void> {
  const { page } = session
  await page.goto(svc.baseUrl + '/login')
  await page.locator('[data-test=username] input').fill(username)
  await page.locator('[data-test=password] input').fill('abc123')
  await page.locator('button[data-test=submit]').click()
  await page.waitForURL((u) => u.pathname === '/messages')
  await until(async () => (await svc.hooks.socketCount(username)) > 0, `${username}'s socket`)
}

/** An in-app navigation (no reload), as a link inside the app makes it. */
async function go(page: Page, path: string): Promise<void> {
  await page.evaluate((p) => {
    history.pushState(history.state, '', p)
    dispatchEvent(new PopStateEvent('popstate', { state: history.state }))
  }, path)
  await page.waitForURL((u) => u.pathname === path)
}

describe('notices', () => {
  let svc: DevService
  let session: BrowserSession
  let token: string
  const username = 'notice_ann'

  const summary = async () => (await svc.api('/badges/summary', { token })).body.data
  const notice = (type: string, payload: Record<string, unknown> = {}, extra: Record<string, unknown> = {}) =>
    hook(svc, '/__test/inbox', { username, type, payload, ...extra })

  beforeAll(async () => {
    svc = await startDevService()
    await svc.hooks.createUser({
      username,
      password: 'abc123',
      nickname: '安',
      settings: { notifications: { desktop: false, email: true, sound: true, doNotDisturbStart: '23:30' } },
    })
    token = (await svc.api('/auth/login', { method: 'POST', body: { username, password: sha256('abc123') } })).body.data.tokens.accessToken
    session = await open(svc)
    await signIn(svc, username, session)
  }, 120_000)

  afterAll(async () => {
    await session?.close()
    await svc?.stop()
  })

  it('the group notices page with 3 pending join requests marks them read and zeroes the group badge', async () => {
    const { page, requests } = session
    for (const name of ['甲群', '乙群', '丙群']) await notice('group.join_request', { groupId: `g-${name}`, groupName: name })
    expect((await summary()).groups.pendingJoinRequests).toBe(3)
    await go(page, '/group-notifications')
    await page.locator('[data-page=group-notifications] .notice-row').first().waitFor()
    await poll(() => page.locator('[data-page=group-notifications] .notice-row').count()).toBe(3)
    await poll(async () => (await summary()).groups.pendingJoinRequests).toBe(0)
    const marks = requests.filter((r) => r.method === 'POST' && r.url.includes('/notifications/inbox/mark-all-read'))
    expect(marks.map((r) => JSON.parse(r.postData ?? '{}'))).toContainEqual({ bucket: 'groups', status: 'open' })
    await expect(page.locator('[data-page=group-notifications]').innerText()).resolves.toContain('有新用户申请加入 乙群')
    // A removal filed while the page is open joins the list.
    await notice('group.member.removed', { groupId: 'g-x', groupName: '丁群', operatorName: '群主' })
    await poll(() => page.locator('[data-page=group-notifications] .notice-row').count()).toBe(4)
    await expect(page.locator('[data-page=group-notifications] .notice-row').first().innerText()).resolves.toContain('操作人：群主')
  })

  it('an appeal shows as submitted after a reload', async () => {
    const { page, requests } = session
    await notice('moderation.ban', { metadata: { caseId: 'case-e2e', banDuration: 24 } })
    await go(page, '/system-notifications')
    const row = page.locator('[data-page=system-notifications] .notice-row.action-ban')
    await row.waitFor()
    await expect(row.innerText()).resolves.toContain('（24小时）')
    await row.locator('[data-test=appeal]').click()
    await page.locator('[data-test=appeal-reason]').fill('  我没有违规  ')
    await page.locator('[data-test=appeal-submit]').click()
    await poll(() => row.locator('[data-test=appeal-state]').textContent()).toBe('已申诉')
    const sent = requests.find((r) => r.url.includes('/moderation/cases/case-e2e/appeal'))
    expect(JSON.parse(sent?.postData ?? '{}')).toEqual({ reason: '我没有违规' })

    await page.reload()
    const again = page.locator('[data-page=system-notifications] .notice-row.action-ban')
    await again.waitFor()
    await poll(() => again.locator('[data-test=appeal-state]').textContent()).toBe('已申诉')
    expect(await again.locator('[data-test=appeal]').count()).toBe(0)
  })

  it('a settings switch sends the whole stored notifications section', async () => {
    const { page, requests } = session
    await go(page, '/notifications')
    const sound = page.locator('[data-setting=sound]')
    await sound.waitFor()
    const before = requests.length
    await sound.click()
    await poll(() => requests.slice(before).filter((r) => r.method === 'PUT' && r.url.includes('/users/me/settings')).length).toBe(1)
    const put = requests.slice(before).find((r) => r.method === 'PUT' && r.url.includes('/users/me/settings'))
    const section = JSON.parse(put?.postData ?? '{}').notifications
    expect(section).toMatchObject({
      sound: false,
      desktop: false,
      email: true,
      messageNotification: true,
      vibration: true,
      preview: true,
      doNotDisturb: false,
      doNotDisturbStart: '23:30',
      doNotDisturbEnd: '08:00',
      groupNotification: true,
      onlyMentioned: false,
    })
    await poll(async () => (await svc.api('/users/me', { token })).body.data.settings.notifications).toMatchObject({ sound: false, desktop: false })
  })

  it('a notice the service files while the app is open appears with its badge', async () => {
    const { page } = session
    await go(page, '/service-notifications')
    await page.locator('[data-page=service-notifications]').waitFor()
    const system = page.locator('[data-entry=system]')
    // Earlier tests read their notices: no system news yet.
    await poll(async () => (await system.count()) === 0 || (await system.locator('.notification-entry__badge').count()) === 0).toBe(true)
    await notice('wallet.recharge', {}, { title: '充值成功' })
    await poll(() => system.locator('.notification-entry__badge').textContent()).toBe('1')
    await expect(system.innerText()).resolves.toContain('1 条新通知')
  })

  it.skipIf(!process.env.NOTICES_SHOTS_DIR)('screenshots of the system notices and settings pages', async () => {
    const dir = process.env.NOTICES_SHOTS_DIR as string
    mkdirSync(dir, { recursive: true })
    await notice('moderation.mute', { metadata: { caseId: 'case-shot', banDuration: 0 } })
    await notice('report.penalty', { metadata: { penaltyStage: 'report_ban', reportBanDuration: 48 } })
    await notice('system.notification', {}, { title: '待处理', body: '举报工单积压，已达 12 条' })
    await notice('moderation.remove', { metadata: { targetType: 'moment', caseId: 'case-r', appealStatus: 'approved' } })
    for (const scheme of ['light', 'dark'] as const) {
      for (const [label, width] of [['narrow', 390], ['wide', 1280]] as const) {
        const shot = await open(svc, { viewport: { width, height: 844 }, colorScheme: scheme })
        try {
          await signIn(svc, username, shot)
          // Let the sign-in toast go.
          await shot.page.waitForTimeout(3500)
          for (const [name, path, ready] of [
            ['system-notifications', '/system-notifications', '.notice-row'],
            ['notification-settings', '/notifications', '[data-setting=sound]'],
          ] as const) {
            await go(shot.page, path)
            await shot.page.locator(ready).first().waitFor()
            await shot.page.waitForTimeout(400)
            await shot.page.screenshot({ path: `${dir}/${name}-${scheme}-${label}.png` })
          }
        } finally {
          await shot.close()
        }
      }
    }
  }, 180_000)
})
