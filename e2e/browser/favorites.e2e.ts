// Keeping messages as favourites from the conversation page: the peer sends through the service,
// the user keeps one message from the menu and a selection as one chat record; each user's
// favourites are their own.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startDevService, type DevService } from '../support/devservice'
import type { BrowserSession } from '../support/browser'
import { makePerson, openApp, privateChat, sendText, signInUi, type TestPerson } from '../support/home'

const poll = <T>(fn: () => T | Promise<T>, timeout = 20_000) => expect.poll(fn, { timeout, interval: 50 })
const row = (page: Page, text: string) => page.locator('[data-test=message]', { has: page.locator('[data-test=message-text]', { hasText: text }) }).first()

describe('favourites from the conversation page', () => {
  let svc: DevService
  let alice: TestPerson
  let bob: TestPerson
  let session: BrowserSession
  let chat: string

  const favorites = async (who: TestPerson) => (await svc.api('/favorites?limit=100', { token: who.token })).body.data.list as Array<Record<string, any>>

  beforeAll(async () => {
    svc = await startDevService()
    alice = await makePerson(svc, 'fav_alice')
    bob = await makePerson(svc, 'fav_bob')
    chat = await privateChat(svc, bob, alice)
    for (const text of ['第一条', '第二条', '第三条']) await sendText(svc, bob, chat, text)
    session = await openApp(svc)
    await signInUi(svc, session.page, alice.username)
  }, 120_000)

  afterAll(async () => {
    await session?.close()
    await svc?.stop()
  })

  it('keeps one message from the menu and a selection as one chat record', async () => {
    const A = session.page
    const item = A.locator(`[data-test=conversation-item][data-conversation-id="${chat}"]`)
    await item.waitFor({ timeout: 20_000 })
    await item.click()
    await row(A, '第二条').waitFor()

    await row(A, '第二条').click({ button: 'right' })
    await A.locator('.message-context-menu [data-menu-key="favorite"]').click()
    await A.getByText('已收藏').first().waitFor()
    await poll(async () => (await favorites(alice)).length).toBe(1)
    const [one] = await favorites(alice)
    expect(one).toMatchObject({ type: 'chat', subType: 'text', content: { text: '第二条' }, author: { id: bob.id }, navigate: { routeName: 'Chat', params: { id: chat } } })
    expect(one.navigate.anchorId).toBe(one.sourceId)

    await row(A, '第一条').click({ button: 'right' })
    await A.locator('.message-context-menu [data-menu-key="multiSelect"]').click()
    await A.locator('[data-test=multi-select-bar]').waitFor()
    await row(A, '第三条').click()
    await A.locator('[data-test=multi-select-bar] button', { hasText: '收藏' }).click()
    await A.locator('.velnor-confirm-button.confirm').click()
    await A.locator('[data-test=multi-select-bar]').waitFor({ state: 'detached' })
    await poll(async () => (await favorites(alice)).length).toBe(2)
    const record = (await favorites(alice))[0]
    expect(record).toMatchObject({ subType: 'chat-record', author: { id: 'aggregate' }, content: { count: 2, summary: 'FAV_BOB: 第一条\nFAV_BOB: 第三条' } })
    expect(record.content.records.map((r: { content: string }) => r.content)).toEqual(['第一条', '第三条'])
    // Bob keeps nothing, and cannot remove Alice's.
    expect(await favorites(bob)).toEqual([])
    const removed = await svc.api(`/favorites/${encodeURIComponent(one.id)}`, { method: 'DELETE', token: bob.token })
    expect(removed.status).toBe(404)
  })
})
