// The favourites page: a kept message opens its conversation at that message; one whose
// conversation is gone is marked missing and stays marked while the page lives; a removal sticks
// after a reload; a kept chat record opens in the record viewer. With $VELNOR_SHOTS_DIR set it
// also saves screenshots of the page, the forward dialog and the record viewer.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startDevService, type DevService } from '../support/devservice'
import type { BrowserSession } from '../support/browser'
import { makePerson, openApp, privateChat, sendText, signInUi, navigateInApp, type TestPerson } from '../support/home'

const dir = process.env.VELNOR_SHOTS_DIR
const poll = <T>(fn: () => T | Promise<T>, timeout = 20_000) => expect.poll(fn, { timeout, interval: 50 })
type Rec = Record<string, any>

describe('the favourites page', () => {
  let svc: DevService
  let alice: TestPerson
  let bob: TestPerson
  let session: BrowserSession
  let chat: string
  let kept: Rec
  let gone: Rec

  const keep = async (body: Rec) => (await svc.api('/favorites', { method: 'POST', body, token: alice.token })).body.data as Rec
  const item = (page: Page, id: string) => page.locator(`[data-test=favorite-item][data-favorite-id="${id}"]`)

  async function history(conversationId: string): Promise<Rec[]> {
    const data = (await svc.api(`/messages/history?conversationId=${conversationId}&limit=50`, { token: alice.token })).body.data
    return (Array.isArray(data) ? data : (data?.messages ?? data?.list ?? [])) as Rec[]
  }

  beforeAll(async () => {
    svc = await startDevService()
    alice = await makePerson(svc, 'fp_alice', '爱丽丝')
    bob = await makePerson(svc, 'fp_bob', '鲍勃')
    chat = await privateChat(svc, bob, alice)
    for (const text of ['早上好', '今天的会议改到下午三点', '收到，谢谢']) await sendText(svc, bob, chat, text)
    const [, second] = await history(chat)
    const navigate = (conversationId: string, anchorId: string) => ({ url: '', routeName: 'Chat', params: { id: conversationId }, anchorId })
    gone = await keep({ type: 'chat', subType: 'text', sourceId: 'nowhere', content: { text: '一条来自已删除会话的消息' }, author: { id: bob.id, name: '鲍勃' }, navigate: navigate('missing-conversation', 'nowhere'), conversationId: 'missing-conversation' })
    await keep({
      type: 'chat',
      subType: 'chat-record',
      sourceId: String(second.id),
      content: {
        text: '会议的聊天记录',
        count: 2,
        summary: '鲍勃: 早上好\n鲍勃: 今天的会议改到下午三点',
        records: [
          { id: '1', senderId: bob.id, senderName: '鲍勃', messageType: 'text', content: '早上好', timestamp: Date.now() - 60_000 },
          { id: '2', senderId: bob.id, senderName: '鲍勃', messageType: 'text', content: '今天的会议改到下午三点', timestamp: Date.now() },
        ],
      },
      author: { id: 'aggregate', name: '鲍勃' },
      navigate: navigate(chat, String(second.id)),
      conversationId: chat,
    })
    await keep({ type: 'chat', subType: 'file', sourceId: 'f', content: { text: '季度报告.pdf', fileInfo: { name: '季度报告.pdf', size: 1024, ext: 'pdf' } }, author: { id: bob.id, name: '鲍勃' }, navigate: {}, conversationId: chat })
    kept = await keep({ type: 'chat', subType: 'text', sourceId: String(second.id), content: { text: '今天的会议改到下午三点' }, author: { id: bob.id, name: '鲍勃' }, navigate: navigate(chat, String(second.id)), conversationId: chat })
    session = await openApp(svc)
    await signInUi(svc, session.page, alice.username)
  }, 120_000)

  afterAll(async () => {
    await session?.close()
    await svc?.stop()
  })

  it('opens a kept message at its conversation; one of a gone conversation stays marked missing', async () => {
    const A = session.page
    await navigateInApp(A, '/favorites')
    await item(A, kept.id).waitFor()
    expect(await A.locator('[data-test=favorite-item]').count()).toBe(4)

    await item(A, gone.id).locator('.fav-row__main').click()
    await item(A, gone.id).locator('[data-test=favorite-invalid]').waitFor()
    expect(new URL(A.url()).pathname).toBe('/favorites')
    // Switching tabs reloads the list; the mark stays for the page's life.
    await A.locator('[data-tab=chat]').click()
    await A.locator('[data-tab=all]').click()
    await item(A, gone.id).locator('[data-test=favorite-invalid]').waitFor()

    await item(A, kept.id).locator('.fav-row__main').click()
    await A.waitForSelector(`[data-test=chat-page][data-conversation-id="${chat}"]`)
    expect(new URL(A.url()).searchParams.get('focusMessageId')).toBe(kept.sourceId)
  })

  it('opens a kept chat record in the viewer, and searches', async () => {
    const A = session.page
    await navigateInApp(A, '/favorites')
    await A.locator('[data-test=favorite-item]').first().waitFor()
    await A.locator('[data-test=favorite-title]', { hasText: '鲍勃的聊天记录' }).click()
    const viewer = A.locator('[data-test=chat-record-modal]')
    await poll(() => viewer.locator('[data-test=chat-record-row]').count()).toBe(2)
    if (dir) await A.screenshot({ path: `${dir}/record-viewer-light-wide.png` })
    await viewer.locator('.ve-dialog__close').click()

    await A.locator('[data-test=favorites-search] input').pressSequentially('季度')
    await poll(() => A.locator('[data-test=favorite-item]').count()).toBe(1)
    await A.locator('[data-test=favorites-search] input').fill('')
    await poll(() => A.locator('[data-test=favorite-item]').count()).toBe(4)
  })

  it('removes one from its menu, and it stays removed after a reload', async () => {
    const A = session.page
    await item(A, kept.id).locator('.fav-row__more').click()
    await A.locator('[data-test=favorite-delete]').click()
    await A.locator('.velnor-confirm-button.confirm').click()
    await A.getByText('已删除').first().waitFor()
    await item(A, kept.id).waitFor({ state: 'detached' })
    await A.reload()
    await A.locator('[data-test=favorite-item]').first().waitFor()
    expect(await item(A, kept.id).count()).toBe(0)
    const left = (await svc.api('/favorites?limit=100', { token: alice.token })).body.data.list as Rec[]
    expect(left.map((f) => f.id)).not.toContain(kept.id)
  })

  it.skipIf(!dir)('screenshots: light and dark, narrow and wide', async () => {
    for (const scheme of ['light', 'dark'] as const) {
      for (const [label, width] of [['narrow', 430], ['wide', 1280]] as const) {
        const s = await openApp(svc, { viewport: { width, height: 800 }, colorScheme: scheme })
        try {
          const { page } = s
          await signInUi(svc, page, alice.username)
          await navigateInApp(page, '/favorites')
          await page.locator('[data-test=favorite-item]').first().waitFor()
          await page.waitForTimeout(400)
          await page.screenshot({ path: `${dir}/favorites-${scheme}-${label}.png` })
          await page.locator('[data-test=favorite-title]', { hasText: '鲍勃的聊天记录' }).click()
          await page.locator('[data-test=chat-record-row]').first().waitFor()
          await page.waitForTimeout(300)
          await page.screenshot({ path: `${dir}/record-viewer-${scheme}-${label}.png` })
          await page.locator('[data-test=chat-record-modal] .ve-dialog__close').click()
          await navigateInApp(page, '/messages')
          await page.locator(`[data-test=conversation-item][data-conversation-id="${chat}"]`).click()
          await page.locator('[data-test=message]').first().waitFor()
          const msg = page.locator('[data-test=message]', { has: page.locator('[data-test=message-text]', { hasText: '早上好' }) }).first()
          await msg.click({ button: 'right' })
          await page.locator('.message-context-menu [data-menu-key="forward"]').click()
          await page.locator('[data-test=forward-target]').first().waitFor()
          await page.waitForTimeout(500)
          await page.locator('[data-test=forward-target]').first().click()
          await page.screenshot({ path: `${dir}/forward-${scheme}-${label}.png` })
        } finally {
          await s.close()
        }
      }
    }
  }, 180_000)
})
