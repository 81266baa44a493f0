// Calls between two real Chromium browsers with fake media devices over loopback: a video call
// from the chat that connects both ways, in-call chat, the callee hanging up (one record, from
// the caller), the caller's rating, a declined call, a third caller told "busy", Back minimising,
// an audio call switched to video. Screenshots of the call screens when $VELNOR_SHOTS_DIR is set.
import type { Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startDevService, type DevService } from '../support/devservice'
import { makePerson, openApp, privateChat, sendText, signInUi, type TestPerson } from '../support/home'
import type { BrowserSession } from '../support/browser'

const MEDIA_ARGS = ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required']
const shots = process.env.VELNOR_SHOTS_DIR

interface Person extends TestPerson {
  session: BrowserSession
  page: Page
}

async function until(check: () => Promise<boolean>, what: string, timeout = 60_000): Promise<void> {
  const end = Date.now() + timeout
  while (Date.now() < end) {
    if (await check()) return
    await new Promise((r) => setTimeout(r, 100))
  }
  throw new Error(`timed out waiting for ${what}`)
}

async function signedIn(svc: DevService, p: TestPerson, width = 1280, colorScheme: 'light' | 'dark' = 'light'): Promise<Person> {
  const session = await openApp(svc, { extraArgs: MEDIA_ARGS, viewport: { width, height: 800 }, colorScheme })
  await signInUi(svc, session.page, p.username)
  await until(async () => (await svc.hooks.socketCount(p.username)) > 0, `${p.username}'s socket`)
  return { ...p, session, page: session.page }
}

async function openConversation(page: Page, conversationId: string): Promise<void> {
  if (!new URL(page.url()).pathname.startsWith('/messages')) await page.goBack()
  const item = page.locator(`[data-test=conversation-item][data-conversation-id="${conversationId}"]`)
  await item.waitFor({ timeout: 20_000 })
  await item.click()
  await page.waitForSelector(`[data-test=chat-page][data-conversation-id="${conversationId}"]`)
}

async function callFromChat(page: Page, kind: 'audio' | 'video'): Promise<void> {
  await page.locator('[data-test=more-tools]').click()
  await page.locator('[data-test=tool-call]').click()
  await page.locator(`[data-test=call-type-${kind}]`).click()
}

/** In a video call the controls hide after 5 s; a tap on the big video brings them back. */
async function showControls(page: Page): Promise<void> {
  if (await page.locator('[data-testid=call-hangup]').isVisible()) return
  await page.locator('[data-testid=call-big-video]').click({ position: { x: 20, y: 300 } })
  await page.locator('[data-testid=call-hangup]').waitFor()
}

const screen = (page: Page) => page.locator('[data-testid=call-screen]')
const status = (page: Page) => page.locator('[data-testid=call-status]')

async function callRecords(svc: DevService, who: TestPerson, conversationId: string): Promise<{ senderId: string; content: string; metadata: Record<string, unknown> }[]> {
  const r = await svc.api(`/messages/history?conversationId=${conversationId}`, { token: who.token })
  const list = (r.body.data.messages ?? []) as { messageType: string; senderId: string; content: string; metadata: Record<string, unknown> }[]
  return list.filter((m) => m.messageType === 'call').map((m) => ({ senderId: String(m.senderId), content: m.content, metadata: m.metadata }))
}

/** Whether the page's element plays live video frames. */
const playing = (page: Page, testid: string) =>
  page.evaluate((id) => {
    const v = document.querySelector(`[data-testid=${id}]`) as HTMLVideoElement | null
    return !!v && !!v.srcObject && v.readyState >= 2 && v.videoWidth > 0
  }, testid)

