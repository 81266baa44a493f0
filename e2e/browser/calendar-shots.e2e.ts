// Screenshots of the calendar and attendance pages, light and dark, narrow and wide, for a person
// to look at (saved outside the repository under $VELNOR_SHOTS_DIR; skipped when it is not set).
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startDevService, type DevService } from '../support/devservice'
import { hook, makePerson, openApp, signInUi, type TestPerson } from '../support/home'

const dir = process.env.VELNOR_SHOTS_DIR
const ZONE = 'Asia/Shanghai'
const keyOf = (ms: number) => new Date(ms).toLocaleDateString('en-CA', { timeZone: ZONE })
const at = (key: string, hm: string) => new Date(`${key}T${hm}:00+08:00`).toISOString()

describe.skipIf(!dir)('calendar screenshots', () => {
  let svc: DevService
  let me: TestPerson
  let firstId = ''
  const today = keyOf(Date.now())
  const tomorrow = keyOf(Date.now() + 86_400_000)

  beforeAll(async () => {
    svc = await startDevService()
    me = await makePerson(svc, 'cal_shot', '小明')
    await svc.api('/users/me/settings', { method: 'PUT', body: { timezone: ZONE }, token: me.token })
    const events = [
      { title: '产品周会', startAt: at(today, '09:00'), endAt: at(today, '10:30'), labelId: 'meeting', color: '#34C759', location: '三楼会议室' },
      { title: 'Design review', startAt: at(today, '14:00'), endAt: at(today, '14:30'), labelId: 'work', color: '#007AFF', meetingLink: 'https://meet.example.com/abc' },
      { title: '夜间发布', startAt: at(today, '22:00'), endAt: at(tomorrow, '02:00'), labelId: 'important', color: '#FF3B30', description: '发布新版本，回滚预案见文档' },
      { title: '健身', startAt: at(tomorrow, '18:00'), endAt: at(tomorrow, '19:00'), labelId: 'personal', color: '#AF52DE' },
    ]
    for (const e of events) {
      const r = await svc.api('/calendar/events', { method: 'POST', body: e, token: me.token })
      firstId ||= String(r.body.data.id)
    }
    const ent = await hook(svc, '/__test/enterprises', 'POST', { name: '星河科技', owner: me.username })
    await svc.api('/users/current-enterprise', { method: 'PUT', body: { enterpriseId: ent.id }, token: me.token })
    const past = keyOf(Date.now() - 2 * 86_400_000)
    const before = keyOf(Date.now() - 3 * 86_400_000)
    await hook(svc, '/__test/attendance/punch', 'POST', { username: me.username, enterpriseId: ent.id, type: 'in', at: `${before}T09:02:00+08:00` })
    await hook(svc, '/__test/attendance/punch', 'POST', { username: me.username, enterpriseId: ent.id, type: 'out', at: `${before}T18:07:00+08:00` })
    await hook(svc, '/__test/attendance/punch', 'POST', { username: me.username, enterpriseId: ent.id, type: 'in', at: `${past}T08:55:00+08:00` })
  }, 120_000)
  afterAll(async () => {
    await svc?.stop()
  })

  for (const scheme of ['light', 'dark'] as const) {
    for (const [label, width] of [['narrow', 430], ['wide', 1280]] as const) {
      it(`calendar ${scheme} ${label}`, async () => {
        const session = await openApp(svc, { viewport: { width, height: 860 }, colorScheme: scheme })
        try {
          const { page } = session
          await signInUi(svc, page, me.username)
          const shot = async (name: string) => {
            await page.waitForTimeout(400)
            await page.screenshot({ path: `${dir}/${name}-${scheme}-${label}.png` })
          }
          await page.goto(`${svc.baseUrl}/calendar`)
          await page.locator(`.calendar-month__cell[data-date="${today}"]`).click()
          await page.locator('.calendar-agenda__item').first().waitFor()
          await shot('calendar-month')
          await page.locator('.calendar-page__toolbar button', { hasText: '周' }).first().click()
          await page.locator('.week-grid__event').first().waitFor()
          await page.locator('.week-grid__scroll').evaluate((el) => (el.scrollTop = 8 * 60))
          await shot('calendar-week')
          await page.locator('.calendar-page__toolbar button', { hasText: '日' }).first().click()
          await shot('calendar-day')
          await page.goto(`${svc.baseUrl}/calendar/detail/${firstId}`)
          await page.locator('.calendar-detail__title').waitFor()
          await shot('calendar-detail')
          await page.goto(`${svc.baseUrl}/calendar/new?date=${tomorrow}`)
          await page.locator('.calendar-form input').first().fill('客户拜访')
          await shot('calendar-form')
          await page.goto(`${svc.baseUrl}/checkIn`)
          await page.locator('[data-testid=server-clock]').waitFor()
          await shot('checkin')
          await page.goto(`${svc.baseUrl}/checkIn/records`)
          await page.locator('.check-records__day').first().waitFor()
          await shot('checkin-records')
          expect(await page.locator('.check-records__makeup').count()).toBeGreaterThan(0)
        } finally {
          await session.close()
        }
      }, 120_000)
    }
  }
})
