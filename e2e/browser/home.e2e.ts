// The home shell and the conversation list against the devservice: the layout switch at 768 px,
// paging 120 conversations 50 at a time with few rows in the page, the scroll position kept
// across a chat, a pin made by holding a row that survives a reload, and an enterprise switch.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startDevService, type DevService } from '../support/devservice'
import type { BrowserSession } from '../support/browser'
import { hook, makePerson, openApp, sendText, signInUi, type TestPerson } from '../support/home'

const poll = <T>(fn: () => T | Promise<T>, timeout = 60_000) => expect.poll(fn, { timeout, interval: 100 })

const listRequests = (s: BrowserSession) =>
  s.requests
    .filter((r) => r.method === 'GET' && new URL(r.url).pathname === '/api/v1/messages/conversations')
    .map((r) => new URL(r.url).searchParams)

const scroller = (page: Page) => page.locator('[data-test=conversation-scroller]')
const rowsInDom = (page: Page) => page.locator('[data-test=conversation-item]').count()

describe('home shell and conversation list', () => {
  let svc: DevService
  let main: TestPerson
  let session: BrowserSession

  beforeAll(async () => {
    svc = await startDevService()
    main = await makePerson(svc, 'home_main')
    // 120 one-to-one conversations, each with a message, in one request (a round trip and a
    // password hash per peer do not fit a set-up's time on a loaded machine).
    const peers = Array.from({ length: 120 }, (_, i) => `home_peer_${String(i).padStart(3, '0')}`)
    await svc.hooks.seed({
      password: 'abc123',
      users: peers.map((username) => ({ username, nickname: username.toUpperCase() })),
      chats: peers.map((to, i) => ({ from: main.username, to, texts: [`message ${i}`] })),
    })
    session = await openApp(svc, { viewport: { width: 1280, height: 800 } })
    await signInUi(svc, session.page, main.username)
  }, 300_000)

  afterAll(async () => {
    await session?.close()
    await svc?.stop()
  })

  it('shows the tab bar at 767 px and the side navigation at 768 px', async () => {
    const { page } = session
    await page.setViewportSize({ width: 767, height: 800 })
    await page.locator('[data-test=tabbar]').waitFor()
    expect(await page.locator('[data-test=desktop-layout]').count()).toBe(0)
    await page.setViewportSize({ width: 768, height: 800 })
    await page.locator('[data-test=sidenav]').waitFor()
    expect(await page.locator('[data-test=tabbar]').count()).toBe(0)
    await page.setViewportSize({ width: 1280, height: 800 })
  })

  it('loads pages 1, 2 and 3 of 50 while scrolling, then shows the end, with few rows in the page', async () => {
    const { page } = session
    await page.locator('[data-test=conversation-item]').first().waitFor()
    for (let round = 0; round < 30; round++) {
      if (await page.getByText('没有更多会话了').count()) break
      await scroller(page).evaluate((el) => el.scrollTo({ top: el.scrollHeight }))
      await page.waitForTimeout(400)
    }
    await page.getByText('没有更多会话了').waitFor({ timeout: 10_000 })
    const pages = listRequests(session).map((q) => [q.get('page'), q.get('limit')])
    expect(pages).toContainEqual(['2', '50'])
    expect(pages).toContainEqual(['3', '50'])
    expect(pages.filter(([p]) => p === '4')).toEqual([])
    expect(pages.every(([, l]) => l === '50')).toBe(true)
    // Every conversation is in the list, but only a screenful of rows is in the page.
    expect(await scroller(page).evaluate((el) => el.scrollHeight)).toBeGreaterThan(120 * 70)
    expect(await rowsInDom(page)).toBeLessThan(40)
  })

  it('returns to the same scroll position after opening a chat', async () => {
    const { page } = session
    await scroller(page).evaluate((el) => el.scrollTo({ top: 2000 }))
    await page.waitForTimeout(500)
    const before = await scroller(page).evaluate((el) => el.scrollTop)
    expect(before).toBeGreaterThan(1500)
    // A row in the middle of the view (clicking an off-screen row would scroll to it first).
    const box = (await scroller(page).boundingBox())!
    await page.mouse.click(box.x + 120, box.y + box.height / 2)
    await page.waitForURL((u) => u.pathname.startsWith('/chat/'))
    await page.goBack()
    await page.waitForURL((u) => u.pathname === '/messages')
    await poll(() => scroller(page).evaluate((el) => el.scrollTop)).toBeGreaterThan(before - 80)
    expect(await scroller(page).evaluate((el) => el.scrollTop)).toBeLessThan(before + 80)
  })

  it('pins a conversation held for half a second, and the pin survives a reload', async () => {
    const { page } = session
    await scroller(page).evaluate((el) => el.scrollTo({ top: 0 }))
    // The virtual list redraws its window after the scroll: read the row once the top is drawn,
    // then take it by its id once it holds still.
    await poll(() => scroller(page).evaluate((el) => el.scrollTop)).toBe(0)
    // A slow start shows the network banner above the page for a few seconds; leaving while the
    // row is held would move the row from under the pointer, which rightly ends the hold.
    await poll(() => page.locator('.network-status').count()).toBe(0)
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
    const id = await page.locator('[data-test=conversation-item]').nth(5).getAttribute('data-conversation-id')
    const row = page.locator(`[data-test=conversation-item][data-conversation-id="${id}"]`)
    const held: { box: { x: number; y: number; width: number; height: number } | null } = { box: null }
    await poll(async () => {
      if (!(await row.count())) return false
      const first = await row.boundingBox()
      await page.waitForTimeout(100)
      held.box = await row.boundingBox()
      return !!first && !!held.box && first.y === held.box.y
    }).toBe(true)
    const box = held.box!
    await page.mouse.move(box.x + 40, box.y + box.height / 2)
    await page.mouse.down()
    await page.waitForTimeout(700)
    await page.mouse.up()
    await page.locator('[data-test=conversation-menu]').waitFor()
    // Holding did not open the chat.
    expect(new URL(page.url()).pathname).toBe('/messages')
    await page.locator('[data-test=menu-pin]').click()
    await poll(() => page.locator('[data-test=conversation-item]').first().getAttribute('data-conversation-id')).toBe(id)

    await page.reload()
    await page.locator('[data-test=conversation-item]').first().waitFor()
    await poll(() => page.locator('[data-test=conversation-item]').first().getAttribute('data-conversation-id')).toBe(id)
    expect(await page.locator('[data-test=conversation-item]').first().locator('[data-test=pin-icon]').count()).toBe(1)
  })
})

