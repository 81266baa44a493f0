// Shared steps of the browser specs: people made through the hooks, a browser that talks
// to this test's devservice (sockets included) with the terms already accepted, and the UI sign-in.
import { createHash } from 'node:crypto'
import type { Page } from 'playwright-core'
import { expect } from 'vitest'
import type { DevService } from './devservice'
import { builtServiceOrigin, openBrowser, rerouteSockets, type BrowserSession, type OpenOptions } from './browser'

export const sha256 = (s: string) => createHash('sha256').update(s, 'utf8').digest('hex')

export interface TestPerson {
  username: string
  id: string
  token: string
}

export async function hook(svc: DevService, path: string, method: string, body?: unknown): Promise<any> {
  const res = await fetch(svc.baseUrl + path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const json: any = await res.json().catch(() => null)
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${json?.message ?? ''}`)
  return json?.data
}

export async function makePerson(svc: DevService, username: string, nickname = username.toUpperCase()): Promise<TestPerson> {
  const user = await svc.hooks.createUser({ username, password: 'abc123', nickname })
  const login = await svc.api('/auth/login', { method: 'POST', body: { username, password: sha256('abc123') } })
  return { username, id: String(user.id), token: login.body.data.tokens.accessToken }
}

/** Many people at once (one request, one password hash), each with the password "abc123". */
export async function makePeople(svc: DevService, people: { username: string; nickname?: string }[]): Promise<TestPerson[]> {
  const made = await svc.hooks.seed({
    password: 'abc123',
    users: people.map((p) => ({ username: p.username, nickname: p.nickname ?? p.username.toUpperCase() })),
  })
  return made.users.map((u) => ({ username: u.username, id: String(u.id), token: u.token }))
}

/** Texts sent in order by `from` into the private chat with `to` (made when missing), in one request; their ids. */
export async function sendTexts(svc: DevService, from: { username: string }, to: { username: string }, texts: string[]): Promise<string[]> {
  const made = await svc.hooks.seed({ chats: [{ from: from.username, to: to.username, texts }] })
  return made.chats[0]!.messageIds.map(String)
}

export async function openApp(svc: DevService, opts: OpenOptions = {}): Promise<BrowserSession> {
  const cfg = await svc.api('/config?keys=termsVersion')
  const version = String(cfg.body?.data?.termsVersion ?? '')
  const session = await openBrowser(svc, opts)
  // The build's socket address names the service host it was built for: sockets go to this
  // test's devservice instead.
  await rerouteSockets(session.context, new URL(builtServiceOrigin()).host, new URL(svc.baseUrl).host)
  if (version) await session.context.addInitScript((v) => localStorage.setItem('agreed_terms_version', v), version)
  return session
}

export async function signInUi(svc: DevService, page: Page, username: string): Promise<void> {
  await page.goto(svc.baseUrl + '/login')
  await page.locator('[data-test=username] input').fill(username)
  await page.locator('[data-test=password] input').fill('abc123')
  await page.locator('button[data-test=submit]').click()
  await page.waitForURL((u) => u.pathname === '/messages')
}

export async function privateChat(svc: DevService, from: TestPerson, to: TestPerson): Promise<string> {
  const r = await svc.api('/messages/conversations/private', { method: 'POST', body: { targetUserId: to.id }, token: from.token })
  return String(r.body.data.conversationId ?? r.body.data.id)
}

export async function sendText(svc: DevService, from: TestPerson, conversationId: string, content: string): Promise<void> {
  const r = await svc.api('/messages/send', { method: 'POST', body: { conversationId, content, messageType: 'text' }, token: from.token })
  if (r.status !== 200) throw new Error(`send failed: ${r.status} ${JSON.stringify(r.body)}`)
}

// The chat route's scrambled id, as the app builds it.
const ROUTE_KEY = 'Qv7#mK2p!xWe'
export function chatRouteId(id: string): string {
  let x = ''
  for (let i = 0; i < id.length; i++) x += String.fromCharCode(id.charCodeAt(i) ^ ROUTE_KEY.charCodeAt(i % ROUTE_KEY.length))
  return Buffer.from(x, 'utf8').toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')
}

/** Moves inside the running app (no reload), as a link would. */
export async function navigateInApp(page: Page, path: string): Promise<void> {
  await page.evaluate((p) => {
    history.pushState({}, '', p)
    dispatchEvent(new PopStateEvent('popstate', { state: history.state }))
  }, path)
}

/** Drags the slider captcha's handle to the far right, as a person would. */
export async function slide(page: Page): Promise<void> {
  const poll = <T>(fn: () => T | Promise<T>) => expect.poll(fn, { timeout: 60_000, interval: 100 })
  const track = page.locator('.slider-captcha')
  await poll(() => track.getAttribute('class')).toContain('slider-captcha--idle')
  const handle = track.locator('[role=slider]')
  const t = (await track.boundingBox())!
  const h = (await handle.boundingBox())!
  const y = h.y + h.height / 2
  await page.mouse.move(h.x + h.width / 2, y)
  await page.mouse.down()
  for (let i = 1; i <= 12; i++) await page.mouse.move(h.x + h.width / 2 + (t.width * i) / 10, y, { steps: 2 })
  await page.mouse.up()
  await poll(() => track.getAttribute('class')).toContain('slider-captcha--success')
}
