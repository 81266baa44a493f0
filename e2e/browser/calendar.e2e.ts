// The calendar against a real devservice: an event made offline survives a reload and is sent
// once (with its reminder fields) when the service is back, leaving one event after the pushed
// frame; a second browser of the same user sees it; a week-view drag moves it a day and 15 min.
// Attendance: a punch locks the button across a reload; a forgotten sign-out offers the make-up.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page, Route } from 'playwright-core'
import { startDevService, type DevService } from '../support/devservice'
import { hook, makePerson, openApp, signInUi, type TestPerson } from '../support/home'

const SERVICE_ID = /^[0-9a-f]{24}$/

interface KeptEvent {
  id: string
  title: string
  startAt: string
  endAt: string
}

async function kept(page: Page, userId: string): Promise<{ events: KeptEvent[]; pendingOps: unknown[] }> {
  return page.evaluate((uid) => {
    const all = JSON.parse(localStorage.getItem('calendar_store') || '{}')
    return all[uid] ?? { events: [], pendingOps: [] }
  }, userId)
}

describe('calendar and attendance', () => {
  let svc: DevService
  let me: TestPerson
  let enterpriseId = ''

  beforeAll(async () => {
    svc = await startDevService()
    me = await makePerson(svc, 'cal_me', '日历用户')
    await svc.api('/users/me/settings', { method: 'PUT', body: { timezone: 'Asia/Shanghai' }, token: me.token })
    const ent = await hook(svc, '/__test/enterprises', 'POST', { name: '星河科技', owner: me.username })
    enterpriseId = String(ent.id)
    await svc.api('/users/current-enterprise', { method: 'PUT', body: { enterpriseId }, token: me.token })
  }, 120_000)
  afterAll(async () => {
    await svc?.stop()
  })

  it('works offline, syncs once, reaches a second browser and moves by dragging', async () => {
    const session = await openApp(svc)
    const second = await openApp(svc)
    try {
      const { page } = session
      let offline = false
      // Later routes win: while "offline" every calendar call fails without a reply.
      await session.context.route(
        (url) => url.pathname.includes('/calendar/events'),
        (route: Route) => (offline ? route.abort('internetdisconnected') : route.fallback()),
      )
      await signInUi(svc, page, me.username)
      offline = true
      const day = new Date(Date.now() + 86_400_000).toLocaleDateString('en-CA', { timeZone: 'Asia/Shanghai' })
      await page.goto(`${svc.baseUrl}/calendar/new?date=${day}`)
      await page.locator('.calendar-form input').first().fill('  周会  ')
      await page.locator('[data-testid=next-step]').click()
      await page.locator('[data-testid=next-step]').click()
      await page.locator('.page-header__submit').click()
      await page.waitForURL((u) => u.pathname === '/calendar')

      // Kept in storage shortly after the edit.
      await page.waitForFunction((uid) => !!JSON.parse(localStorage.getItem('calendar_store') || '{}')[uid]?.pendingOps?.length, me.id)
      let local = await kept(page, me.id)
      expect(local.events.map((e) => [e.id.startsWith('local-'), e.title])).toEqual([[true, '周会']])
      expect(local.pendingOps).toHaveLength(1)

      await page.reload()
      await page.locator(`.calendar-month__cell[data-date="${day}"]`).click()
      await page.locator('.calendar-agenda__item', { hasText: '周会' }).waitFor()
      expect(await svc.hooks.requestCount('/api/v1/calendar/events', 'POST')).toBe(0)

      offline = false
      await page.reload()
      await page.waitForFunction(
        (uid) => {
          const mine = JSON.parse(localStorage.getItem('calendar_store') || '{}')[uid]
          return mine && mine.pendingOps.length === 0 && mine.events.length === 1 && /^[0-9a-f]{24}$/.test(mine.events[0].id)
        },
        me.id,
      )
      expect(await svc.hooks.requestCount('/api/v1/calendar/events', 'POST')).toBe(1)
      const posts = session.requests.filter((r) => r.method === 'POST' && r.url.includes('/calendar/events'))
      expect(posts).toHaveLength(1)
      expect(JSON.parse(posts[0].postData ?? '{}')).toMatchObject({ title: '周会', reminderEnabled: true, reminderOffsetMinutes: 15 })
      // The frame of the create came too: still one event.
      await page.waitForTimeout(800)
      local = await kept(page, me.id)
      expect(local.events).toHaveLength(1)
      const event = local.events[0]
      expect(event.id).toMatch(SERVICE_ID)

      // The same user in another browser.
      await signInUi(svc, second.page, me.username)
      await second.page.goto(`${svc.baseUrl}/calendar`)
      await second.page.locator(`.calendar-month__cell[data-date="${day}"]`).click()
      await second.page.locator('.calendar-agenda__item', { hasText: '周会' }).waitFor()

      // Week view: drag one column right and a quarter hour down.
      await page.locator('.calendar-page__toolbar [role=radiogroup] button, .calendar-page__toolbar button', { hasText: '周' }).first().click()
      const block = page.locator(`.week-grid__event[data-event-id="${event.id}"]`)
      await block.waitFor()
      // In the middle of the grid, clear of the add button floating at the bottom corner; and the
      // press goes where the block is drawn at that moment: the network banner above the page may
      // come or go on a loaded machine and move everything by its height.
      await block.evaluate((el) => el.scrollIntoView({ block: 'center' }))
      let x = 0
      let y = 0
      await expect
        .poll(async () => {
          const box = (await block.boundingBox())!
          x = box.x + box.width / 2
          y = box.y + 10
          return page.evaluate(([px, py, id]) => !!document.elementFromPoint(px, py)?.closest(`.week-grid__event[data-event-id="${id}"]`), [x, y, event.id] as const)
        })
        .toBe(true)
      const column = (await page.locator('.week-grid__column').first().boundingBox())!
      const startDay = new Date(event.startAt).toLocaleDateString('en-CA', { timeZone: 'Asia/Shanghai' })
      // Saturday has no column to the right: move left instead.
      const dir = new Date(`${startDay}T12:00:00Z`).getUTCDay() === 6 ? -1 : 1
      await page.mouse.move(x, y)
      await page.mouse.down()
      await page.mouse.move(x + (dir * column.width) / 2, y + 8, { steps: 5 })
      await page.mouse.move(x + dir * column.width, y + 15, { steps: 5 })
      await page.mouse.up()
      const expectedStart = new Date(Date.parse(event.startAt) + dir * 86_400_000 + 15 * 60_000).toISOString()
      await page.waitForFunction(
        ([uid, start]) => JSON.parse(localStorage.getItem('calendar_store') || '{}')[uid]?.events?.[0]?.startAt === start,
        [me.id, expectedStart] as const,
      )
      // The move is sent at the next flush (the next sync of a view).
      await page.locator('.calendar-page__today').click()
      await page.locator('.calendar-page__toolbar button', { hasText: '日' }).first().click()
      await expect
        .poll(async () => (await svc.api(`/calendar/events/${event.id}`, { token: me.token })).body.data.startAt, { timeout: 20_000 })
        .toBe(expectedStart)
      const moved = (await svc.api(`/calendar/events/${event.id}`, { token: me.token })).body.data
      expect(Date.parse(moved.endAt) - Date.parse(moved.startAt)).toBe(Date.parse(event.endAt) - Date.parse(event.startAt))
      // The other browser follows the pushed update.
      await second.page.waitForFunction(
        ([uid, start]) => JSON.parse(localStorage.getItem('calendar_store') || '{}')[uid]?.events?.[0]?.startAt === start,
        [me.id, expectedStart] as const,
      )
    } finally {
      await session.close()
      await second.close()
    }
  }, 180_000)

  it('locks the punch button across a reload and offers the make-up of a forgotten day', async () => {
    // A forgotten sign-out three days ago (Shanghai 09:00).
    const past = new Date(Date.now() - 3 * 86_400_000).toLocaleDateString('en-CA', { timeZone: 'Asia/Shanghai' })
    await hook(svc, '/__test/attendance/punch', 'POST', { username: me.username, enterpriseId, type: 'in', at: `${past}T09:00:00+08:00` })
    const session = await openApp(svc)
    try {
      const { page } = session
      await signInUi(svc, page, me.username)
      await page.goto(`${svc.baseUrl}/checkIn`)
      const button = page.locator('[data-testid=punch]')
      await expect.poll(() => button.isEnabled(), { timeout: 20_000 }).toBe(true)
      await button.click()
      await page.locator('[data-testid=punch]', { hasText: /请 \d+ 秒后再试/ }).waitFor()
      expect(await button.isDisabled()).toBe(true)
      await page.reload()
      await page.locator('[data-testid=punch]', { hasText: /请 \d+ 秒后再试/ }).waitFor()
      expect(await page.locator('[data-testid=punch]').isDisabled()).toBe(true)
      expect(await page.evaluate((id) => Number(localStorage.getItem(`checkIn_lockUntil_${id}`)), enterpriseId)).toBeGreaterThan(Date.now())

      await page.goto(`${svc.baseUrl}/checkIn/records`)
      // Today's punch is in this month's list.
      await page.locator('.check-records__day').first().waitFor()
      if (!(await page.locator(`.check-records__day[data-date="${past}"]`).count())) {
        // The forgotten day is in the month before.
        await page.locator('.check-records__nav').first().click()
      }
      const day = page.locator(`.check-records__day[data-date="${past}"]`)
      await day.locator('.check-records__makeup', { hasText: '我要补签' }).click()
      await page.waitForURL((u) => u.pathname === '/approvals/new')
      const url = new URL(page.url())
      expect(url.searchParams.get('templateCategory')).toBe('checkin_makeup')
      expect(JSON.parse(url.searchParams.get('preset') ?? '{}')).toEqual({
        enterpriseId,
        enterpriseName: '星河科技',
        date: past,
        dateKey: past,
        punchType: 'out',
      })
    } finally {
      await session.close()
    }
  }, 120_000)
})