describe('enterprise switch', () => {
  let svc: DevService
  let session: BrowserSession

  beforeAll(async () => {
    svc = await startDevService()
  }, 60_000)
  afterAll(async () => {
    await session?.close()
    await svc?.stop()
  })

  it('switches enterprise from the drawer and lists that enterprise’s groups', async () => {
    const boss = await makePerson(svc, 'ent_boss')
    const staff = await makePerson(svc, 'ent_staff')
    const acme = (await hook(svc, '/__test/enterprises', 'POST', { name: 'Acme', owner: boss.username })).id
    const globex = (await hook(svc, '/__test/enterprises', 'POST', { name: 'Globex', owner: boss.username })).id
    const group = async (name: string, enterprise: string) => {
      const r = await svc.api('/messages/conversations/group', { method: 'POST', body: { name, memberIds: [staff.id] }, token: boss.token })
      const id = String(r.body.data.conversationId)
      await hook(svc, `/__test/enterprises/${enterprise}/groups`, 'POST', { conversationId: id })
      await sendText(svc, boss, id, `hello ${name}`)
      return id
    }
    await group('Acme team', acme)
    await group('Globex team', globex)
    await svc.api('/users/current-enterprise', { method: 'PUT', body: { enterpriseId: acme }, token: boss.token })

    session = await openApp(svc, { viewport: { width: 1280, height: 800 } })
    const { page } = session
    await signInUi(svc, page, boss.username)
    const names = () => page.locator('[data-test=conversation-name]').allTextContents()
    await poll(names).toContain('Acme team')
    expect(await names()).not.toContain('Globex team')

    await page.locator('[data-test=enterprise-switch]').click()
    await page.locator(`[data-test=enterprise-item][data-enterprise-id="${globex}"]`).click()
    await page.getByText('已切换圈子').waitFor()
    await poll(names).toContain('Globex team')
    expect(await names()).not.toContain('Acme team')
    const last = listRequests(session).at(-1)!
    expect(last.get('enterpriseId')).toBe(globex)
    expect(last.get('page')).toBe('1')
    const me = await svc.api('/users/me', { token: boss.token })
    expect(me.body.data.currentEnterpriseId).toBe(globex)
  })
})

describe('friend requests on the contacts tab', () => {
  let svc: DevService
  let me: TestPerson
  let blocked: TestPerson
  let session: BrowserSession

  beforeAll(async () => {
    svc = await startDevService()
    me = await makePerson(svc, 'fr_me')
    const ann = await makePerson(svc, 'fr_ann')
    blocked = await makePerson(svc, 'fr_blocked')
    await makePerson(svc, 'fr_ben')
    await hook(svc, '/__test/friend-requests', 'POST', { from: ann.username, to: me.username, message: 'hi' })
    await hook(svc, '/__test/friend-requests', 'POST', { from: blocked.username, to: me.username })
    session = await openApp(svc, { viewport: { width: 1280, height: 800 } })
    // The account's blacklist holds one of the requesters (read once the account is confirmed).
    await hook(svc, '/__test/blocks', 'POST', { username: me.username, blocked: blocked.username })
    await signInUi(svc, session.page, me.username)
  }, 120_000)

  afterAll(async () => {
    await session?.close()
    await svc?.stop()
  })

  const contactsBadge = (page: Page) => page.locator('[data-test=nav-contacts] [data-test=unread-badge]')
  const requestStatuses = async () => {
    const r = await svc.api('/users/contacts/friend-requests?type=received', { token: me.token })
    return Object.fromEntries((r.body.data.items as any[]).map((i) => [i.username, i.status]))
  }

  it('counts the pending request on the contacts tab, leaving out and refusing the blocked requester’s', async () => {
    const { page } = session
    await poll(() => contactsBadge(page).textContent()).toBe('1')
    await poll(requestStatuses).toEqual({ fr_ann: 'pending', fr_blocked: 'rejected' })
  })

  it('reloads the requests when a friend-request notice arrives on the list page', async () => {
    const { page } = session
    // Past the two seconds for which a fetched list is reused.
    await page.waitForTimeout(2100)
    await hook(svc, '/__test/friend-requests', 'POST', { from: 'fr_ben', to: me.username })
    await hook(svc, '/__test/inbox', 'POST', { username: me.username, type: 'friend.request', title: '新的好友申请' })
    await poll(() => contactsBadge(page).textContent()).toBe('2')
  })
})
