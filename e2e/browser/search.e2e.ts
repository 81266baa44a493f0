// Search against the devservice: typing debounced into one search, a keyword holding markup shown
// as text inside the highlight, and the in-conversation search without a blocked sender's
// messages and, when the service fails, from the messages already loaded.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startDevService, type DevService } from '../support/devservice'
import type { BrowserSession } from '../support/browser'
import { chatRouteId, hook, makePerson, navigateInApp, openApp, privateChat, sendText, signInUi, type TestPerson } from '../support/home'

const poll = <T>(fn: () => T | Promise<T>, timeout = 60_000) => expect.poll(fn, { timeout, interval: 100 })

describe('search', () => {
  let svc: DevService
  let alice: TestPerson
  let bob: TestPerson
  let carol: TestPerson
  let dave: TestPerson
  let group: string
  let session: BrowserSession

  beforeAll(async () => {
    svc = await startDevService()
    alice = await makePerson(svc, 'srch_alice')
    bob = await makePerson(svc, 'srch_bob')
    carol = await makePerson(svc, 'srch_carol')
    dave = await makePerson(svc, 'srch_dave')
    const r = await svc.api('/messages/conversations/group', { method: 'POST', body: { name: 'Search team', memberIds: [bob.id, carol.id, dave.id] }, token: alice.token })
    group = String(r.body.data.conversationId)
    await sendText(svc, bob, group, 'hello from bob')
    await sendText(svc, carol, group, 'hello from carol')
    await sendText(svc, bob, group, 'use <b>bold</b> here')
    await hook(svc, '/__test/blocks', 'POST', { username: alice.username, blocked: carol.username })
    session = await openApp(svc, { viewport: { width: 1280, height: 800 } })
    await signInUi(svc, session.page, alice.username)
  }, 120_000)

  afterAll(async () => {
    await session?.close()
    await svc?.stop()
  })

  it('typing "ab" then "abc" within 300 ms sends one search, for "abc"', async () => {
    const { page } = session
    await page.locator('[data-test=open-search]').click()
    await page.waitForURL((u) => u.pathname === '/search')
    await svc.hooks.resetRequestCounts()
    const input = page.locator('[data-test=search-input]')
    // Both edits in one task of the page: "within 300 ms" holds however slow the machine is.
    await input.evaluate((el: HTMLInputElement) => {
      for (const value of ['ab', 'abc']) {
        el.value = value
        el.dispatchEvent(new Event('input', { bubbles: true }))
      }
    })
    await poll(() => svc.hooks.requestCount('/api/v1/search/global', 'POST')).toBe(1)
    // One more letter, typed after that search: its search goes out after anything the first
    // typing could still send, so once it is there the count is final.
    await input.pressSequentially('d')
    await poll(() => svc.hooks.requestCount('/api/v1/search/global', 'POST')).toBeGreaterThanOrEqual(2)
    const sent = session.requests.filter((r) => r.url.endsWith('/search/global')).map((r) => JSON.parse(r.postData ?? '{}').keyword)
    expect(sent).toEqual(['abc', 'abcd'])
  })

  it('shows "<b>" as text inside span.highlight', async () => {
    const { page } = session
    const input = page.locator('[data-test=search-input]')
    await input.fill('')
    await input.pressSequentially('<b>')
    const content = page.locator('[data-test=result-message-content]').first()
    await content.waitFor()
    expect(await content.locator('span.highlight').first().textContent()).toBe('<b>')
    // The message's markup never became elements.
    expect(await content.locator('b').count()).toBe(0)
    expect(await content.textContent()).toBe('use <b>bold</b> here')
  })

  it('searches one conversation without the blocked sender, and from loaded messages when the service fails', async () => {
    const { page } = session
    // Open the chat first so its messages are loaded in this window.
    await navigateInApp(page, `/chat/${chatRouteId(group)}`)
    await page.waitForSelector('[data-test=chat-page]')
    await page.getByText('hello from bob').first().waitFor()

    await navigateInApp(page, `/chat-search?conversationId=${chatRouteId(group)}`)
    const input = page.locator('[data-test=chat-search-input]')
    await input.waitFor()
    await input.fill('hello')
    await page.locator('[data-test=chat-search-result]').first().waitFor()
    await poll(async () => (await page.locator('[data-test=chat-search-content]').allTextContents()).sort()).toEqual(['hello from bob'])
    expect(await page.locator('[data-test=chat-search-content] mark').first().textContent()).toBe('hello')

    await svc.hooks.resetRequestCounts()
    await svc.hooks.forceStatus('/api/v1/search/messages', 500)
    await input.fill('')
    await input.fill('BOLD')
    await poll(() => svc.hooks.requestCount('/api/v1/search/messages', 'POST')).toBe(1)
    // The service failed: the row comes from the messages this window holds.
    await poll(() => page.locator('[data-test=chat-search-content]').allTextContents()).toEqual(['use <b>bold</b> here'])
    expect(await page.locator('[data-test=chat-search-content] mark').first().textContent()).toBe('bold')
    expect(await page.locator('[data-test=chat-search-content] b').count()).toBe(0)
    await svc.hooks.clearForcedStatus()
  })

  it('leaves out a sender on this device’s blacklist the service does not know, logging each drop, and hides their chat', async () => {
    const { page } = session
    await sendText(svc, dave, group, 'zebra from dave')
    await sendText(svc, bob, group, 'zebra from bob')
    const direct = await privateChat(svc, dave, alice)
    await sendText(svc, dave, direct, 'a direct word from dave')
    // The account's stored list holds Dave, and the service's own list cannot be read, so the
    // stored one stands.
    await page.evaluate(([me, id]) => localStorage.setItem(`contact_blacklist:${me}`, JSON.stringify([{ userId: id }])), [alice.id, dave.id])
    await svc.hooks.forceStatus('/api/v1/users/block', 500, { method: 'GET' })
    await page.goto(svc.baseUrl + '/messages')
    await page.locator('[data-test=conversation-item]').first().waitFor()
    // Dave's one-to-one chat is not listed; the group he writes in is.
    await page.getByText('Search team').first().waitFor()
    expect(await page.getByText('a direct word from dave').count()).toBe(0)

    await navigateInApp(page, `/chat-search?conversationId=${chatRouteId(group)}`)
    const input = page.locator('[data-test=chat-search-input]')
    await input.waitFor()
    await input.fill('zebra')
    await poll(() => page.locator('[data-test=chat-search-content]').allTextContents()).toEqual(['zebra from bob'])
    // The service did send Dave's message: the client left it out and logged it.
    const reply = await svc.api('/search/messages', { method: 'POST', body: { keyword: 'zebra', conversationId: group }, token: alice.token })
    expect(JSON.stringify(reply.body.data)).toContain('zebra from dave')
    const logged = await page.evaluate(() => JSON.parse(localStorage.getItem('security_log_events') ?? '[]'))
    expect(logged).toContainEqual(expect.objectContaining({ type: 'blocked:search:result', targetUserId: dave.id, conversationId: group, keyword: 'zebra' }))
    await svc.hooks.clearForcedStatus()
  })

  it('lists a friend under friends (also when a colleague), colleagues next and other people under users', async () => {
    const { page } = session
    await hook(svc, '/__test/friend-requests', 'POST', { from: bob.username, to: alice.username, status: 'accepted' })
    const ent = await hook(svc, '/__test/enterprises', 'POST', { name: 'Search Co', owner: alice.username })
    // Carol is blocked, so the contacts leave her out as a colleague: Erin is the colleague here.
    const erin = await makePerson(svc, 'srch_erin')
    for (const who of [alice, bob, carol, erin]) await hook(svc, `/__test/enterprises/${ent.id}/members`, 'POST', { username: who.username })
    await page.goto(svc.baseUrl + '/messages')
    await page.locator('[data-test=open-search]').click()
    await page.locator('[data-test=search-input]').pressSequentially('srch_')
    await page.locator('[data-test=section-friends]').waitFor()
    const names = (sec: string) => page.locator(`[data-test=section-${sec}] [data-test=result-user] .search-page__sub`).allTextContents()
    await poll(() => names('friends')).toEqual(['srch_bob'])
    await poll(() => names('colleagues')).toEqual(['srch_erin'])
    expect((await names('others')).sort()).toEqual(['srch_carol', 'srch_dave'])
  })
})
