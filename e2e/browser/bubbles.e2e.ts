// Message bubbles in the conversation page, two people each in their own Chromium: every message
// type sent through the devservice draws its bubble at the peer, an unknown type shows the
// unsupported line, and a peer's hostile texts stay text: no script runs, no markup appears, no
// javascript: address opens.
import { createHash } from 'node:crypto'
import { mkdirSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startDevService, type DevService } from '../support/devservice'
import type { BrowserSession } from '../support/browser'
import { openApp } from '../support/home'

const sha256 = (s: string) => createHash('sha256').update(s, 'utf8').digest('hex')

interface Person {
  username: string
  id: string
  token: string
}

function openAgreed(svc: DevService, width = 1280): Promise<BrowserSession> {
  return openApp(svc, { viewport: { width, height: 900 } })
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

async function person(svc: DevService, username: string): Promise<Person> {
  const user = await svc.hooks.createUser({ username, password: 'abc123', nickname: username.toUpperCase() })
  const login = await svc.api('/auth/login', { method: 'POST', body: { username, password: sha256('abc123') } })
  return { username, id: String(user.id), token: login.body.data.tokens.accessToken }
}

async function send(svc: DevService, from: Person, conversationId: string, messageType: string, content: unknown, metadata: Record<string, unknown> = {}): Promise<string> {
  // Only the service posts red-packet messages: the packet is made through it instead.
  if (metadata.redPacket) return sendRedPacket(svc, from, conversationId, Number((metadata.redPacket as { amount: number }).amount))
  const r = await svc.api('/messages/send', { method: 'POST', body: { conversationId, content, messageType, metadata }, token: from.token })
  if (!r.body?.success) throw new Error(`send ${messageType} failed: ${JSON.stringify(r.body)}`)
  return String(r.body.data.id)
}

async function sendRedPacket(svc: DevService, from: Person, conversationId: string, amount: number): Promise<string> {
  const credit = await fetch(`${svc.baseUrl}/__test/wallet/credit`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ username: from.username, amount }) })
  if (!credit.ok) throw new Error(`credit failed: ${credit.status}`)
  const made = await svc.api('/redpackets', { method: 'POST', body: { conversationId, amount, count: 1, coverText: '', idempotencyKey: `bubble-${amount}` }, token: from.token })
  if (!made.body?.success) throw new Error(`red packet failed: ${JSON.stringify(made.body)}`)
  const history = await svc.api(`/messages/history?conversationId=${conversationId}&limit=50`, { token: from.token })
  const message = (history.body.data.messages as Array<{ id: string; metadata?: { redPacket?: { redPacketId?: string } } }>).find((m) => m.metadata?.redPacket?.redPacketId === made.body.data.id)
  if (!message) throw new Error('the red-packet message was not posted')
  return String(message.id)
}

async function openConversation(page: Page, conversationId: string): Promise<void> {
  const item = page.locator(`[data-test=conversation-item][data-conversation-id="${conversationId}"]`)
  await item.waitFor({ timeout: 20_000 })
  await item.click()
  await page.waitForSelector(`[data-test=chat-page][data-conversation-id="${conversationId}"]`)
}

/** The row of a message, brought into the virtual list's window first (from the bottom up). */
async function row(page: Page, id: string) {
  const locator = page.locator(`[data-test=message][data-message-id="${id}"]`)
  const end = Date.now() + 20_000
  let fromBottom = 0
  for (;;) {
    while (!(await locator.count())) {
      if (Date.now() > end) throw new Error(`row ${id} never drawn`)
      fromBottom = await page.evaluate((step) => {
        const list = document.querySelector('[data-test=message-list]') as HTMLElement | null
        if (!list) return 0
        const next = step > list.scrollHeight ? 0 : step
        list.scrollTop = list.scrollHeight - list.clientHeight - next
        return next + 300
      }, fromBottom)
      await new Promise((r) => setTimeout(r, 120))
    }
    // The virtual list may redraw its window meanwhile and drop the row it had: look again.
    try {
      await locator.scrollIntoViewIfNeeded({ timeout: 2000 })
      return locator
    } catch (e) {
      if (Date.now() > end) throw e
    }
  }
}

