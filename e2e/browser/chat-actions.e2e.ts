// What people do to messages and conversations, seen from two browsers: an edit reaches the peer
// and copies as the new text, a recall vanishes on both sides, a local delete only here, a plain
// group member clears only his own history, a chat background survives a reload, and a finger
// held on a row opens the message menu and selects rows; shares and cards lead where they say;
// voice messages play one at a time (selecting rows keeps the draft and the player), files
// download, and the call tool and call records reach the call start.
import { createHash } from 'node:crypto'
import { readFile } from 'node:fs/promises'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { CDPSession, Page } from 'playwright-core'
import { patchConversationMember, startDevService, type DevService } from '../support/devservice'
import type { BrowserSession } from '../support/browser'
import { openApp } from '../support/home'

const poll = <T>(fn: () => T | Promise<T>, timeout = 60_000) => expect.poll(fn, { timeout, interval: 50 })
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

async function openAgreed(svc: DevService): Promise<BrowserSession> {
  const session = await openApp(svc)
  await session.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: svc.baseUrl })
  return session
}

async function person(svc: DevService, username: string): Promise<Omit<Person, 'session'>> {
  const user = await svc.hooks.createUser({ username, password: 'abc123', nickname: username.toUpperCase() })
  const login = await svc.api('/auth/login', { method: 'POST', body: { username, password: sha256('abc123') } })
  return { username, id: String(user.id), token: login.body.data.tokens.accessToken }
}

async function signIn(svc: DevService, p: Omit<Person, 'session'>): Promise<Person> {
  const session = await openAgreed(svc)
  const { page } = session
  await page.goto(svc.baseUrl + '/login')
  await page.locator('[data-test=username] input').fill(p.username)
  await page.locator('[data-test=password] input').fill('abc123')
  await page.locator('button[data-test=submit]').click()
  await page.waitForURL((u) => u.pathname === '/messages')
  await until(async () => (await svc.hooks.socketCount(p.username)) > 0, `${p.username}'s socket`)
  return { ...p, session }
}

async function openConversation(page: Page, conversationId: string): Promise<void> {
  if (!new URL(page.url()).pathname.startsWith('/messages')) await page.locator('[data-test=chat-back]').click()
  const item = page.locator(`[data-test=conversation-item][data-conversation-id="${conversationId}"]`)
  await item.waitFor({ timeout: 20_000 })
  await item.click()
  await page.waitForSelector(`[data-test=chat-page][data-conversation-id="${conversationId}"]`)
}

async function send(svc: DevService, from: Person, conversationId: string, text: string): Promise<string> {
  const r = await svc.api('/messages/send', { method: 'POST', body: { conversationId, content: text, messageType: 'text' }, token: from.token })
  return String(r.body.data.id)
}

const texts = (page: Page) => page.$$eval('[data-test=message] [data-test=message-text]', (els) => els.map((e) => e.textContent ?? ''))
const row = (page: Page, text: string) => page.locator('[data-test=message]', { has: page.locator('[data-test=message-text]', { hasText: text }) }).first()

async function menuEntry(page: Page, text: string, key: string): Promise<void> {
  await row(page, text).click({ button: 'right' })
  await page.locator(`.message-context-menu [data-menu-key="${key}"]`).click()
}
const confirmDialog = (page: Page) => page.locator('.velnor-confirm-button.confirm').click()

// A finger on the page. Holds and slides are touch events dispatched where the finger is (the
// browser's own input pipeline hides moves below its scroll slop, so a 9 or 11 px slide would
// never reach the page); taps go through the browser's touch input, so they click like a finger.
async function touchScreen(page: Page) {
  const cdp: CDPSession = await page.context().newCDPSession(page)
  await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 1 })
  const fire = (type: 'touchstart' | 'touchmove' | 'touchend', x: number, y: number) =>
    page.evaluate(
      ([type, x, y]) => {
        const w = window as unknown as { __finger?: Element | null }
        // Touch events keep going to the element the finger first touched.
        if (type === 'touchstart') w.__finger = document.elementFromPoint(x, y)
        const target = w.__finger ?? document.body
        const touch = new Touch({ identifier: 1, target, clientX: x, clientY: y })
        const touches = type === 'touchend' ? [] : [touch]
        target.dispatchEvent(new TouchEvent(type, { bubbles: true, cancelable: true, touches, targetTouches: touches, changedTouches: [touch] }))
      },
      [type, x, y] as const,
    )
  let last = { x: 0, y: 0 }
  return {
    down: (x: number, y: number) => ((last = { x, y }), fire('touchstart', x, y)),
    move: (x: number, y: number) => ((last = { x, y }), fire('touchmove', x, y)),
    up: () => fire('touchend', last.x, last.y),
    async tap(x: number, y: number) {
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] })
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] })
    },
    close: () => cdp.detach(),
  }
}
const wait = (ms: number) => new Promise((r) => setTimeout(r, ms))
async function centreOf(page: Page, text: string, atX?: (box: { x: number; width: number }) => number): Promise<{ x: number; y: number }> {
  const box = (await row(page, text).locator('[data-test=message-text]').boundingBox())!
  return { x: atX ? atX(box) : box.x + box.width / 2, y: box.y + box.height / 2 }
}

