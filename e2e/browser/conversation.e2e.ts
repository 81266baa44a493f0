// The conversation page with two people, each in their own Chromium: paging back through a long
// history with the top row held still, where a conversation opens (first unread, centred) and its
// read mark, links to one message, the typing line, a group announcement shown once, where the
// header's title leads, and the command list of a bot chat.
import { createHash } from 'node:crypto'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startDevService, type DevService } from '../support/devservice'
import { replyHandled, type BrowserSession } from '../support/browser'
import { openApp, sendTexts } from '../support/home'

const poll = <T>(fn: () => T | Promise<T>, timeout = 60_000) => expect.poll(fn, { timeout, interval: 50 })
const sha256 = (s: string) => createHash('sha256').update(s, 'utf8').digest('hex')

interface Person {
  username: string
  id: string
  token: string
  session: BrowserSession
}

async function hook(svc: DevService, path: string, body: unknown): Promise<any> {
  const res = await fetch(svc.baseUrl + path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) })
  const json: any = await res.json().catch(() => null)
  if (!res.ok) throw new Error(`${path}: ${res.status} ${json?.message ?? ''}`)
  return json?.data
}

function openAgreed(svc: DevService): Promise<BrowserSession> {
  return openApp(svc, { viewport: { width: 1280, height: 800 } })
}

async function signIn(svc: DevService, username: string, session: BrowserSession): Promise<void> {
  const { page } = session
  await page.goto(svc.baseUrl + '/login')
  await page.locator('[data-test=username] input').fill(username)
  await page.locator('[data-test=password] input').fill('abc123')
  await page.locator('button[data-test=submit]').click()
  await page.waitForURL((u) => u.pathname === '/messages')
  const end = Date.now() + 20_000
  while ((await svc.hooks.socketCount(username)) === 0) {
    if (Date.now() > end) throw new Error(`no socket for ${username}`)
    await new Promise((r) => setTimeout(r, 100))
  }
}

async function person(svc: DevService, username: string): Promise<Omit<Person, 'session'>> {
  const user = await svc.hooks.createUser({ username, password: 'abc123', nickname: username.toUpperCase() })
  const login = await svc.api('/auth/login', { method: 'POST', body: { username, password: sha256('abc123') } })
  return { username, id: String(user.id), token: login.body.data.tokens.accessToken }
}

async function send(svc: DevService, from: Omit<Person, 'session'>, conversationId: string, content: string): Promise<string> {
  const r = await svc.api('/messages/send', { method: 'POST', body: { conversationId, content, messageType: 'text' }, token: from.token })
  if (!r.body?.success) throw new Error(`send failed: ${JSON.stringify(r.body)}`)
  return String(r.body.data.id)
}

async function openConversation(page: Page, conversationId: string): Promise<void> {
  // From wherever an earlier step left the page.
  if (new URL(page.url()).pathname !== '/messages') {
    await page.goto(new URL('/messages', page.url()).toString())
    await page.waitForURL((u) => u.pathname === '/messages')
  }
  const item = page.locator(`[data-test=conversation-item][data-conversation-id="${conversationId}"]`)
  await item.waitFor({ timeout: 20_000 })
  await item.click()
  await page.waitForSelector(`[data-test=chat-page][data-conversation-id="${conversationId}"]`).catch(async (e: Error) => {
    // Say where the click led instead, so a failure shows whether it opened another row or none.
    const shown = await page.locator('[data-test=chat-page]').getAttribute('data-conversation-id', { timeout: 1_000 }).catch(() => null)
    throw new Error(`${e.message}\nat ${page.url()}, chat page shown: ${shown ?? 'none'}`)
  })
}

async function backToList(page: Page): Promise<void> {
  await page.locator('[data-test=chat-back]').click()
  await page.waitForURL((u) => u.pathname === '/messages')
}

