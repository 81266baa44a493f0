// Forwarding from the conversation page, seen from both ends: one message and a merged chat
// record reach other people, who see them (the record's viewer lists every message); one by one
// with a send refused reports the split; with every send refused the dialog keeps its choice.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startDevService, type DevService } from '../support/devservice'
import type { BrowserSession } from '../support/browser'
import { makePerson, openApp, privateChat, sendText, signInUi, type TestPerson } from '../support/home'

const poll = <T>(fn: () => T | Promise<T>, timeout = 20_000) => expect.poll(fn, { timeout, interval: 50 })
const row = (page: Page, text: string) => page.locator('[data-test=message]', { has: page.locator('[data-test=message-text]', { hasText: text }) }).first()
const TEXTS = ['一号消息', '二号消息', '三号消息', '四号消息', '五号消息', '六号消息']

type Rec = Record<string, any>

describe('forwarding', () => {
  let svc: DevService
  let alice: TestPerson
  let bob: TestPerson
  let peers: TestPerson[]
  let session: BrowserSession
  let carolSession: BrowserSession | undefined
  let source: string
  let targets: string[]

  async function history(who: TestPerson, conversationId: string): Promise<Rec[]> {
    const data = (await svc.api(`/messages/history?conversationId=${conversationId}&limit=50`, { token: who.token })).body.data
    return (Array.isArray(data) ? data : (data?.messages ?? data?.list ?? [])) as Rec[]
  }
  const received = async (who: TestPerson, conversationId: string, type: string) => (await history(who, conversationId)).filter((m) => m.messageType === type)

  async function openConversation(page: Page, id: string): Promise<void> {
    if (!new URL(page.url()).pathname.startsWith('/messages')) await page.goBack()
    const item = page.locator(`[data-test=conversation-item][data-conversation-id="${id}"]`)
    await item.waitFor({ timeout: 20_000 })
    await item.click()
    await page.waitForSelector(`[data-test=chat-page][data-conversation-id="${id}"]`)
  }

  async function selectRows(page: Page, texts: string[]): Promise<void> {
    await row(page, texts[0]).click({ button: 'right' })
    await page.locator('.message-context-menu [data-menu-key="multiSelect"]').click()
    await page.locator('[data-test=multi-select-bar]').waitFor()
    for (const text of texts.slice(1)) await row(page, text).click()
  }

  async function chooseTargets(page: Page, ids: string[]): Promise<void> {
    const modal = page.locator('[data-test=forward-modal]')
    await modal.waitFor()
    // Clicks right after opening are the opening click's own: the dialog ignores them.
    await page.waitForTimeout(500)
    for (const id of ids) await modal.locator(`[data-test=forward-target][data-conversation-id="${id}"]`).click()
  }

  beforeAll(async () => {
    svc = await startDevService()
    alice = await makePerson(svc, 'fw_alice')
    bob = await makePerson(svc, 'fw_bob')
    peers = [await makePerson(svc, 'fw_carol'), await makePerson(svc, 'fw_dave'), await makePerson(svc, 'fw_erin')]
    source = await privateChat(svc, bob, alice)
    targets = []
    for (const p of peers) {
      const id = await privateChat(svc, p, alice)
      await sendText(svc, p, id, `hello from ${p.username}`)
      targets.push(id)
    }
    for (const text of TEXTS) await sendText(svc, bob, source, text)
    session = await openApp(svc)
    await signInUi(svc, session.page, alice.username)
  }, 120_000)

  afterAll(async () => {
    await carolSession?.close()
    await session?.close()
    await svc?.stop()
  })

  it('forwards one message from the menu, and the peer sees it', async () => {
    const A = session.page
    await openConversation(A, source)
    await row(A, '二号消息').click({ button: 'right' })
    await A.locator('.message-context-menu [data-menu-key="forward"]').click()
    // The search filters by the shown name, whatever its case.
    const search = A.locator('[data-test=forward-modal] [data-test=forward-search] input')
    await search.waitFor()
    await search.fill('fw_dave')
    await poll(() => A.locator('[data-test=forward-target]').count()).toBe(1)
    expect(await A.locator('[data-test=forward-target-name]').allTextContents()).toEqual(['FW_DAVE'])
    await search.fill('')
    await poll(() => A.locator('[data-test=forward-target]').count()).toBe(4)
    await chooseTargets(A, [targets[0]])
    await A.locator('[data-test=forward-preview]', { hasText: '二号消息' }).waitFor()
    await A.locator('[data-test=forward-send]').click()
    await A.getByText('已转发给 1 个联系人').first().waitFor()
    await A.locator('[data-test=forward-modal]').waitFor({ state: 'detached' })

    const [copy] = await received(peers[0], targets[0], 'forward')
    expect(copy).toMatchObject({ content: '二号消息', metadata: { isForwarded: true, originalMessageType: 'text', originalContent: '二号消息', forwardFrom: { senderId: bob.id } } })
  })

  it('merges six messages into one chat record for each of three people; the peer opens it', async () => {
    const A = session.page
    await selectRows(A, TEXTS)
    await A.locator('[data-test=multi-select-bar] button', { hasText: '转发' }).click()
    await A.locator('.chat-forward-mode__button[data-choice="secondary"]').click()
    await chooseTargets(A, targets)
    await A.locator('[data-test=forward-preview]', { hasText: '共 6 条消息' }).waitFor()
    await A.locator('[data-test=forward-send]').click()
    await A.getByText('已转发给 3 个联系人').first().waitFor()
    await A.locator('[data-test=multi-select-bar]').waitFor({ state: 'detached' })

    for (const [i, id] of targets.entries()) {
      await poll(async () => (await received(peers[i], id, 'chat-record')).length).toBe(1)
      const [record] = await received(peers[i], id, 'chat-record')
      expect(record.metadata).toMatchObject({ title: '[聊天记录]', count: 6 })
      expect(record.metadata.summary).toEqual(['FW_BOB: 一号消息', 'FW_BOB: 二号消息', 'FW_BOB: 三号消息', 'FW_BOB: 四号消息'])
      expect(record.metadata.records.map((r: Rec) => r.content)).toEqual(TEXTS)
    }

    carolSession = await openApp(svc)
    const C = carolSession.page
    await signInUi(svc, C, peers[0].username)
    await openConversation(C, targets[0])
    await C.locator('.forward-bubble', { hasText: '二号消息' }).waitFor()
    await C.locator('.chat-record-bubble').first().click()
    const viewer = C.locator('[data-test=chat-record-modal]')
    await viewer.waitFor()
    await poll(() => viewer.locator('[data-test=chat-record-row]').count()).toBe(6)
    expect(await viewer.locator('[data-test=chat-record-text]').allTextContents()).toEqual(TEXTS)
    await expect(viewer.locator('[data-test=chat-record-count]').textContent()).resolves.toBe('共 6 条消息')
  })

  it('one by one, three messages to two people with a send refused: one done, one failed', async () => {
    const A = session.page
    let toSecond = 0
    await A.route('**/api/v1/messages/send', async (route) => {
      const body = route.request().postDataJSON() as Rec
      if (body?.conversationId === targets[2] && ++toSecond === 2) return route.fulfill({ status: 403, contentType: 'application/json', body: JSON.stringify({ success: false, message: '拒绝' }) })
      return route.fallback()
    })
    const before = new Set((await received(peers[1], targets[1], 'forward')).map((m) => m.id))
    await selectRows(A, TEXTS.slice(0, 3))
    await A.locator('[data-test=multi-select-bar] button', { hasText: '转发' }).click()
    await A.locator('.chat-forward-mode__button[data-choice="primary"]').click()
    await chooseTargets(A, [targets[1], targets[2]])
    await A.locator('[data-test=forward-send]').click()
    await A.getByText('转发成功 1 个，失败 1 个').first().waitFor()
    await A.locator('[data-test=forward-modal]').waitFor({ state: 'detached' })
    await A.unroute('**/api/v1/messages/send')
    const sent = (await received(peers[1], targets[1], 'forward')).filter((m) => !before.has(m.id))
    // Sent in time order, one after another.
    const order = (m: Rec) => Number(m.sequence ?? m.metadata?.sequence ?? Date.parse(m.createdAt ?? m.timestamp))
    sent.sort((a, b) => order(a) - order(b))
    expect(sent.map((m) => m.content)).toEqual(TEXTS.slice(0, 3))
  })

  it('with every send refused the dialog stays open with its choice and the selection', async () => {
    const A = session.page
    await svc.hooks.forceStatus('/messages/send', 403, { method: 'POST', message: '拒绝' })
    try {
      await selectRows(A, TEXTS.slice(3, 5))
      await A.locator('[data-test=multi-select-bar] button', { hasText: '转发' }).click()
      await A.locator('.chat-forward-mode__button[data-choice="secondary"]').click()
      await chooseTargets(A, [targets[1]])
      await A.locator('[data-test=forward-send]').click()
      await A.getByText('转发失败').first().waitFor()
      const modal = A.locator('[data-test=forward-modal]')
      await expect(modal.locator(`[data-test=forward-target][data-conversation-id="${targets[1]}"]`).getAttribute('aria-checked')).resolves.toBe('true')
      await modal.locator('.ve-dialog__close').click()
      await modal.waitFor({ state: 'detached' })
      await expect(A.locator('[data-test=multi-select-bar]').isVisible()).resolves.toBe(true)
    } finally {
      await svc.hooks.clearForcedStatus()
    }
  })
})