const SVG = 'data:image/svg+xml;utf8,' + encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80"><rect width="120" height="80" fill="#4f8ef7"/></svg>')

// [type, content, metadata, the bubble's selector, texts it shows]
const KINDS: Array<[string, unknown, Record<string, unknown>, string, string[]]> = [
  ['link-preview', 'https://example.com/article', { linkPreview: { url: 'https://example.com/article', title: '示例文章', siteName: 'Example' } }, '.link-preview-bubble', ['https://example.com/article']],
  ['text', '红包', { redPacket: { redPacketId: 'rp1', amount: 1888, status: 'pending' } }, '.red-packet-bubble', ['恭喜发财，大吉大利', '1,888', '点击领取']],
  ['text', 'plain words', {}, '.text-bubble', ['plain words']],
  ['rich-text', { text: 'rich words' }, {}, '.text-bubble', ['rich words']],
  ['image', '', { imageUrl: SVG }, '.image-bubble', []],
  ['sticker', '', { imageUrl: SVG }, '.image-bubble', []],
  ['file', 'report.pdf', { fileName: 'report.pdf', fileSize: 2048, mimeType: 'application/pdf' }, '.file-card', ['report.pdf', '2.00 KB', 'PDF']],
  ['video', '', { duration: 75, fileName: 'clip.mp4' }, '.video-bubble', ['1:15']],
  ['video_note', '', { duration: 9 }, '.video-bubble', ['0:09']],
  ['animation', '', { duration: 3 }, '.video-bubble', ['0:03']],
  ['audio', '', { duration: 4 }, '.voice-bubble', ['4"']],
  ['voice', '', { duration: 12 }, '.voice-bubble', ['12"']],
  ['music', 'song.mp3', { fileName: 'song.mp3', fileSize: 1024, duration: 200, mimeType: 'audio/mpeg' }, '.file-card--music', ['200" · 1.00 KB']],
  ['location', '', { locationName: '外滩', locationAddress: '中山东一路', latitude: 31.24, longitude: 121.49 }, '.location-bubble', ['外滩', '中山东一路', '查看地图']],
  ['share', '', { shareType: 'article', title: 'Big News', excerpt: 'short' }, '.share-bubble', ['Big News', 'short']],
  ['call', '通话时长 01:00', { callType: 'video', status: 'timeout' }, '.call-bubble', ['视频通话', '未接听']],
  ['card', JSON.stringify({ type: 'friend', userName: 'Dora' }), {}, '.contact-card-bubble', ['Dora', '好友名片']],
  ['forward', 'x', { originalMessageType: 'text', originalContent: 'forwarded words', forwardFrom: { senderName: 'Zed' } }, '.forward-bubble', ['转发自 Zed', 'forwarded words']],
  ['chat-record', '', { title: 'Our chat', summary: ['A: one', 'B: two'], count: 2 }, '.chat-record-bubble', ['Our chat', 'A: one', '共 2 条消息']],
]

