// Approvals against a real devservice: A asks B then C; B approves from the hub; C sees the
// request only then and must give a reason to reject; A resubmits the rejected request; opening
// A's approval notices clears the badge. A forgotten sign-out's make-up opens the titled form.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startDevService, type DevService } from '../support/devservice'
import { hook, makePerson, openApp, signInUi, type TestPerson } from '../support/home'

const poll = <T>(fn: () => T | Promise<T>) => expect.poll(fn, { timeout: 20_000, interval: 200 })

async function pickPeople(page: Page, names: string[]): Promise<void> {
  const picker = page.locator('[data-test=contact-picker]')
  await picker.waitFor()
  for (const n of names) await picker.locator('[data-test=contact-picker-row]', { hasText: n }).click()
  await page.locator('[data-test=contact-picker-confirm]').click()
}

async function pendingCardTitles(page: Page): Promise<string[]> {
  return page.locator('[data-test=section-pending] [data-test=approval-card] .ap-card__title').allInnerTexts()
}

describe('approvals', () => {
  let svc: DevService
  let a: TestPerson
  let b: TestPerson
  let c: TestPerson
  let enterpriseId = ''

  beforeAll(async () => {
    svc = await startDevService()
    a = await makePerson(svc, 'appr_amy', '艾米')
    b = await makePerson(svc, 'appr_bob', '鲍勃')
    c = await makePerson(svc, 'appr_cyd', '赛德')
    enterpriseId = String((await hook(svc, '/__test/enterprises', 'POST', { name: '星河科技', owner: a.username })).id)
    for (const p of [b, c]) await hook(svc, `/__test/enterprises/${enterpriseId}/members`, 'POST', { username: p.username })
    for (const p of [a, b, c]) await svc.api('/users/current-enterprise', { method: 'PUT', body: { enterpriseId }, token: p.token })
  }, 120_000)
  afterAll(async () => {
    await svc?.stop()
  })

  it('runs a request step by step, refuses a blank rejection, resubmits and clears the notices badge', async () => {
    const sa = await openApp(svc, { viewport: { width: 1280, height: 860 } })
    const sb = await openApp(svc, { viewport: { width: 1280, height: 860 } })
    const sc = await openApp(svc, { viewport: { width: 1280, height: 860 } })
    try {
      const [A, B, C] = [sa.page, sb.page, sc.page]
      await Promise.all([signInUi(svc, A, a.username), signInUi(svc, B, b.username), signInUi(svc, C, c.username)])

      // A asks B, then C.
      await A.goto(`${svc.baseUrl}/approvals/new`)
      await A.locator('[data-test=type-custom]').click()
      await A.locator('[data-test=continue]').click()
      await A.locator('[data-test=field-title] input').fill('Trip')
      await A.locator('[data-test=pick-approvers]').click()
      await pickPeople(A, ['鲍勃', '赛德'])
      expect(await A.locator('[data-test=approver-list] li').allInnerTexts()).toEqual(['鲍勃', '赛德'])
      await A.locator('[data-test=submit]').click()
      await A.waitForURL((u) => u.pathname === '/approvals')
      const mine = await svc.api('/messages/approvals/my?page=1&limit=20', { token: a.token })
      const first = mine.body.data.items.find((x: { title: string }) => x.title === 'Trip')
      expect(first.status).toBe('pending')

      // C is not due yet: nothing awaits C.
      await C.goto(`${svc.baseUrl}/approvals`)
      await C.locator('[data-test=section-pending]', { hasText: '暂无待审批事项' }).waitFor()
      expect(await pendingCardTitles(C)).toEqual([])

      // B approves from the hub with an optional comment left empty.
      await B.goto(`${svc.baseUrl}/approvals`)
      const card = B.locator('[data-test=section-pending] [data-test=approval-card]', { hasText: 'Trip' })
      await card.locator('[data-test=card-approve]').click()
      await B.locator('.input-dialog .ve-button--primary, .input-dialog button:has-text("确认通过")').last().click()
      await B.locator('text=审批通过').first().waitFor()

      // Now C sees it, and a blank reason is refused.
      await C.reload()
      const cCard = C.locator('[data-test=section-pending] [data-test=approval-card]', { hasText: 'Trip' })
      await cCard.waitFor()
      await cCard.locator('[data-test=card-reject]').click()
      const confirm = C.locator('.input-dialog button:has-text("确认拒绝")')
      await C.locator('.input-dialog textarea').fill('   ')
      await confirm.click()
      await C.locator('text=拒绝理由为必填项').first().waitFor()
      await C.locator('.input-dialog textarea').fill('日期不对')
      await confirm.click()
      await C.locator('text=已拒绝').first().waitFor()
      await poll(async () => (await svc.api(`/messages/approvals/${first.id}`, { token: a.token })).body.data.status).toBe('rejected')

      // A resubmits from the detail page: the copy keeps the title and both approvers in order.
      await A.goto(`${svc.baseUrl}/approval/${first.id}`)
      await A.locator('[data-test=detail-status]', { hasText: '已拒绝' }).waitFor()
      await A.locator('[data-test=resubmit]').click()
      await A.waitForURL((u) => u.pathname === '/approvals/new' && u.searchParams.get('resubmitFrom') === String(first.id))
      await poll(() => A.locator('[data-test=field-title] input').inputValue()).toBe('Trip')
      expect(await A.locator('[data-test=approver-list] li').allInnerTexts()).toEqual(['鲍勃', '赛德'])
      await A.locator('[data-test=submit]').click()
      await A.waitForURL((u) => u.pathname === '/approvals')
      const again = await svc.api('/messages/approvals/my?page=1&limit=20', { token: a.token })
      const trips = again.body.data.items.filter((x: { title: string }) => x.title === 'Trip')
      expect(trips.map((x: { status: string }) => x.status).sort()).toEqual(['pending', 'rejected'])

      // A's notices: opening the page marks them read and the badge clears.
      const unread = async () => Number((await svc.api('/badges/summary', { token: a.token })).body.data.approvals.unreadApprovalNotifications)
      expect(await unread()).toBeGreaterThan(0)
      await A.goto(`${svc.baseUrl}/approval-notifications`)
      await A.locator('[data-test=approval-notice]').first().waitFor()
      await poll(unread).toBe(0)
      await poll(() => A.locator('[data-test=unread-dot]').count()).toBe(0)
      const messages = await A.locator('[data-test=notice-message]').allInnerTexts()
      expect(messages.some((m) => m.includes('Trip'))).toBe(true)
    } finally {
      await Promise.all([sa.close(), sb.close(), sc.close()])
    }
  }, 180_000)

  it('opens the make-up of a forgotten sign-out as a form titled with its day', async () => {
    const past = new Date(Date.now() - 3 * 86_400_000).toLocaleDateString('en-CA', { timeZone: 'Asia/Shanghai' })
    await svc.api('/users/me/settings', { method: 'PUT', body: { timezone: 'Asia/Shanghai' }, token: a.token })
    await hook(svc, '/__test/attendance/punch', 'POST', { username: a.username, enterpriseId, type: 'in', at: `${past}T09:00:00+08:00` })
    const session = await openApp(svc)
    try {
      const { page } = session
      await signInUi(svc, page, a.username)
      await page.goto(`${svc.baseUrl}/checkIn/records`)
      await page.locator('.check-records__bar').waitFor()
      const day = page.locator(`.check-records__day[data-date="${past}"]`)
      await page.waitForTimeout(800)
      if (!(await day.count())) await page.locator('.check-records__nav').first().click()
      await day.locator('.check-records__makeup', { hasText: '我要补签' }).click()
      await page.waitForURL((u) => u.pathname === '/approvals/new')
      await poll(() => page.locator('[data-test=field-title] input').inputValue()).toBe(`补签申请-${past}`)
    } finally {
      await session.close()
    }
  }, 120_000)
})