describe('calls between two browsers', () => {
  let svc: DevService
  let a: Person, b: Person
  let ta: TestPerson, tb: TestPerson, tc: TestPerson
  let chat = ''
  let chatC = ''

  beforeAll(async () => {
    svc = await startDevService()
    ta = await makePerson(svc, 'call_alice', '爱丽丝')
    tb = await makePerson(svc, 'call_bob', '鲍勃')
    tc = await makePerson(svc, 'call_carol', '卡罗尔')
    chat = await privateChat(svc, ta, tb)
    await sendText(svc, tb, chat, '在吗')
    chatC = await privateChat(svc, tc, tb)
    await sendText(svc, tc, chatC, '稍后打给你')
    a = await signedIn(svc, ta)
    b = await signedIn(svc, tb, 430)
  }, 180_000)
  afterAll(async () => {
    await a?.session.close()
    await b?.session.close()
    await svc?.stop()
  })

  it('a video call connects both ways, carries in-call text, and the callee hanging up leaves one record from the caller', async () => {
    await openConversation(a.page, chat)
    await callFromChat(a.page, 'video')
    await screen(a.page).waitFor()
    await status(a.page).filter({ hasText: '正在等待对方接听' }).waitFor()
    if (shots) await a.page.screenshot({ path: `${shots}/call-outgoing-light-wide.png` })

    await screen(b.page).waitFor()
    await status(b.page).filter({ hasText: '邀请你视频通话' }).waitFor()
    expect(await b.page.locator('[data-testid=call-name]').textContent()).toContain('爱丽丝')
    if (shots) await b.page.screenshot({ path: `${shots}/call-incoming-light-narrow.png` })
    await b.page.locator('[data-testid=call-answer]').click()

    for (const p of [a.page, b.page]) {
      await p.locator('[data-testid=call-duration]').waitFor()
      await until(() => playing(p, 'call-big-video'), 'remote video playing')
    }
    if (shots) {
      await a.page.waitForTimeout(1500)
      await a.page.screenshot({ path: `${shots}/call-video-light-wide.png` })
      await b.page.screenshot({ path: `${shots}/call-video-light-narrow.png` })
    }

    // In-call text, over the data channel.
    await showControls(a.page)
    await a.page.locator('[data-testid=call-chat-toggle]').click()
    await a.page.locator('[data-testid=call-chat-input]').fill('  听得到吗  ')
    await a.page.locator('[data-testid=call-chat-send]').click()
    await b.page.locator('[data-testid=call-chat] .call-chat-line.peer', { hasText: '听得到吗' }).waitFor()

    // Let the counter pass a second, then B hangs up.
    await a.page.waitForTimeout(2200)
    await showControls(b.page)
    await b.page.locator('[data-testid=call-hangup]').click()
    await a.page.getByText('对方已挂断').first().waitFor()

    // A's feedback card; its rating reaches the service.
    await a.page.locator('[data-testid=call-feedback]').waitFor()
    if (shots) await a.page.screenshot({ path: `${shots}/call-feedback-light-wide.png` })
    await a.page.locator('[data-testid=call-star-4]').click()
    await a.page.locator('[data-testid=call-feedback-text]').fill('很清楚')
    await a.page.locator('[data-testid=call-feedback-submit]').click()
    await screen(a.page).waitFor({ state: 'detached' })
    const feedback = await fetch(`${svc.baseUrl}/__test/calls/feedback?username=call_alice`).then((r) => r.json())
    expect(feedback.data.feedback).toEqual([expect.objectContaining({ rating: 4, text: '很清楚', callType: 'video', conversationId: chat, targetUserId: tb.id })])
    expect(feedback.data.feedback[0].duration).toBeGreaterThan(0)

    await until(async () => (await callRecords(svc, ta, chat)).length > 0, 'the call record')
    // B's own card: skipped, which sends nothing.
    await b.page.locator('[data-testid=call-feedback-skip]').click()
    await screen(b.page).waitFor({ state: 'detached' })
    await b.page.waitForTimeout(500)
    const records = await callRecords(svc, ta, chat)
    expect(records).toHaveLength(1)
    expect(records[0].senderId).toBe(ta.id)
    expect(records[0].metadata).toMatchObject({ status: 'completed', callType: 'video' })
    expect(Number(records[0].metadata.duration)).toBeGreaterThan(0)
    expect(records[0].content).toMatch(/^通话时长 \d+:\d\d$/)
    await a.page.locator('[data-test=message] .call-bubble').first().waitFor()
    await openConversation(b.page, chat)
    await b.page.locator('[data-test=message] .call-bubble').first().waitFor()
  }, 180_000)

  it('a declined call tells the caller and leaves a "拒接" record', async () => {
    await callFromChat(a.page, 'audio')
    await status(b.page).filter({ hasText: '邀请你语音通话' }).waitFor()
    await b.page.locator('[data-testid=call-decline]').click()
    await a.page.getByText('对方拒绝了通话').first().waitFor()
    await screen(a.page).waitFor({ state: 'detached' })
    await until(async () => (await callRecords(svc, ta, chat)).length === 2, 'the second record')
    const last = (await callRecords(svc, ta, chat)).find((r) => r.metadata.status !== 'completed')
    expect(last).toMatchObject({ senderId: ta.id, content: '拒接', metadata: { status: 'rejected', duration: 0 } })
  }, 120_000)

  it('a third caller gets "busy" and the callee no second screen; Back minimises and the mini window expands', async () => {
    const c = await signedIn(svc, tc)
    try {
      await callFromChat(a.page, 'audio')
      await b.page.locator('[data-testid=call-answer]').click()
      await a.page.locator('[data-testid=call-duration]').waitFor()

      await openConversation(c.page, chatC)
      await callFromChat(c.page, 'audio')
      await c.page.getByText('对方正在通话中，请稍后再试').first().waitFor()
      expect(await b.page.locator('[data-testid=call-screen]').count()).toBe(1)
      expect(await b.page.locator('[data-testid=call-name]').textContent()).toContain('爱丽丝')
      await until(async () => (await callRecords(svc, tc, chatC)).length === 1, "the busy caller's record")
      expect((await callRecords(svc, tc, chatC))[0]).toMatchObject({ metadata: { status: 'rejected' } })

      // An audio call switched to video.
      await a.page.locator('[data-testid=call-switch-video]').click()
      await until(() => playing(b.page, 'call-big-video'), "A's video on B")
      await b.page.getByText('对方已切换为视频通话').first().waitFor()

      // Back minimises; the mini window expands again.
      await a.page.goBack()
      await a.page.locator('[data-testid=call-mini]').waitFor()
      expect(await screen(a.page).isVisible()).toBe(false)
      if (shots) await a.page.screenshot({ path: `${shots}/call-mini-light-wide.png` })
      await a.page.locator('[data-testid=call-expand]').click()
      await screen(a.page).waitFor({ state: 'visible' })

      await showControls(a.page)
      await a.page.locator('[data-testid=call-hangup]').click()
      for (const p of [a.page, b.page]) {
        await p.locator('[data-testid=call-feedback-skip]').click()
        await screen(p).waitFor({ state: 'detached' })
      }
    } finally {
      await c.session.close()
    }
  }, 180_000)

  it.skipIf(!shots)('screens of an audio call in the dark scheme, wide and narrow', async () => {
    const dark = await makePerson(svc, 'call_dora', '朵拉')
    const doraChat = await privateChat(svc, dark, tb)
    await sendText(svc, tb, doraChat, '晚上通话')
    const d = await signedIn(svc, dark, 1280, 'dark')
    const e = await signedIn(svc, tb, 430, 'dark')
    try {
      await openConversation(d.page, doraChat)
      await callFromChat(d.page, 'audio')
      await status(d.page).filter({ hasText: '正在等待对方接听' }).waitFor()
      await d.page.screenshot({ path: `${shots}/call-outgoing-dark-wide.png` })
      await status(e.page).filter({ hasText: '邀请你语音通话' }).waitFor()
      await e.page.screenshot({ path: `${shots}/call-incoming-dark-narrow.png` })
      await e.page.locator('[data-testid=call-answer]').click()
      await e.page.locator('[data-testid=call-duration]').waitFor()
      await e.page.waitForTimeout(2200)
      await e.page.screenshot({ path: `${shots}/call-audio-dark-narrow.png` })
      await d.page.screenshot({ path: `${shots}/call-audio-dark-wide.png` })
      await d.page.locator('[data-testid=call-hangup]').click()
      await e.page.locator('[data-testid=call-feedback]').waitFor()
      await e.page.waitForTimeout(400)
      await e.page.screenshot({ path: `${shots}/call-feedback-dark-narrow.png` })
    } finally {
      await d.session.close()
      await e.session.close()
    }
  }, 120_000)
})
