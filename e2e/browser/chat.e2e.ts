// Two people chatting through the devservice, each in their own Chromium: delivery in real time,
// delivered and read marks, nothing lost or doubled across dropped sockets, refused and failed
// sends, and a restart with a send still queued.
import { createHash } from 'node:crypto'
import { rmSync } from 'node:fs'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startDevService, type DevService } from '../support/devservice'
import type { BrowserSession } from '../support/browser'
import { openApp } from '../support/home'

const poll = <T>(fn: () => T | Promise<T>, timeout = 60_000) => expect.poll(fn, { timeout, interval: 50 })
/** For set-up, where expect.poll is not available. */
async function until(check: () => Promise<boolean>, what: string, timeout = 60_000): Promise<void> {
  const end = Date.now() + timeout
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await new Promise((r) => setTimeout(r, 100))
  }
}
const sha256 = (s: string) => createHash('sha256').update(s, 'utf8').digest('hex')

interface Person {
  username: string
  id: string
  token: string
  session: BrowserSession
}

interface StoredMessage {
  id: string
  sequence: number
  senderId: string
  clientMsgId: string
  content: string
}

async function hook(svc: DevService, path: string, method: string, body?: unknown): Promise<any> {
  const res = await fetch(svc.baseUrl + path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const json: any = await res.json().catch(() => null)
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${json?.message ?? ''}`)
  return json?.data
}

const storedMessages = async (svc: DevService, conversationId: string): Promise<StoredMessage[]> =>
  (await hook(svc, `/__test/messages?conversationId=${encodeURIComponent(conversationId)}`, 'GET')).messages

// A dropped connection, as the network would drop it (not a clean close by the service).
const closeSockets = (svc: DevService, username: string) => svc.hooks.closeSockets(username, 4000)
const socketCount = (svc: DevService, username: string) => svc.hooks.socketCount(username)

/**
 * Drops the user's sockets and resolves once the client has reconnected and flushed its queue of
 * sends: after the flush it reloads the conversation list, so a list request reaching the service
 * after the drop says the flush is over (the chat page asks for the list nowhere else).
 */
async function reconnectedAndFlushed(svc: DevService, username: string): Promise<void> {
  const lists = () => svc.hooks.requestCount('/messages/conversations', 'GET')
  const before = await lists()
  await closeSockets(svc, username)
  await poll(lists, 30_000).toBeGreaterThan(before)
}

function openAgreed(svc: DevService, userDataDir?: string): Promise<BrowserSession> {
  return openApp(svc, userDataDir ? { userDataDir } : {})
}

async function signIn(svc: DevService, username: string, session: BrowserSession): Promise<void> {
  const { page } = session
  await page.goto(svc.baseUrl + '/login')
  await page.locator('[data-test=username] input').fill(username)
  await page.locator('[data-test=password] input').fill('abc123')
  await page.locator('button[data-test=submit]').click()
  await page.waitForURL((u) => u.pathname === '/messages')
  await until(async () => (await socketCount(svc, username)) > 0, `${username}'s socket`)
}

async function person(svc: DevService, username: string): Promise<Omit<Person, 'session'>> {
  const user = await svc.hooks.createUser({ username, password: 'abc123', nickname: username.toUpperCase() })
  const login = await svc.api('/auth/login', { method: 'POST', body: { username, password: sha256('abc123') } })
  return { username, id: String(user.id), token: login.body.data.tokens.accessToken }
}

async function openConversation(page: Page, conversationId: string): Promise<void> {
  const item = page.locator(`[data-test=conversation-item][data-conversation-id="${conversationId}"]`)
  await item.waitFor({ timeout: 20_000 })
  await item.click()
  await page.waitForSelector(`[data-test=chat-page][data-conversation-id="${conversationId}"]`)
}

async function type(page: Page, text: string): Promise<void> {
  await page.locator('[data-test=message-input]').fill(text)
  await page.locator('[data-test=message-input]').press('Enter')
}

/**
 * The messages the open conversation holds: [text, status]. The list draws only the rows near
 * its visible part, so it is walked from the top down and left at the bottom again.
 */
const shown = (page: Page) =>
  page.evaluate(async () => {
    const list = document.querySelector<HTMLElement>('[data-test=message-list]')
    if (!list) return [] as string[][]
    const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
    const settle = async () => {
      await frames()
      for (let i = 0; i < 100 && list.querySelector('[data-test=list-loading-more]'); i++) await new Promise((r) => setTimeout(r, 50))
      await frames()
    }
    const seen = new Map<number, string[]>()
    const collect = () =>
      list.querySelectorAll<HTMLElement>('[data-index]').forEach((row) => {
        const m = row.querySelector('[data-test=message]')
        if (m) seen.set(Number(row.dataset.index), [m.querySelector('[data-test=message-text]')?.textContent ?? '', m.getAttribute('data-status') ?? ''])
      })
    list.scrollTop = 0
    await settle()
    seen.clear()
    for (let guard = 0; guard < 1000; guard++) {
      collect()
      if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) break
      list.scrollTop += Math.max(40, list.clientHeight * 0.8)
      await frames()
    }
    // Rows measured late grow the list after a jump: go on until it really rests at the bottom,
    // where a new message is marked read.
    for (let i = 0; i < 30; i++) {
      list.scrollTop = list.scrollHeight
      await frames()
      if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) break
    }
    return [...seen.entries()].sort((a, b) => a[0] - b[0]).map(([, v]) => v)
  })