describe('message bubbles at the peer', () => {
  let svc: DevService
  let a: Person
  let b: Person
  let sessionB: BrowserSession
  let conversationId: string
  const ids: string[] = []
  const dialogs: string[] = []

  beforeAll(async () => {
    svc = await startDevService()
    a = await person(svc, 'bub_alice')
    b = await person(svc, 'bub_bob')
    const created = await svc.api('/messages/conversations/private', { method: 'POST', body: { targetUserId: b.id }, token: a.token })
    conversationId = String(created.body.data.conversationId ?? created.body.data.id)
    for (const [type, content, metadata] of KINDS) ids.push(await send(svc, a, conversationId, type, content, metadata))
    sessionB = await openAgreed(svc)
    sessionB.page.on('dialog', (d) => {
      dialogs.push(d.message())
      void d.dismiss()
    })
    await signIn(svc, b.username, sessionB)
    await openConversation(sessionB.page, conversationId)
  }, 180_000)

  afterAll(async () => {
    await sessionB?.close()
    await svc?.stop()
  })

  it('draws every type as its bubble', async () => {
    const B = sessionB.page
    for (let i = 0; i < KINDS.length; i++) {
      const [type, , , selector, texts] = KINDS[i]
      const r = await row(B, ids[i])
      const bubble = r.locator(selector)
      await bubble.first().waitFor({ timeout: 10_000 }).catch(() => {
        throw new Error(`${type}: no ${selector}`)
      })
      const shown = await r.innerText()
      for (const text of texts) expect(shown, type).toContain(text)
    }
  }, 120_000)

  it('shows a pushed message of an unknown type as the unsupported line', async () => {
    const B = sessionB.page
    await svc.hooks.pushFrame(b.username, {
      type: 'new_message',
      data: { id: 'poll-1', conversationId, senderId: a.id, receiverId: b.id, content: 'which day?', messageType: 'poll', timestamp: Date.now(), sender: { id: a.id, nickname: 'BUB_ALICE' }, metadata: {} },
      timestamp: Date.now(),
    })
    const r = await row(B, 'poll-1')
    await expect.poll(() => r.locator('.message-unsupported').innerText(), { timeout: 10_000 }).toBe('暂不支持的消息类型: poll')
  })

  it('keeps a peer\'s hostile texts as text and opens no javascript: address', async () => {
    const B = sessionB.page
    const evil = '<img src=x onerror=alert(1)>'
    const name = '"><b>bold'
    const evilId = await send(svc, a, conversationId, 'text', evil)
    const mentionId = await send(svc, a, conversationId, 'text', `@${name} hello`, { mentions: [{ userId: a.id, name }] })
    const linkId = await send(svc, a, conversationId, 'link-preview', 'javascript:alert(2)', { linkPreview: { url: 'javascript:alert(3)', title: 'Click me' } })

    const evilRow = await row(B, evilId)
    await expect.poll(() => evilRow.locator('[data-test=message-text]').innerText()).toBe(evil)
    expect(await evilRow.locator('.message-text img').count()).toBe(0)

    const mentionRow = await row(B, mentionId)
    const mention = mentionRow.locator('.message-mention')
    await expect.poll(() => mention.innerText()).toBe(`@${name}`)
    expect(await mention.getAttribute('data-mention-user-id')).toBe(a.id)
    expect(await mentionRow.locator('.message-text b').count()).toBe(0)
    expect(await mentionRow.locator('[data-test=message-text]').innerText()).toBe(`@${name} hello`)

    const linkRow = await row(B, linkId)
    expect(await linkRow.locator('a').count()).toBe(0)
    const before = B.url()
    await linkRow.locator('.link-preview-bubble__url').dispatchEvent('click')
    await linkRow.locator('.link-preview-card').dispatchEvent('click')
    await new Promise((r) => setTimeout(r, 500))
    expect(B.url()).toBe(before)
    expect(sessionB.context.pages().length).toBe(1)
    expect(dialogs).toEqual([])
  }, 60_000)

  it('opens a web link from a text in the in-app browser page', async () => {
    const B = sessionB.page
    const id = await send(svc, a, conversationId, 'text', 'read https://example.com/article now')
    const r = await row(B, id)
    await r.locator('a.message-link').click()
    await B.waitForURL((u) => u.pathname === '/browser')
    const u = new URL(B.url())
    expect(u.searchParams.get('url')).toBe('https://example.com/article')
    expect(u.searchParams.get('returnTo')).toMatch(/^\/chat\//)
    await B.goBack()
    await B.waitForSelector(`[data-test=chat-page][data-conversation-id="${conversationId}"]`)
  }, 60_000)

  it('fits narrow and wide windows in light and dark (screenshots kept)', async () => {
    const dir = process.env.VELNOR_SHOTS_DIR || join(tmpdir(), 'velnor-bubbles-shots')
    mkdirSync(dir, { recursive: true })
    const B = sessionB.page
    for (const theme of ['light', 'dark']) {
      for (const width of [390, 1280]) {
        await B.setViewportSize({ width, height: 900 })
        await B.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme)
        for (let i = 0; i < KINDS.length; i += 5) {
          await row(B, ids[i])
          await new Promise((r) => setTimeout(r, 300))
          await B.screenshot({ path: `${dir}/page-${theme}-${width}-${i / 5}.png` })
          // No bubble pushes the page sideways.
          expect(await B.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(width)
        }
      }
    }
  }, 120_000)
})