// A silent mono 8 kHz WAV of the given length, as a data URL: a voice message that really plays.
function silentWav(seconds: number): string {
  const rate = 8000
  const samples = Math.round(rate * seconds)
  const b = Buffer.alloc(44 + samples, 0x80)
  b.write('RIFF', 0)
  b.writeUInt32LE(36 + samples, 4)
  b.write('WAVEfmt ', 8)
  b.writeUInt32LE(16, 16)
  b.writeUInt16LE(1, 20)
  b.writeUInt16LE(1, 22)
  b.writeUInt32LE(rate, 24)
  b.writeUInt32LE(rate, 28)
  b.writeUInt16LE(1, 32)
  b.writeUInt16LE(8, 34)
  b.write('data', 36)
  b.writeUInt32LE(samples, 40)
  return `data:audio/wav;base64,${b.toString('base64')}`
}
const audioStates = (page: Page) =>
  page.$$eval('[data-test=message] .voice-bubble', (els) =>
    els.map((el) => {
      const audio = el.querySelector('audio')!
      return { paused: audio.paused, at: audio.currentTime, playing: el.classList.contains('voice-bubble--playing') }
    }),
  )

describe('message and conversation actions between two people', () => {
  let svc: DevService
  let a: Person
  let b: Person
  let c: Omit<Person, 'session'>
  let chat: string
  let group: string

  beforeAll(async () => {
    svc = await startDevService()
    const pa = await person(svc, 'act_alice')
    const pb = await person(svc, 'act_bob')
    c = await person(svc, 'act_carol')
    const created = await svc.api('/messages/conversations/private', { method: 'POST', body: { targetUserId: pb.id }, token: pa.token })
    chat = String(created.body.data.conversationId)
    const g = await svc.api('/messages/conversations/group', { method: 'POST', body: { name: '行动组', memberIds: [pb.id, c.id] }, token: pa.token })
    group = String(g.body.data.conversationId)
    a = await signIn(svc, pa)
    b = await signIn(svc, pb)
  }, 120_000)

  afterAll(async () => {
    await a?.session.close()
    await b?.session.close()
    await svc?.stop()
  })

  it('A edits a message; B sees the new text and copies it', async () => {
    await send(svc, a, chat, '原来的话')
    await openConversation(a.session.page, chat)
    await openConversation(b.session.page, chat)
    const A = a.session.page
    const B = b.session.page
    await row(B, '原来的话').waitFor()

    await menuEntry(A, '原来的话', 'edit')
    const input = A.locator('.input-dialog textarea')
    await input.fill('改过的话')
    await A.locator('.input-dialog .ve-dialog__footer .ve-button').last().click()
    await poll(() => texts(B)).toContain('改过的话')
    expect(await texts(B)).not.toContain('原来的话')

    await menuEntry(B, '改过的话', 'copy')
    await poll(() => B.evaluate(() => navigator.clipboard.readText())).toBe('改过的话')
  })

  it('a recall vanishes for both; a local delete only here, and stays deleted after a reload', async () => {
    const A = a.session.page
    const B = b.session.page
    await send(svc, a, chat, '撤回这条')
    await send(svc, a, chat, '只删我这边')
    await row(A, '只删我这边').waitFor()
    await row(B, '只删我这边').waitFor()

    await menuEntry(A, '撤回这条', 'recall')
    await confirmDialog(A)
    await poll(() => texts(A)).not.toContain('撤回这条')
    await poll(() => texts(B)).not.toContain('撤回这条')

    await menuEntry(A, '只删我这边', 'delete')
    await confirmDialog(A)
    await poll(() => texts(A)).not.toContain('只删我这边')
    expect(await texts(B)).toContain('只删我这边')
    await A.reload()
    await A.waitForSelector(`[data-test=chat-page][data-conversation-id="${chat}"]`)
    await row(A, '改过的话').waitFor()
    expect(await texts(A)).not.toContain('只删我这边')
  })

  it('a plain group member clears only his own history', async () => {
    await patchConversationMember(svc, group, c.username, { role: 'admin' })
    await send(svc, a, group, '群里的第一条')
    const B = b.session.page
    await openConversation(B, group)
    await row(B, '群里的第一条').waitFor()
    await B.locator('[data-test=chat-more]').click()
    await B.locator('.chat-more-menu__list [data-menu-key="clear"]').click()
    // No choice for a plain member: one confirmation, then his own list is empty.
    expect(await B.locator('.velnor-mounted-dialog').count()).toBe(0)
    await confirmDialog(B)
    await poll(() => texts(B)).toEqual([])
    const forAlice = await svc.api(`/messages/history?conversationId=${group}`, { token: a.token })
    expect(forAlice.body.data.messages.map((m: { content: string }) => m.content)).toContain('群里的第一条')
  })

  it('a chosen background survives a reload', async () => {
    const A = a.session.page
    await openConversation(A, chat)
    await A.locator('[data-test=chat-more]').click()
    await A.locator('.chat-more-menu__list [data-menu-key="background"]').click()
    await A.locator('[data-color="#E6E6FA"]').click()
    await A.locator('.chat-background-picker__confirm').click()
    const colour = () => A.locator('[data-test=chat-page]').evaluate((el) => getComputedStyle(el).backgroundColor)
    await poll(colour).toBe('rgb(230, 230, 250)')
    await A.reload()
    await A.waitForSelector(`[data-test=chat-page][data-conversation-id="${chat}"]`)
    await poll(colour).toBe('rgb(230, 230, 250)')
  })

  it('a finger held 500 ms opens the menu inside the window; lifting it on an entry selects rows, which show as selected', async () => {
    const A = a.session.page
    for (const text of ['触摸一', '触摸二', '触摸三']) await send(svc, a, chat, text)
    await openConversation(A, chat)
    await row(A, '触摸三').waitFor()
    const menu = A.locator('.message-context-menu')
    const screen = await touchScreen(A)
    try {
      // Lifted before 500 ms: no menu.
      let p = await centreOf(A, '触摸三')
      await screen.down(p.x, p.y)
      await wait(250)
      await screen.up()
      await wait(500)
      expect(await menu.count()).toBe(0)

      // Moved 11 px while held: no menu.
      await screen.down(p.x, p.y)
      await screen.move(p.x + 11, p.y)
      await wait(800)
      await screen.up()
      expect(await menu.count()).toBe(0)

      // Moved 9 px, held near the right edge: the menu opens, 12 px inside the window.
      const width = await A.evaluate(() => window.innerWidth)
      p = await centreOf(A, '触摸二', () => width - 6)
      await screen.down(p.x, p.y)
      await screen.move(p.x - 9, p.y)
      await wait(800)
      await menu.waitFor()
      const box = (await menu.boundingBox())!
      expect(box.x + box.width).toBeLessThanOrEqual(width - 12 + 0.5)
      expect(box.x).toBeGreaterThanOrEqual(12)

      // The same finger slides to "多选" and lifts there: that entry runs.
      const entry = (await A.locator('.message-context-menu [data-menu-key="multiSelect"]').boundingBox())!
      await screen.move(entry.x + entry.width / 2, entry.y + entry.height / 2)
      await screen.up()
      await A.locator('[data-test=multi-select-bar]').waitFor()
      expect(await menu.count()).toBe(0)

      const selected = () => A.$$eval('.message-row--selected [data-test=message-text]', (els) => els.map((e) => e.textContent ?? ''))
      await poll(selected).toEqual(['触摸二'])
      // Taps add and remove rows; a selected row is drawn differently from the others.
      p = await centreOf(A, '触摸一')
      await screen.tap(p.x, p.y)
      await poll(selected).toEqual(['触摸一', '触摸二'])
      p = await centreOf(A, '触摸二')
      await screen.tap(p.x, p.y)
      await poll(selected).toEqual(['触摸一'])
      const look = (text: string) => row(A, text).evaluate((el) => getComputedStyle(el).backgroundColor)
      expect(await look('触摸一')).not.toBe(await look('触摸二'))
      // No menu while selecting: a held finger toggles nothing and opens nothing.
      p = await centreOf(A, '触摸三')
      await screen.down(p.x, p.y)
      await wait(800)
      await screen.up()
      expect(await menu.count()).toBe(0)
      await A.locator('[data-test=multi-select-bar] [data-test=multi-cancel]').click()
    } finally {
      await screen.close()
    }
  })

  it('a shared article opens its page, a person card its person, a moment without an id and a card without a person say so', async () => {
    const A = a.session.page
    const post = (messageType: string, content: unknown, metadata: Record<string, unknown> = {}) =>
      svc.api('/messages/send', { method: 'POST', body: { conversationId: chat, content, messageType, metadata }, token: b.token })
    await post('share', '', { shareType: 'article', articleId: 'art-7', title: '周报' })
    await post('share', '', { shareType: 'moment', title: '一条动态' })
    await post('card', JSON.stringify({ type: 'enterprise', userId: c.id, userName: 'Carol', enterpriseName: '行动公司' }))
    await post('card', JSON.stringify({ type: 'friend', userName: 'Dora' }))
    await openConversation(A, chat)
    const shares = A.locator('[data-test=message] .share-bubble')
    const cards = A.locator('[data-test=message] .contact-card-bubble')
    await cards.nth(1).waitFor()

    await cards.nth(1).click()
    await A.getByText('名片信息不完整').waitFor()
    await shares.nth(1).click()
    await A.getByText('无法打开该动态').waitFor()
    expect(new URL(A.url()).pathname).toMatch(/^\/chat\//)

    await cards.nth(0).click()
    await A.waitForURL((u) => u.pathname === `/contact/${c.id}`)
    await A.goBack()
    await shares.nth(0).waitFor()
    await shares.nth(0).click()
    await A.waitForURL((u) => u.pathname === '/article/art-7')
  })

  it('one voice plays at a time: another pauses and rewinds it, a second tap pauses, the end clears it; selecting rows keeps the player and the draft', async () => {
    const A = a.session.page
    const post = (seconds: number) =>
      svc.api('/messages/send', {
        method: 'POST',
        body: { conversationId: chat, content: `[语音] ${seconds}"`, messageType: 'audio', metadata: { duration: seconds, fileUrl: silentWav(seconds) } },
        token: b.token,
      })
    await post(6)
    await post(1)
    await A.goto(svc.baseUrl + '/messages')
    await openConversation(A, chat)
    const bubbles = A.locator('[data-test=message] .voice-bubble')
    await bubbles.nth(1).waitFor()
    expect(await bubbles.count()).toBe(2)
    const long = bubbles.nth(0)
    const short = bubbles.nth(1)

    await long.click()
    await poll(async () => (await audioStates(A)).map((x) => [x.paused, x.playing])).toEqual([[false, true], [true, false]])
    await poll(async () => (await audioStates(A))[0].at).toBeGreaterThan(0.3)

    // The short one takes over: the long one stops and goes back to its start.
    await short.click()
    await poll(async () => (await audioStates(A)).map((x) => [x.paused, x.playing, x.at === 0])).toEqual([[true, false, true], [false, true, false]])
    // It ends after a second, and nothing shows as playing.
    await poll(async () => (await audioStates(A)).filter((x) => x.playing || !x.paused)).toEqual([])

    // Pressing the playing one pauses it.
    await long.click()
    await poll(async () => (await audioStates(A))[0].playing).toBe(true)
    await long.click()
    await poll(async () => (await audioStates(A)).filter((x) => x.playing || !x.paused)).toEqual([])

    // Selecting rows puts the input aside without ending it: the draft and the player stay.
    await A.locator('[data-test=message-input]').fill('草稿')
    await long.click({ button: 'right' })
    await A.locator('.message-context-menu [data-menu-key="multiSelect"]').click()
    await A.locator('[data-test=multi-select-bar]').waitFor()
    await A.locator('[data-test=multi-select-bar] [data-test=multi-cancel]').click()
    await A.locator('[data-test=multi-select-bar]').waitFor({ state: 'detached' })
    expect(await A.locator('[data-test=message-input]').inputValue()).toBe('草稿')
    // Clicks right after the row's menu are ignored on purpose.
    await wait(700)
    await long.click()
    await poll(async () => (await audioStates(A))[0].playing && !(await audioStates(A))[0].paused).toBe(true)
    await long.click()
  })

  it('a tap on a file opens its sheet, which saves it under its name; an address that is not http(s) fetches nothing', async () => {
    const A = a.session.page
    const post = (fileName: string, fileUrl: string) =>
      svc.api('/messages/send', { method: 'POST', body: { conversationId: chat, content: fileName, messageType: 'file', metadata: { fileName, fileSize: 2048, mimeType: 'text/plain', fileUrl } }, token: b.token })
    await post('notes.txt', svc.baseUrl + '/logo.png')
    await post('bad.txt', 'javascript:alert(1)')
    await A.goto(svc.baseUrl + '/messages')
    await openConversation(A, chat)
    const good = A.locator('[data-test=message] .file-card', { hasText: 'notes.txt' })
    const bad = A.locator('[data-test=message] .file-card', { hasText: 'bad.txt' })
    await bad.waitFor()

    await good.click()
    const sheet = A.locator('[data-test=file-detail]')
    await sheet.waitFor()
    const [download] = await Promise.all([A.waitForEvent('download'), A.locator('[data-test=file-detail-main]').click()])
    expect(download.suggestedFilename()).toBe('notes.txt')
    await A.keyboard.press('Escape')
    await sheet.waitFor({ state: 'detached' })
    const served = await (await fetch(svc.baseUrl + '/logo.png')).arrayBuffer()
    expect((await readFile((await download.path())!)).byteLength).toBe(served.byteLength)
    expect(await good.locator('.file-card__control').count()).toBe(0)

    let downloads = 0
    A.on('download', () => downloads++)
    await bad.click()
    await sheet.waitFor()
    await A.locator('[data-test=file-detail-main]').click()
    await wait(500)
    expect(downloads).toBe(0)
    await A.keyboard.press('Escape')
    await sheet.waitFor({ state: 'detached' })
  })

  it('the call tool asks voice, video or cancel, and a choice or a call record reaches the call start (here refused: no devices)', async () => {
    const A = a.session.page
    await openConversation(A, chat)
    const sheet = A.locator('[data-test=call-type-sheet]')
    const openSheet = async () => {
      await A.locator('[data-test=more-tools]').click()
      await A.locator('[data-test=tool-call]').click()
      await sheet.waitFor()
    }
    // A click on the list puts an open tools panel away.
    await A.locator('[data-test=more-tools]').click()
    await A.locator('[data-test=chat-toolbar]').waitFor()
    await A.locator('[data-test=message-list]').click({ position: { x: 20, y: 20 } })
    await A.locator('[data-test=chat-toolbar]').waitFor({ state: 'detached' })

    await openSheet()
    expect((await sheet.locator('button').allTextContents()).map((x) => x.trim())).toEqual(['语音通话', '视频通话', '取消'])
    await sheet.locator('[data-test=call-type-cancel]').click()
    await sheet.waitFor({ state: 'detached' })
    expect(await A.getByText('发起通话失败').count()).toBe(0)

    // This browser refuses camera and microphone: the start explains the permission and stops.
    const noDevice = A.locator('.velnor-confirm-title', { hasText: '需要摄像头和麦克风权限' })
    await openSheet()
    await sheet.locator('[data-test=call-type-video]').click()
    await sheet.waitFor({ state: 'detached' })
    await noDevice.waitFor()
    await A.locator('.velnor-confirm-button.cancel').click()
    expect(await A.locator('[data-testid=call-screen]').count()).toBe(0)

    await svc.api('/messages/send', { method: 'POST', body: { conversationId: chat, content: '通话时长 00:12', messageType: 'call', metadata: { callType: 'video', status: 'completed' } }, token: b.token })
    const record = A.locator('[data-test=message] .call-bubble').last()
    await record.waitFor()
    await noDevice.waitFor({ state: 'detached', timeout: 10_000 })
    await record.click()
    await noDevice.waitFor()
  })
})
