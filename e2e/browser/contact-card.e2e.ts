// The contact card's bot, picture and visitor roads against the devservice: a bot added to one of
// the user's own groups (and only those are offered), the picture opened in the image viewer, and
// a customer-service visitor read by an agent of the visitor's domain but by nobody else.
import type { Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { BrowserSession } from '../support/browser'
import { startDevService, type DevService } from '../support/devservice'
import { hook, makePerson, navigateInApp, openApp, signInUi, type TestPerson } from '../support/home'

const toast = (page: Page, text: string) => page.locator('.toast__message').filter({ hasText: text }).first()

describe('contact card: bots, pictures and visitors', () => {
  let svc: DevService
  let me: TestPerson
  let other: TestPerson
  let bot: TestPerson
  let session: BrowserSession
  let mine: string

  const members = async (groupId: string) => {
    const r = await svc.api(`/groups/${groupId}/members?page=1&limit=100`, { token: me.token })
    const list: any[] = r.body.data?.members ?? r.body.data?.list ?? r.body.data ?? []
    return list.map((m) => String(m.userId ?? m.id))
  }

  beforeAll(async () => {
    svc = await startDevService()
    me = await makePerson(svc, 'card_me', '卡片主人')
    other = await makePerson(svc, 'card_other', '别人')
    const made = await svc.hooks.createUser({
      username: 'card_bot',
      password: 'abc123',
      nickname: '天气助手',
      isBot: true,
      bot: { short_description: '查天气' },
      avatar: `${svc.baseUrl}/logo.png`,
    } as never)
    bot = { username: 'card_bot', id: String(made.id), token: '' }
    const own = await svc.api('/groups', { method: 'POST', body: { name: '周末登山队', memberIds: [other.id], type: 'private' }, token: me.token })
    mine = String(own.body.data.id)
    // A group the user is only a member of is not offered.
    await svc.api('/groups', { method: 'POST', body: { name: '别人的群', memberIds: [me.id], type: 'private' }, token: other.token })

    await hook(svc, '/__test/cs/agents', 'POST', { username: me.username, customerService: true })
    await hook(svc, '/__test/cs/memberships', 'POST', { username: me.username, domainId: 'shop' })
    await hook(svc, '/__test/cs/agents', 'POST', { username: other.username, customerService: true })
    await hook(svc, '/__test/cs/memberships', 'POST', { username: other.username, domainId: 'elsewhere' })
    // The visitor opens a chat in the agent's domain.
    await hook(svc, '/__test/cs/visitors', 'POST', { id: 'vis-7', nickname: '访客小李', riskStatus: 'flagged', tags: ['VIP', '老客户'], domainId: 'shop' })

    session = await openApp(svc, { viewport: { width: 1280, height: 800 } })
    await signInUi(svc, session.page, me.username)
  }, 120_000)
  afterAll(async () => {
    await session?.close()
    await svc?.stop()
  })

  it("adds a bot to a group the user owns, offering only such groups; a second add says nothing was added", async () => {
    const { page } = session
    await navigateInApp(page, `/contact/${bot.id}`)
    await page.locator('[data-testid=card-bot-to-group]').click()
    const rows = page.locator('[data-testid=bot-group-row]')
    await rows.first().waitFor()
    expect(await rows.count()).toBe(1)
    await expect.poll(() => rows.first().textContent()).toContain('周末登山队')
    expect(await rows.first().textContent()).toContain('群主')

    await rows.first().click()
    await toast(page, '已把「天气助手」添加到「周末登山队」').waitFor()
    await page.locator('[data-testid=bot-group-dialog]').waitFor({ state: 'detached' })
    expect(await members(mine)).toContain(bot.id)

    await page.locator('[data-testid=card-bot-to-group]').click()
    await page.locator('[data-testid=bot-group-row]').first().click()
    await toast(page, '没有可添加的成员').waitFor()
    expect((await members(mine)).filter((id) => id === bot.id)).toHaveLength(1)
    // Nothing was added: the window stays until the user closes it.
    const dialog = page.locator('[data-testid=bot-group-dialog]')
    await dialog.waitFor()
    await page.keyboard.press('Escape')
    await dialog.waitFor({ state: 'detached' })
  })

  it('opens the card picture in the image viewer', async () => {
    const { page } = session
    await navigateInApp(page, `/contact/${bot.id}`)
    await page.locator('[data-testid=card-avatar]').click()
    const gallery = page.locator('[data-test=image-gallery]')
    await gallery.waitFor()
    expect(await gallery.locator('img').first().getAttribute('src')).toBe(`${svc.baseUrl}/logo.png`)
    await page.keyboard.press('Escape')
    await gallery.waitFor({ state: 'detached' })
  })

  it("shows a visitor of the agent's domain, also when the card falls back from the user lookup", async () => {
    const { page } = session
    await navigateInApp(page, '/contact/vis-7?type=visitor')
    const card = page.locator('[data-testid=visitor-card]')
    await card.waitFor()
    await expect.poll(() => card.textContent()).toContain('访客小李')
    expect(await card.textContent()).toContain('VIP')
    // No user has this id: the user lookup answers 404 and the card reads the visitor instead.
    await navigateInApp(page, '/messages')
    await navigateInApp(page, '/contact/vis-7')
    await page.locator('[data-testid=visitor-card]').waitFor()
    expect(await page.locator('[data-testid=card-chat]').count()).toBe(0)
  })

  it("refuses the visitor to an agent of another domain", async () => {
    const s = await openApp(svc, { viewport: { width: 1280, height: 800 } })
    try {
      await signInUi(svc, s.page, other.username)
      await navigateInApp(s.page, '/contact/vis-7?type=visitor')
      await toast(s.page, '加载用户信息失败').waitFor()
      expect(await s.page.locator('[data-testid=visitor-card]').count()).toBe(0)
    } finally {
      await s.close()
    }
  })
})
