// The composer between two people through the devservice: a long text goes out in two pieces, an
// everyone mention only from an owner, a link preview from the host name when the service has
// none, a recorded voice message stored through the upload road, and a sticker from the code-host
// stand-in arriving as an image.
import { createHash } from 'node:crypto'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { chromium, type BrowserContext, type Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { patchConversationMember, setStickerConfig, startDevService, type DevService } from '../support/devservice'
import { builtServiceOrigin, CHROMIUM_ARGS, rerouteSockets } from '../support/browser'

const poll = <T>(fn: () => T | Promise<T>, timeout = 60_000) => expect.poll(fn, { timeout, interval: 50 })
const sha256 = (s: string) => createHash('sha256').update(s, 'utf8').digest('hex')

interface Person {
  username: string
  id: string
  token: string
  context: BrowserContext
  page: Page
  dir: string
  /** POST /messages/send bodies with the time each left the page. */
  sends: { at: number; body: any }[]
  /** Stored files: the credentials asked for (name, category) and the bytes put to storage. */
  uploads: { at: number; credentials: any; body: Buffer | null }[]
}

async function account(svc: DevService, username: string) {
  const user = await svc.hooks.createUser({ username, password: 'abc123', nickname: username.toUpperCase() })
  const login = await svc.api('/auth/login', { method: 'POST', body: { username, password: sha256('abc123') } })
  return { username, id: String(user.id), token: String(login.body.data.tokens.accessToken) }
}

// Chromium with a fake microphone that needs no prompt; calls to the built service host go to
// this test's devservice, and the upload step is answered here.
async function open(svc: DevService, who: { username: string; id: string; token: string }): Promise<Person> {
  const dir = mkdtempSync(join(tmpdir(), 'velnor-composer-'))
  const context = await chromium.launchPersistentContext(dir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [...CHROMIUM_ARGS, '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'],
    viewport: { width: 1280, height: 800 },
    locale: 'zh-CN',
  })
  const sends: Person['sends'] = []
  const uploads: Person['uploads'] = []
  const serviceOrigin = builtServiceOrigin()
  await context.route(
    (url) => url.origin === serviceOrigin,
    async (route) => {
      const req = route.request()
      const url = new URL(req.url())
      if (req.method() === 'POST' && url.pathname.endsWith('/messages/send')) sends.push({ at: Date.now(), body: req.postDataJSON() })
      if (req.method() === 'POST' && url.pathname.endsWith('/files/s3/credentials')) uploads.push({ at: Date.now(), credentials: req.postDataJSON(), body: null })
      try {
        const response = await route.fetch({ url: new URL(url.pathname + url.search, svc.baseUrl).toString() })
        await route.fulfill({ response })
      } catch {
        await route.abort('connectionfailed').catch(() => {})
      }
    },
  )
  // The bytes themselves go to the storage's own origin.
  await context.route(
    (url) => url.origin === new URL(svc.baseUrl).origin && url.pathname.startsWith('/objects/'),
    async (route) => {
      const req = route.request()
      const last = uploads[uploads.length - 1]
      if (req.method() === 'PUT' && last && !last.body) last.body = req.postDataBuffer() ?? Buffer.alloc(0)
      await route.continue()
    },
  )
  const cfg = await svc.api('/config?keys=termsVersion')
  const version = String(cfg.body?.data?.termsVersion ?? '')
  await rerouteSockets(context, new URL(serviceOrigin).host, new URL(svc.baseUrl).host)
  await context.addInitScript((v) => {
    if (v) localStorage.setItem('agreed_terms_version', v)
  }, version)
  const page = context.pages()[0] ?? (await context.newPage())
  await page.goto(svc.baseUrl + '/login')
  await page.locator('[data-test=username] input').fill(who.username)
  await page.locator('[data-test=password] input').fill('abc123')
  await page.locator('button[data-test=submit]').click()
  await page.waitForURL((u) => u.pathname === '/messages')
  return { ...who, context, page, dir, sends, uploads }
}

/** The bytes of the one file in a multipart body. */
async function openConversation(page: Page, conversationId: string): Promise<void> {
  if (!new URL(page.url()).pathname.startsWith('/messages')) await page.locator('[data-test=chat-back]').click()
  const item = page.locator(`[data-test=conversation-item][data-conversation-id="${conversationId}"]`)
  await item.waitFor({ timeout: 20_000 })
  await item.click()
  await page.waitForSelector(`[data-test=chat-page][data-conversation-id="${conversationId}"] [data-test=composer]`)
}

async function history(svc: DevService, who: Person, conversationId: string): Promise<any[]> {
  const r = await svc.api(`/messages/history?conversationId=${conversationId}&limit=50`, { token: who.token })
  const data = r.body.data
  return (Array.isArray(data) ? data : (data?.messages ?? data?.list ?? [])) as any[]
}

