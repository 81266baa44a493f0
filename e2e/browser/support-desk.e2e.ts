// The customer-service desk and the help pages against the devservice. Two agents of a manual
// domain and a visitor written by a hook: the waiting chat shows for both, A claims it, B's
// chat is shut and the service refuses B's send, A replies, escalates into a ticket worked to
// resolved, and hands the chat to B, who may then send. A user sends feedback with an image and
// follows the reply, reports a message (the service keeps the message's sender as the reported
// user, whatever the page claimed), and the account appeal works signed out.
import type { Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { BrowserSession } from '../support/browser'
import { startDevService, type DevService } from '../support/devservice'
import { chatRouteId, hook, makePerson, navigateInApp, openApp, privateChat, sendText, signInUi, slide, type TestPerson } from '../support/home'

const poll = <T>(fn: () => T | Promise<T>, timeout = 30_000) => expect.poll(fn, { timeout, interval: 100 })
const toast = (page: Page, text: string) => page.locator('.toast__message').filter({ hasText: text }).first()
// A 1x1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64')


describe('customer-service desk, tickets and help', () => {
  let svc: DevService
  let a: TestPerson
  let b: TestPerson
  let c: TestPerson
  let d: TestPerson
  let conv: string
  let sa: BrowserSession
  let sb: BrowserSession

  beforeAll(async () => {
    svc = await startDevService()
    a = await makePerson(svc, 'desk_a', '客服甲')
    b = await makePerson(svc, 'desk_b', '客服乙')
    c = await makePerson(svc, 'help_c', '用户丙')
    d = await makePerson(svc, 'help_d', '用户丁')
    for (const p of [a, b]) {
      await hook(svc, '/__test/cs/agents', 'POST', { username: p.username, customerService: true })
      await hook(svc, '/__test/cs/memberships', 'POST', { username: p.username, domainId: 'shop', domainName: '官方商城', domainCode: 'SHOP', receivingStatus: 'receiving' })
    }
    const opened = await hook(svc, '/__test/cs/visitors', 'POST', { domainId: 'shop', name: '游客小王' })
    conv = String(opened.conversationId)
    await hook(svc, '/__test/cs/visitor-messages', 'POST', { conversationId: conv, text: '你好，我的订单还没发货' })
    sa = await openApp(svc, { viewport: { width: 1280, height: 860 } })
    sb = await openApp(svc, { viewport: { width: 1280, height: 860 } })
    await signInUi(svc, sa.page, a.username)
    await signInUi(svc, sb.page, b.username)
  }, 180_000)
  afterAll(async () => {
    await sa?.close()
    await sb?.close()
    await svc?.stop()
  })

  it('shows the waiting visitor to both agents and lets A claim it', async () => {
    for (const page of [sa.page, sb.page]) {
      await navigateInApp(page, '/messages/customer-service')
      const row = page.locator('[data-testid=cs-desk-row]').filter({ hasText: '游客小王' })
      await poll(() => row.textContent()).toContain('待接入')
    }
    await sa.page.locator('[data-testid=cs-desk-row]').filter({ hasText: '游客小王' }).locator('[data-testid=cs-desk-claim]').click()
    await toast(sa.page, '已接入').waitFor()
    await sa.page.waitForURL((u) => u.pathname.startsWith('/chat/'))
    await sa.page.locator('[data-testid=cs-chat-bar]').waitFor()
    // Claimed once: B's claim is refused by the service.
    const second = await svc.api(`/me/cs/conversations/${conv}/claim`, { method: 'POST', body: {}, token: b.token })
    expect(second.status).toBe(409)
  })

  it("shuts B's composer and the service refuses B's send", async () => {
    await navigateInApp(sb.page, `/chat/${chatRouteId(conv)}`)
    await poll(() => sb.page.locator('[data-test=message-input]').getAttribute('placeholder')).toBe('仅当前负责人可发送消息')
    const send = await svc.api('/messages/send', { method: 'POST', body: { conversationId: conv, content: '我来回复', messageType: 'text' }, token: b.token })
    expect(send.status).toBe(403)
  })

  it('A replies, escalates into a ticket, notes internally and resolves it', async () => {
    const page = sa.page
    await page.locator('[data-test=message-input]').fill('您好，已为您查询')
    await page.locator('[data-test=message-input]').press('Enter')
    await page.locator('.chat-page').getByText('您好，已为您查询').first().waitFor()

    await page.locator('[data-testid=cs-escalate]').click()
    await poll(() => page.locator('[data-testid=cs-ticket-title]').inputValue()).toBe('游客小王 的工单')
    await page.locator('[data-testid=cs-ticket-submit]').click()
    await toast(page, '工单已创建').waitFor()
    await page.locator('[data-testid=cs-ticket-chip]').click()
    await page.getByRole('button', { name: '查看详情' }).click()
    await page.waitForURL((u) => u.pathname.startsWith('/cs-tickets/'))

    await page.locator('[data-testid=ticket-claim]').click()
    await poll(() => page.locator('[data-testid=ticket-resolve]').count()).toBe(1)
    await page.locator('[data-testid=ticket-comment-input]').fill('仓库已加急，内部跟进')
    await page.locator('[data-testid=ticket-comment-send]').click()
    await page.locator('[data-testid=ticket-comment]').filter({ hasText: '仓库已加急' }).filter({ hasText: '内部备注' }).waitFor()
    await page.locator('[data-testid=ticket-resolve]').click()
    await page.locator('.input-dialog textarea, .input-dialog input').first().fill('已发货')
    await page.locator('.input-dialog').getByRole('button', { name: '确认' }).click()
    await poll(() => page.locator('.cs-ticket-summary').textContent()).toContain('已解决')
    const ticketId = decodeURIComponent(new URL(page.url()).pathname.split('/').pop()!)
    const stored = await svc.api(`/me/cs/tickets/${ticketId}`, { token: a.token })
    expect(stored.body.data).toMatchObject({ status: 'resolved', assigneeId: a.id, resolutionSummary: '已发货' })
  })

  it('A transfers the chat to B, who may then send', async () => {
    const page = sa.page
    await navigateInApp(page, `/chat/${chatRouteId(conv)}`)
    await page.locator('[data-testid=cs-transfer]').click()
    await page.locator('[data-testid=cs-agent-option]').filter({ hasText: '客服乙' }).click()
    await toast(page, '保存成功').waitFor()
    await poll(() => page.locator('[data-test=message-input]').getAttribute('placeholder')).toBe('仅当前负责人可发送消息')
    const send = await svc.api('/messages/send', { method: 'POST', body: { conversationId: conv, content: '我是客服乙', messageType: 'text' }, token: b.token })
    expect(send.status).toBe(200)
  })

  it('C sends feedback with an image and follows the reply', async () => {
    const sc = await openApp(svc, { viewport: { width: 430, height: 860 } })
    try {
      const page = sc.page
      await signInUi(svc, page, c.username)
      await navigateInApp(page, '/help/feedback')
      await page.locator('[data-testid=feedback-description]').fill('聊天记录偶尔加载不出来，需要刷新')
      await page.locator('[data-testid=feedback-image-input]').setInputFiles({ name: 'shot.png', mimeType: 'image/png', buffer: PNG })
      await poll(() => page.locator('.ve-image-grid img').count()).toBe(1)
      await page.locator('[data-testid=feedback-submit]').click()
      await page.waitForURL((u) => u.pathname.startsWith('/help/feedback/'), { timeout: 15_000 })
      const id = decodeURIComponent(new URL(page.url()).pathname.split('/').pop()!)
      await hook(svc, '/__test/feedback/reply', 'POST', { id, content: '已修复，请更新后再试' })

      await navigateInApp(page, '/help/feedback-history')
      await poll(() => page.locator('[data-testid=feedback-row]').first().textContent()).toContain('已回复')
      await page.locator('[data-testid=feedback-row]').first().click()
      await poll(() => page.locator('[data-testid=feedback-thread-entry]').count()).toBe(2)
      await poll(() => page.locator('[data-testid=feedback-thread]').textContent()).toContain('已修复，请更新后再试')
    } finally {
      await sc.close()
    }
  })

  it("C reports D's message; the service keeps D as the reported user", async () => {
    const chat = await privateChat(svc, d, c)
    await sendText(svc, d, chat, '加我领红包，私下转账')
    const history = await svc.api(`/messages/history?conversationId=${chat}&limit=10`, { token: c.token })
    const list: any[] = history.body.data?.messages ?? history.body.data?.list ?? []
    const msg = list.find((m) => m.senderId === d.id)
    expect(msg).toBeTruthy()
    const sc = await openApp(svc, { viewport: { width: 1280, height: 860 } })
    try {
      const page = sc.page
      await signInUi(svc, page, c.username)
      await navigateInApp(page, `/chat/${chatRouteId(chat)}`)
      await page.locator('.chat-page').getByText('加我领红包').first().waitFor()
      // The page claims someone else; the service trusts the evidence instead.
      await navigateInApp(page, `/report/${msg.id}?kind=message&conversationId=${chat}&messageIds=${msg.id}&reportedUserId=${c.id}`)
      await page.locator('[data-testid=report-message]').first().waitFor()
      await page.locator('[data-testid=report-reason-fraud]').click()
      await page.locator('[data-testid=report-submit]').click()
      await toast(page, '举报已提交').waitFor()
      const reports = await svc.api('/feedback?type=report_case&includeReports=true&page=1&limit=10', { token: c.token })
      expect(reports.body.data.feedbacks[0]).toMatchObject({ targetType: 'message', targetId: msg.id, reportedUserId: d.id, reasonCode: 'fraud' })
      expect(await page.evaluate(() => localStorage.getItem('report_last_active_at'))).toBeTruthy()
    } finally {
      await sc.close()
    }
  })

  it('takes an account appeal signed out', async () => {
    const s = await openApp(svc, { viewport: { width: 430, height: 900 } })
    try {
      const page = s.page
      await page.goto(svc.baseUrl + '/appeal')
      await page.locator('[data-testid=appeal-email]').fill('zhang@example.com')
      await page.locator('[data-testid=appeal-username]').fill('zhang_san')
      await page.locator('[data-testid=appeal-reason]').fill('我的账号被误封，请帮忙核实处理')
      await page.locator('[data-testid=appeal-submit]').click()
      await page.getByText('请先完成滑块验证').waitFor()
      await slide(page)
      await page.locator('[data-testid=appeal-submit]').click()
      await page.locator('[data-testid=appeal-done]').getByText('申诉已提交').waitFor()
    } finally {
      await s.close()
    }
  })
})