const shownTexts = async (page: Page) => (await shown(page)).map(([t]) => t)
const statusOf = async (page: Page, text: string) => (await shown(page)).find(([t]) => t === text)?.[1]

describe('two people chat through the devservice', () => {
  let svc: DevService
  let a: Person
  let b: Person
  let conversationId: string

  beforeAll(async () => {
    svc = await startDevService()
    const pa = await person(svc, 'chat_alice')
    const pb = await person(svc, 'chat_bob')
    const created = await svc.api('/messages/conversations/private', { method: 'POST', body: { targetUserId: pb.id }, token: pa.token })
    conversationId = String(created.body.data.conversationId ?? created.body.data.id)
    a = { ...pa, session: await openAgreed(svc) }
    b = { ...pb, session: await openAgreed(svc) }
    await signIn(svc, a.username, a.session)
    await signIn(svc, b.username, b.session)
    await openConversation(a.session.page, conversationId)
  }, 120_000)

  afterAll(async () => {
    await a?.session.close()
    await b?.session.close()
    await svc?.stop()
  })

  it('a message typed by A reaches B in real time, is marked delivered, and read once B opens it', async () => {
    const B = b.session.page
    await type(a.session.page, 'hello bob')
    // How fast is measured in bench/; here it only has to arrive.
    await B.getByText('hello bob').first().waitFor({ timeout: 20_000 })
    // B's list shows it unread; B's client acknowledged delivery.
    await poll(() => B.locator(`[data-test=conversation-item][data-conversation-id="${conversationId}"] [data-test=conversation-unread]`).textContent()).toBe('1')
    await poll(() => statusOf(a.session.page, 'hello bob')).toBe('delivered')

    await openConversation(B, conversationId)
    await poll(() => statusOf(a.session.page, 'hello bob')).toBe('read')
    expect(await shownTexts(B)).toEqual(['hello bob'])
    // The read mark is named from the page's own catalogue texts.
    expect(await a.session.page.locator('[data-test=message-status] .message-status__read').first().getAttribute('aria-label')).toBe('已读')
  })

  it('200 messages both ways with A’s sockets dropped midway: both sides hold exactly what the service stored', async () => {
    const A = a.session.page
    const B = b.session.page
    const before = (await storedMessages(svc, conversationId)).length
    for (let i = 0; i < 100; i++) {
      await type(A, `a-${i}`)
      await type(B, `b-${i}`)
      if (i === 50) await closeSockets(svc, a.username)
    }
    await poll(() => storedMessages(svc, conversationId).then((l) => l.length), 60_000).toBe(before + 200)
    const stored = await storedMessages(svc, conversationId)
    const expected = stored.map((m) => m.content)
    expect(new Set(expected).size).toBe(expected.length)
    // A reconnected by itself and caught up; neither side lost or doubled a message.
    await poll(() => socketCount(svc, a.username), 30_000).toBeGreaterThan(0)
    await poll(() => shownTexts(A), 60_000).toEqual(expected)
    await poll(() => shownTexts(B), 60_000).toEqual(expected)
    expect((await shown(A)).filter(([t, s]) => t.startsWith('a-') && s === 'failed')).toEqual([])
  }, 300_000)

  it('a send refused with 503 turns failed and is delivered exactly once after recovery', async () => {
    const A = a.session.page
    await svc.hooks.forceStatus('/messages/send', 503, { method: 'POST', message: 'Service Unavailable' })
    await type(A, 'through the outage')
    await poll(() => statusOf(A, 'through the outage')).toBe('failed')
    await svc.hooks.clearForcedStatus()
    // The next connection flushes the queue.
    await closeSockets(svc, a.username)
    await poll(() => statusOf(A, 'through the outage'), 30_000).toBe('read')
    const copies = (await storedMessages(svc, conversationId)).filter((m) => m.content === 'through the outage')
    expect(copies).toHaveLength(1)
    await poll(() => shownTexts(b.session.page).then((t) => t.filter((x) => x === 'through the outage').length)).toBe(1)
  }, 120_000)

  it('a send whose reply was lost after the service stored it is resent and still stored once', async () => {
    const A = a.session.page
    await hook(svc, '/__test/force-status', 'POST', { path: '/messages/send', status: 503, method: 'POST', message: 'Service Unavailable', afterRoute: true, times: 1 })
    await type(A, 'stored before the reply was lost')
    await poll(() => statusOf(A, 'stored before the reply was lost')).toBe('failed')
    await closeSockets(svc, a.username)
    await poll(() => statusOf(A, 'stored before the reply was lost'), 30_000).toBe('read')
    expect((await storedMessages(svc, conversationId)).filter((m) => m.content === 'stored before the reply was lost')).toHaveLength(1)
    await poll(() => shownTexts(b.session.page).then((t) => t.filter((x) => x === 'stored before the reply was lost').length)).toBe(1)
    await poll(() => shownTexts(A).then((t) => t.filter((x) => x === 'stored before the reply was lost').length)).toBe(1)
  }, 120_000)

  it('a send refused with 403 "您已被禁言" loses its bubble and is never sent again', async () => {
    const A = a.session.page
    await svc.hooks.forceStatus('/messages/send', 403, { method: 'POST', message: '您已被禁言', times: 1 })
    await type(A, 'while muted')
    await poll(() => A.locator('[data-test=send-error]').textContent()).toBe('您已被禁言')
    await poll(() => shownTexts(A).then((t) => t.includes('while muted'))).toBe(false)
    // A reconnection flushes the queue: nothing of this send may go out.
    await reconnectedAndFlushed(svc, a.username)
    expect((await storedMessages(svc, conversationId)).filter((m) => m.content === 'while muted')).toEqual([])
    expect(await shownTexts(b.session.page)).not.toContain('while muted')
  }, 120_000)

  it('a client restarted with a send still queued delivers it once', async () => {
    await svc.hooks.forceStatus('/messages/send', 503, { method: 'POST', message: 'Service Unavailable' })
    await type(a.session.page, 'sent before the restart')
    await poll(() => statusOf(a.session.page, 'sent before the restart')).toBe('failed')
    const profile = a.session.userDataDir
    await a.session.context.close()
    await svc.hooks.clearForcedStatus()
    a.session = await openAgreed(svc, profile)
    try {
      await a.session.page.goto(svc.baseUrl + '/messages')
      await poll(() => storedMessages(svc, conversationId).then((l) => l.filter((m) => m.content === 'sent before the restart').length), 30_000).toBe(1)
      await poll(() => shownTexts(b.session.page).then((t) => t.filter((x) => x === 'sent before the restart').length)).toBe(1)
      // Later connections find nothing left to send.
      await reconnectedAndFlushed(svc, a.username)
      expect((await storedMessages(svc, conversationId)).filter((m) => m.content === 'sent before the restart')).toHaveLength(1)
    } finally {
      await a.session.close()
      rmSync(profile, { recursive: true, force: true })
    }
  }, 120_000)
})