describe('the composer between two people', () => {
  let svc: DevService
  let a: Person
  let b: Person
  let chat: string
  let group: string

  beforeAll(async () => {
    svc = await startDevService()
    await setStickerConfig(svc)
    const pa = await account(svc, 'cmp_alice')
    const pb = await account(svc, 'cmp_bob')
    const c = await account(svc, 'cmp_carol')
    chat = String((await svc.api('/messages/conversations/private', { method: 'POST', body: { targetUserId: pb.id }, token: pa.token })).body.data.conversationId)
    group = String((await svc.api('/messages/conversations/group', { method: 'POST', body: { name: '作曲组', memberIds: [pb.id, c.id] }, token: pa.token })).body.data.conversationId)
    await patchConversationMember(svc, group, 'cmp_alice', { role: 'owner' })
    await patchConversationMember(svc, group, 'cmp_bob', { role: 'member' })
    a = await open(svc, pa)
    b = await open(svc, pb)
  }, 120_000)

  afterAll(async () => {
    for (const p of [a, b]) {
      await p?.context.close().catch(() => {})
      if (p) rmSync(p.dir, { recursive: true, force: true })
    }
    await svc?.stop()
  })

  it('sends 2,500 characters as 2,000 and 500, at least 150 ms apart', async () => {
    await openConversation(a.page, chat)
    const input = a.page.locator('[data-test=message-input]')
    await input.fill('长'.repeat(2500))
    await poll(() => a.page.locator('[data-test=char-counter]').textContent()).toContain('(将分2条发送)')
    const before = a.sends.length
    await input.press('Enter')
    await poll(() => a.sends.length - before).toBe(2)
    const [first, second] = a.sends.slice(before)
    expect([first!.body.content.length, second!.body.content.length]).toEqual([2000, 500])
    expect(second!.at - first!.at).toBeGreaterThanOrEqual(150)
    await poll(async () => (await history(svc, b, chat)).filter((m) => String(m.content).startsWith('长')).length).toBe(2)
  })

  it('refuses "@所有人" from a plain member and sends nothing', async () => {
    await openConversation(b.page, group)
    const before = b.sends.length
    await b.page.locator('[data-test=message-input]').fill('@所有人 开会')
    await b.page.locator('[data-test=message-input]').press('Enter')
    await poll(() => b.page.locator('[data-test=send-error]').textContent()).toBe('仅群主和管理员可以@所有人')
    expect(b.sends.length).toBe(before)
  })

  // [sender's role, sender, peer]: the everyone entry is offered to owners and admins, and the
  // peer sees "@所有人" drawn as a mention, in another colour than the words around it.
  const EVERYONE: Array<['owner' | 'admin', 'a' | 'b', 'a' | 'b']> = [
    ['owner', 'a', 'b'],
    ['admin', 'b', 'a'],
  ]
  it.each(EVERYONE)("sends an %s's everyone mention, highlighted for the peer", async (role, from, to) => {
    const sender = from === 'a' ? a : b
    const peer = to === 'a' ? a : b
    await patchConversationMember(svc, group, sender.username, { role })
    // The member list (and so the role) is read once per page: start afresh after the change.
    await sender.page.goto(svc.baseUrl + '/messages')
    await openConversation(sender.page, group)
    await openConversation(peer.page, group)
    const words = `${role} 开会了`
    const input = sender.page.locator('[data-test=message-input]')
    await input.fill('')
    await input.pressSequentially('@')
    await sender.page.locator('[data-test=mention-all]').click()
    await input.pressSequentially(words)
    await input.press('Enter')
    let sent: any
    await poll(async () => (sent = (await history(svc, peer, group)).find((m) => m.content === `@所有人 ${words}`))?.metadata?.mentionAll).toBe(true)
    const row = peer.page.locator(`[data-test=message][data-message-id="${sent.id}"]`)
    const mention = row.locator('.message-mention')
    await mention.waitFor()
    expect(await mention.innerText()).toBe('@所有人')
    expect(await mention.getAttribute('data-mention-user-id')).toBe('all')
    const [own, around] = await mention.evaluate((el) => [getComputedStyle(el).color, getComputedStyle(el.parentElement!).color])
    expect(own).not.toBe(around)
    expect(await row.locator('[data-test=message-text]').innerText()).toBe(`@所有人 ${words}`)
  })

  // [address typed, site and title in the sender's strip and the peer's card]
  const PREVIEWS: Array<[string, string, string]> = [
    ['https://docs.example.com/guide', 'Example Docs', 'Getting started guide'],
    // Not in the service's table: the client falls back to the host name.
    ['https://www.nowhere-known.example/page', 'nowhere-known.example', 'nowhere-known.example'],
  ]
  it.each(PREVIEWS)('shows the preview of %s to both sides', async (url, site, title) => {
    await openConversation(a.page, chat)
    await openConversation(b.page, chat)
    const input = a.page.locator('[data-test=message-input]')
    await input.fill(url)
    await poll(() => a.page.locator('[data-test=link-preview-site]').textContent()).toBe(site)
    expect(await a.page.locator('[data-test=link-preview-title]').textContent()).toBe(title)
    const before = a.sends.length
    await input.press('Enter')
    await poll(() => a.sends.length - before).toBe(1)
    expect(a.sends.at(-1)!.body).toMatchObject({ messageType: 'link-preview', content: url, metadata: { linkPreview: { url, title, siteName: site } } })
    let sent: any
    await poll(async () => (sent = (await history(svc, b, chat)).find((m) => m.messageType === 'link-preview' && m.content === url))?.id ?? '').not.toBe('')
    const row = b.page.locator(`[data-test=message][data-message-id="${sent.id}"]`)
    await row.locator('.link-preview-card').waitFor()
    expect(await row.locator('.link-preview-bubble__url').innerText()).toBe(url)
    expect(await row.locator('.link-preview-card__site').innerText()).toBe(site)
    expect(await row.locator('.link-preview-card__title').innerText()).toBe(title)
  })

  it('records about 2 s from the microphone and reaches the upload step as voice_<ms>.webm', async () => {
    await openConversation(a.page, chat)
    await a.page.locator('[data-test=voice-mode]').click()
    const hold = a.page.locator('[data-test=voice-hold]')
    const box = (await hold.boundingBox())!
    await a.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2)
    const startedAt = Date.now()
    await a.page.mouse.down()
    await a.page.locator('[data-test=voice-overlay]').waitFor()
    await poll(() => a.page.locator('[data-test=voice-duration]').textContent()).toBe('2"')
    await a.page.mouse.up()
    const heldMs = Date.now() - startedAt
    await poll(() => a.uploads[0]?.body?.length ?? 0).toBeGreaterThan(0)
    const asked = a.uploads[0]!.credentials
    const name = /^(voice_(\d+)\.webm)$/.exec(String(asked.fileName))
    expect(name, JSON.stringify(asked)).not.toBeNull()
    expect(Number(name![2])).toBeGreaterThanOrEqual(startedAt)
    expect(asked.category).toBe('audio')
    await poll(() => a.sends.some((s) => s.body.messageType === 'audio')).toBe(true)
    const audio = a.sends.find((s) => s.body.messageType === 'audio')!.body
    expect(audio.metadata.fileName).toBe(name![1])
    expect(audio.metadata.duration).toBeGreaterThanOrEqual(2)
    expect(audio.metadata.duration).toBeLessThanOrEqual(Math.ceil(heldMs / 1000))
    expect(audio.content).toBe(`[语音] ${audio.metadata.duration}"`)
    // The stored file holds the whole recording (every slice), not only its start: decoded, it
    // lasts about as long as the button was held.
    const file = a.uploads[0]!.body!
    expect(file.length).toBe(audio.metadata.fileSize)
    const seconds = await a.page.evaluate(async (b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))
      const decoded = await new OfflineAudioContext(1, 1, 48_000).decodeAudioData(bytes.buffer)
      return decoded.duration
    }, file.toString('base64'))
    expect(seconds).toBeGreaterThan(1.5)
    expect(seconds).toBeLessThanOrEqual(heldMs / 1000 + 0.5)
    await a.page.locator('[data-test=voice-mode]').click()
  }, 60_000)

  it('sends a sticker from the stand-in pack, which arrives as an image', async () => {
    await openConversation(a.page, chat)
    await openConversation(b.page, chat)
    await a.page.locator('[data-test=emoji-toggle]').click()
    await a.page.locator('[data-test=tab-sticker]').click()
    const sticker = a.page.locator('[data-test=sticker]').first()
    await sticker.waitFor()
    expect(await a.page.locator('[data-test=sticker]').count()).toBe(3)
    await sticker.click()
    let sent: any
    await poll(async () => (sent = (await history(svc, b, chat)).find((m) => m.messageType === 'image' && m.content === 'sun'))?.imageUrl ?? '').toContain('/sticker-files/packs/faces/sun.png')
    // The peer draws it as a picture that loaded.
    const img = b.page.locator(`[data-test=message][data-message-id="${sent.id}"] .image-bubble__img`)
    await img.waitFor()
    expect(await img.getAttribute('src')).toContain('/sticker-files/packs/faces/sun.png')
    await poll(() => img.evaluate((el) => (el as HTMLImageElement).complete && (el as HTMLImageElement).naturalWidth > 0)).toBe(true)
  })
})