/** How far a message's row centre lies from the list's centre (px); null when not drawn. */
const offCentre = (page: Page, id: string) =>
  page.evaluate((mid) => {
    const list = document.querySelector('[data-test=message-list]')
    const row = document.getElementById(`message-${mid}`)
    if (!list || !row) return null
    const l = list.getBoundingClientRect()
    const r = row.getBoundingClientRect()
    return Math.abs(r.top + r.height / 2 - (l.top + l.height / 2))
  }, id)

describe('the conversation page', () => {
  let svc: DevService
  let a: Person
  let b: Person

  beforeAll(async () => {
    svc = await startDevService()
    const pa = await person(svc, 'conv_ann')
    const pb = await person(svc, 'conv_ben')
    a = { ...pa, session: await openAgreed(svc) }
    b = { ...pb, session: await openAgreed(svc) }
    await signIn(svc, a.username, a.session)
    await signIn(svc, b.username, b.session)
  }, 120_000)

  afterAll(async () => {
    await a?.session.close()
    await b?.session.close()
    await svc?.stop()
  })

  it('opens on the first unread message, centred, and the read mark reaches the service', async () => {
    const peer = await person(svc, 'conv_first')
    const created = await svc.api('/messages/conversations/private', { method: 'POST', body: { targetUserId: a.id }, token: peer.token })
    const conversationId = String(created.body.data.conversationId)
    await sendTexts(svc, peer, a, Array.from({ length: 40 }, (_, i) => `earlier ${i}`))
    await svc.api(`/messages/conversations/${conversationId}/read`, { method: 'PUT', body: { notifyOthers: false }, token: a.token })
    const unread = await sendTexts(svc, peer, a, Array.from({ length: 12 }, (_, i) => `unread ${i}`))
    const A = a.session.page
    await A.bringToFront()
    await poll(() => A.locator(`[data-test=conversation-item][data-conversation-id="${conversationId}"] [data-test=conversation-unread]`).textContent()).toBe('12')
    await openConversation(A, conversationId)
    await poll(() => A.locator(`#message-${unread[0]}`).getAttribute('class')).toContain('highlight-unread')
    expect(await offCentre(A, unread[0])).toBeLessThanOrEqual(2)
    const unreadOnService = async () =>
      (await svc.api(`/messages/conversations/${conversationId}`, { token: a.token })).body.data.unreadCount
    // Read once the user has scrolled down to the newest message.
    expect(await unreadOnService()).toBe(12)
    await A.evaluate(() => {
      const list = document.querySelector('[data-test=message-list]') as HTMLElement
      list.scrollTop = list.scrollHeight
    })
    await poll(unreadOnService).toBe(0)
    await backToList(A)
  }, 120_000)

  describe('a reader who has not seen the history', () => {
    // A client of its own, signed in after the messages were sent, whose sign-in brings none of
    // them: every page it shows comes from the service as the reader scrolls.
    let reader: Person
    let peer: Omit<Person, 'session'>
    let conversationId: string
    const historyPages: number[] = []

    beforeAll(async () => {
      const r = await person(svc, 'conv_reader')
      peer = await person(svc, 'conv_history')
      const created = await svc.api('/messages/conversations/private', { method: 'POST', body: { targetUserId: r.id }, token: peer.token })
      conversationId = String(created.body.data.conversationId)
      await sendTexts(svc, peer, r, Array.from({ length: 170 }, (_, i) => `history ${i}`))
      await svc.api(`/messages/conversations/${conversationId}/read`, { method: 'PUT', body: { notifyOthers: false }, token: r.token })
      await hook(svc, '/__test/ws/sync-cap', { cap: 0 })
      reader = { ...r, session: await openAgreed(svc) }
      reader.session.page.on('request', (req) => {
        const u = new URL(req.url())
        if (u.pathname.endsWith('/messages/history') && u.searchParams.get('conversationId') === conversationId) {
          historyPages.push(Number(u.searchParams.get('page') ?? 1))
        }
      })
      try {
        await signIn(svc, reader.username, reader.session)
      } finally {
        await hook(svc, '/__test/ws/sync-cap', { cap: 1000 })
      }
    }, 180_000)

    afterAll(async () => {
      await reader?.session.close()
    })

    it('pages back through 120 older messages with the top row held still until the list ends', async () => {
      const R = reader.session.page
      await openConversation(R, conversationId)
      await R.locator('[data-test=message-text]', { hasText: 'history 169' }).waitFor()
      const noMore = R.locator('[data-test=list-no-more]')
      let rounds = 0
      for (let round = 0; round < 10 && !(await noMore.isVisible()); round++) {
        // The row on top just before the page is asked for, and where it will be once the list
        // reaches its top edge.
        // The page may have been asked for ahead, before the reader reached the top: what is
        // waited for is the page placed above, whenever its request went out.
        const nextPage = round + 2
        const before = await R.evaluate(async () => {
          const list = document.querySelector('[data-test=message-list]') as HTMLElement
          const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
          list.scrollTop = 60
          await frames()
          const delta = list.scrollTop
          const top = list.getBoundingClientRect().top
          const rows = [...list.querySelectorAll<HTMLElement>('[data-index]')].sort((x, y) => x.getBoundingClientRect().top - y.getBoundingClientRect().top)
          const first = rows.find((r) => r.getBoundingClientRect().bottom > top + 40)!
          const bubble = first.querySelector<HTMLElement>('[data-test=message-text]') ?? first
          // Measured from the list's own top: a bar above the list (the network banner) may come
          // or go meanwhile and move the list as a whole, which is not the list's doing.
          const at = bubble.getBoundingClientRect().top - top + delta
          const height = list.scrollHeight
          list.scrollTop = 0
          return { id: first.id, top: at, height }
        })
        await poll(() => historyPages.includes(nextPage)).toBe(true)
        await R.waitForFunction(
          (height) => (document.querySelector('[data-test=message-list]') as HTMLElement).scrollHeight > height && !document.querySelector('[data-test=list-loading-more]'),
          before.height,
        )
        // Settled: two frames with the row in the same place.
        const after = await R.evaluate(async (id) => {
          const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
          const where = () => {
            const row = document.getElementById(id)
            const bubble = row?.querySelector<HTMLElement>('[data-test=message-text]') ?? row
            const list = document.querySelector('[data-test=message-list]') as HTMLElement
            return bubble ? bubble.getBoundingClientRect().top - list.getBoundingClientRect().top : null
          }
          let last = where()
          for (let i = 0; i < 30; i++) {
            await frames()
            const now = where()
            if (now === last) return now
            last = now
          }
          return last
        }, before.id)
        expect(after, `round ${round}: ${before.id}`).not.toBeNull()
        expect(Math.abs(after! - before.top), `round ${round}: ${before.id}`).toBeLessThanOrEqual(2)
        rounds++
      }
      await poll(() => noMore.isVisible()).toBe(true)
      expect(await noMore.textContent()).toBe('没有更多消息了')
      // Every older page came from the service: this client held none of them.
      expect(historyPages).toEqual(expect.arrayContaining([2, 3, 4]))
      expect(rounds).toBeGreaterThanOrEqual(2)
      // The oldest message is now held and drawn at the top, the history in order.
      await R.evaluate(() => ((document.querySelector('[data-test=message-list]') as HTMLElement).scrollTop = 0))
      await R.locator('[data-test=message-text]', { hasText: /^history 0$/ }).waitFor()
      const drawn = await R.locator('[data-test=message-text]').allTextContents()
      const numbers = drawn.map((t) => Number(t.replace('history ', '')))
      expect(numbers).toEqual([...numbers].sort((x, y) => x - y))
      expect(numbers[0]).toBe(0)
      // Only the rows near the visible part exist.
      expect(await R.locator('[data-test=message]').count()).toBeLessThan(60)
    }, 180_000)

    it('a new message leaves a reader scrolled up where they are, and brings one at the bottom along', async () => {
      const R = reader.session.page
      const listTop = () =>
        R.evaluate(() => {
          const list = document.querySelector('[data-test=message-list]') as HTMLElement
          return { top: list.scrollTop, height: list.scrollHeight, bottom: list.scrollHeight - list.scrollTop - list.clientHeight }
        })
      await R.evaluate(() => ((document.querySelector('[data-test=message-list]') as HTMLElement).scrollTop = 300))
      await poll(async () => (await listTop()).top).toBe(300)
      // The row on top, once the rows drawn there are measured and rest.
      const topRow = () =>
        R.evaluate(async () => {
          const list = document.querySelector('[data-test=message-list]') as HTMLElement
          const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
          let last = ''
          for (let i = 0; i < 30; i++) {
            await frames()
            const top = list.getBoundingClientRect().top
            const rows = [...list.querySelectorAll<HTMLElement>('[data-index]')].sort((x, y) => x.getBoundingClientRect().top - y.getBoundingClientRect().top)
            const first = rows.find((r) => r.getBoundingClientRect().bottom > top + 40)!
            const now = `${first.id}@${Math.round(first.getBoundingClientRect().bottom - top)}`
            if (now === last) return now
            last = now
          }
          return last
        })
      const before = await topRow()
      const drawnBefore = await R.locator('[data-test=message-list]').evaluate((l) => l.scrollHeight)
      await send(svc, peer, conversationId, 'while reading')
      // The new row is in the list once the content grew by it.
      await poll(() => R.locator('[data-test=message-list]').evaluate((l) => l.scrollHeight)).not.toBe(drawnBefore)
      await R.evaluate(() => new Promise((r) => setTimeout(r, 400)))
      expect(await topRow()).toBe(before)
      expect((await listTop()).bottom).toBeGreaterThan(100)
      // At the bottom, the next one is followed.
      await R.evaluate(() => {
        const list = document.querySelector('[data-test=message-list]') as HTMLElement
        list.scrollTop = list.scrollHeight
      })
      await poll(async () => (await listTop()).bottom).toBeLessThan(100)
      await send(svc, peer, conversationId, 'at the bottom')
      await R.locator('[data-test=message-text]', { hasText: 'at the bottom' }).waitFor()
      await poll(async () => (await listTop()).bottom).toBeLessThan(100)
    }, 120_000)
  })

  it('a link to one message centres it; an unknown id shows the notice', async () => {
    const peer = await person(svc, 'conv_linked')
    const created = await svc.api('/messages/conversations/private', { method: 'POST', body: { targetUserId: a.id }, token: peer.token })
    const conversationId = String(created.body.data.conversationId)
    const ids = await sendTexts(svc, peer, a, Array.from({ length: 120 }, (_, i) => `linked ${i}`))
    const A = a.session.page
    await openConversation(A, conversationId)
    const path = new URL(A.url()).pathname
    await A.goto(`${svc.baseUrl}${path}?focusMessageId=${ids[30]}`)
    await poll(() => A.locator(`#message-${ids[30]}`).getAttribute('class')).toContain('highlight-focus')
    expect(await offCentre(A, ids[30])).toBeLessThanOrEqual(2)
    // Near the top, 20 older messages come in above without moving the top row.
    const before = await A.evaluate(() => {
      const list = document.querySelector('[data-test=message-list]') as HTMLElement
      const top = list.getBoundingClientRect().top
      const rows = [...list.querySelectorAll<HTMLElement>('[data-index]')].sort((x, y) => x.getBoundingClientRect().top - y.getBoundingClientRect().top)
      const first = rows.find((r) => r.getBoundingClientRect().bottom > top + 40)!
      const bubble = first.querySelector<HTMLElement>('[data-test=message-text]') ?? first
      // Where it will be once the list is scrolled to its top edge, from the list's own top.
      return { id: first.id, top: bubble.getBoundingClientRect().top - top + list.scrollTop }
    })
    const older = A.waitForResponse((r) => r.url().includes('/messages/history') && r.url().includes('beforeSequence='))
    await A.evaluate(() => ((document.querySelector('[data-test=message-list]') as HTMLElement).scrollTop = 0))
    await older
    await A.evaluate(() => new Promise((r) => setTimeout(r, 300)))
    const after = await A.evaluate((id) => {
      const row = document.getElementById(id)
      const bubble = row?.querySelector<HTMLElement>('[data-test=message-text]') ?? row
      const list = document.querySelector('[data-test=message-list]') as HTMLElement
      return bubble ? bubble.getBoundingClientRect().top - list.getBoundingClientRect().top : null
    }, before.id)
    expect(after).not.toBeNull()
    expect(Math.abs(after! - before.top)).toBeLessThanOrEqual(2)
    // An unknown message: the notice, then the conversation as usual.
    await A.goto(`${svc.baseUrl}${path}?focusMessageId=ffffffffffffffffffffffff`)
    await A.getByText('未找到目标消息，可能已被删除').first().waitFor({ timeout: 20_000 })
    await A.locator('[data-test=message-text]', { hasText: 'linked 119' }).waitFor({ timeout: 20_000 })
    await backToList(A)
  }, 120_000)

  it('B types and A sees the typing line', async () => {
    const created = await svc.api('/messages/conversations/private', { method: 'POST', body: { targetUserId: b.id }, token: a.token })
    const conversationId = String(created.body.data.conversationId)
    await send(svc, a, conversationId, 'are you there?')
    const A = a.session.page
    const B = b.session.page
    await openConversation(A, conversationId)
    await openConversation(B, conversationId)
    await B.locator('[data-test=message-input]').pressSequentially('yes, one moment')
    await poll(() => A.locator('[data-test=chat-typing]').textContent()).toBe('正在输入...')
    // It clears by itself a few seconds after the last frame.
    await poll(() => A.locator('[data-test=chat-typing]').count(), 10_000).toBe(0)
    await backToList(A)
    await backToList(B)
  }, 60_000)

  it('a group announcement shows once per publish time', async () => {
    const created = await svc.api('/messages/conversations/group', { method: 'POST', body: { name: 'Weekly', memberIds: [b.id] }, token: a.token })
    const conversationId = String(created.body.data.conversationId)
    const groupId = String((await svc.api(`/messages/conversations/${conversationId}`, { token: a.token })).body.data.targetId)
    await hook(svc, '/__test/groups/announcement', { groupId, content: 'Stand-up moves to ten', publishedAt: '2026-03-01T10:00:00.000Z' })
    await send(svc, a, conversationId, 'hello team')
    const B = b.session.page
    await openConversation(B, conversationId)
    const dialog = B.getByRole('alertdialog')
    await dialog.getByText('Stand-up moves to ten').waitFor()
    await dialog.getByRole('button', { name: '我知道了' }).click()
    await dialog.waitFor({ state: 'detached' })
    // The member count comes from the detail, and the tip stays under the header.
    await poll(() => B.locator('[data-test=chat-member-count]').textContent()).toBe('2 人')
    expect(await B.locator('[data-test=announcement-tip]').textContent()).toContain('Stand-up moves to ten')
    await B.reload()
    await B.locator('[data-test=announcement-tip]').waitFor()
    // The page decides on the dialog as the group's detail arrives: once that reply and what it
    // set off have run, a dialog would be there.
    await replyHandled(B, '/groups/detail')
    expect(await B.getByRole('alertdialog').count()).toBe(0)
    // A new publish time shows it again.
    await hook(svc, '/__test/groups/announcement', { groupId, content: 'Stand-up moves to eleven', publishedAt: '2026-03-02T10:00:00.000Z' })
    await B.reload()
    await B.getByRole('alertdialog').getByText('Stand-up moves to eleven').waitFor()
  }, 90_000)

  it("the header's title opens the peer's page in a private chat and the group's page in a group", async () => {
    const A = a.session.page
    const pair = await svc.api('/messages/conversations/private', { method: 'POST', body: { targetUserId: b.id }, token: a.token })
    const privateId = String(pair.body.data.conversationId)
    await openConversation(A, privateId)
    await A.locator('[data-test=chat-header-title]').click()
    await A.waitForURL((u) => u.pathname === `/contact/${b.id}`)
    await A.goBack()
    await A.waitForSelector(`[data-test=chat-page][data-conversation-id="${privateId}"]`)
    // The keyboard reaches it too.
    await A.locator('[data-test=chat-header-title]').focus()
    await A.keyboard.press('Enter')
    await A.waitForURL((u) => u.pathname === `/contact/${b.id}`)

    const team = await svc.api('/messages/conversations/group', { method: 'POST', body: { name: 'Detail', memberIds: [b.id] }, token: a.token })
    const groupConversation = String(team.body.data.conversationId)
    const groupId = String((await svc.api(`/messages/conversations/${groupConversation}`, { token: a.token })).body.data.targetId)
    await send(svc, a, groupConversation, 'group detail')
    await openConversation(A, groupConversation)
    await A.locator('[data-test=chat-header-title]').click()
    await A.waitForURL((u) => u.pathname === `/group-detail/${groupId}` && u.searchParams.get('conversationId') === groupConversation)
  }, 60_000)

  it('a bot chat offers the command list behind "/"; keys move through it and Enter inserts instead of sending', async () => {
    const made = await fetch(`${svc.baseUrl}/__test/bots`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ username: 'botty', commands: [{ command: 'start', description: 'Start' }, { command: 'help', description: 'Help' }, { command: 'weather', description: 'Weather' }] }),
    }).then((r) => r.json())
    const pair = await svc.api('/messages/conversations/private', { method: 'POST', body: { targetUserId: String(made.data.id) }, token: a.token })
    const botConversation = String(pair.body.data.conversationId)
    await send(svc, a, botConversation, 'I am talking to a bot')
    const session = await openAgreed(svc)
    try {
      const P = session.page
      await signIn(svc, a.username, session)
      await openConversation(P, botConversation)
      const shortcut = P.locator('[data-test=bot-command-menu]')
      await shortcut.waitFor()
      await shortcut.click()
      const input = P.locator('[data-test=message-input]')
      expect(await input.inputValue()).toBe('/')
      const options = P.locator('[data-test=slash-panel] [role=option]')
      await poll(() => options.allTextContents()).toEqual(['/start — Start', '/help — Help', '/weather — Weather'])
      // With the list open the shortcut is gone (the input is no longer empty).
      expect(await shortcut.count()).toBe(0)
      await P.keyboard.press('ArrowUp')
      await poll(() => P.locator('[data-test=slash-panel] [aria-selected=true]').textContent()).toBe('/weather — Weather')
      await P.keyboard.press('Enter')
      await poll(() => input.inputValue()).toBe('/weather')
      expect(await P.locator('[data-test=slash-panel]').count()).toBe(0)
      // Nothing went out: the insert took the Enter.
      const history = await svc.api(`/messages/history?conversationId=${botConversation}`, { token: a.token })
      expect(history.body.data.messages.map((m: { content: string }) => m.content)).toEqual(['I am talking to a bot'])
      await P.keyboard.press('Enter')
      await poll(async () => (await svc.api(`/messages/history?conversationId=${botConversation}`, { token: a.token })).body.data.messages.map((m: { content: string }) => m.content)).toContain('/weather')
    } finally {
      await session.close()
    }
  }, 90_000)
})
