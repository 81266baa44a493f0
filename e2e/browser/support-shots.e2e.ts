// Screenshots of the desk, a visitor chat with the agent bar, a ticket and a feedback thread,
// light and dark, narrow and wide, for a person to look at (saved under $VELNOR_SHOTS_DIR;
// skipped when it is not set).
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startDevService, type DevService } from '../support/devservice'
import { chatRouteId, hook, makePerson, navigateInApp, openApp, signInUi, type TestPerson } from '../support/home'

const dir = process.env.VELNOR_SHOTS_DIR

describe.skipIf(!dir)('customer-service screenshots', () => {
  let svc: DevService
  let agent: TestPerson
  let held: string
  let ticket: string
  let feedback: string

  beforeAll(async () => {
    svc = await startDevService()
    agent = await makePerson(svc, 'shot_agent', '客服小周')
    const mate = await makePerson(svc, 'shot_mate', '客服小吴')
    for (const p of [agent, mate]) {
      await hook(svc, '/__test/cs/agents', 'POST', { username: p.username, customerService: true })
      await hook(svc, '/__test/cs/memberships', 'POST', { username: p.username, domainId: 'shop', domainName: '官方商城', domainCode: 'SHOP', receivingStatus: 'receiving', maxConcurrent: 5 })
    }
    for (const [name, text] of [['游客小王', '订单还没发货'], ['游客 Alice', 'Do you ship abroad?'], ['游客老李', '发票怎么开']]) {
      const v = await hook(svc, '/__test/cs/visitors', 'POST', { domainId: 'shop', name, tags: ['VIP'] })
      await hook(svc, '/__test/cs/visitor-messages', 'POST', { conversationId: v.conversationId, text })
      held = String(v.conversationId)
    }
    await svc.api(`/me/cs/conversations/${held}/claim`, { method: 'POST', body: {}, token: agent.token })
    await hook(svc, '/__test/cs/quick-replies', 'POST', { domainId: 'shop', title: '问候', content: '您好，请问有什么可以帮您？' })
    const t = await svc.api('/me/cs/tickets', { method: 'POST', body: { conversationId: held, title: '发票开具', description: '客户需要增值税专票', priority: 'high' }, token: agent.token })
    ticket = String(t.body.data.id)
    await svc.api(`/me/cs/tickets/${ticket}/claim`, { method: 'POST', body: {}, token: agent.token })
    await svc.api(`/me/cs/tickets/${ticket}/comments`, { method: 'POST', body: { body: '已联系财务', visibility: 'internal' }, token: agent.token })
    const f = await svc.api('/feedback', { method: 'POST', body: { type: 'bug', description: '聊天记录偶尔加载不出来，需要刷新页面' }, token: agent.token })
    feedback = String(f.body.data.id)
    await hook(svc, '/__test/feedback/reply', 'POST', { id: feedback, content: '感谢反馈，已在新版本修复' })
  }, 120_000)
  afterAll(async () => {
    await svc?.stop()
  })

  for (const scheme of ['light', 'dark'] as const) {
    for (const [label, width] of [['narrow', 430], ['wide', 1280]] as const) {
      it(`support pages ${scheme} ${label}`, async () => {
        const session = await openApp(svc, { viewport: { width, height: 860 }, colorScheme: scheme })
        try {
          const { page } = session
          await signInUi(svc, page, agent.username)
          const shot = async (name: string) => {
            await page.waitForTimeout(600)
            await page.screenshot({ path: `${dir}/${name}-${scheme}-${label}.png` })
          }
          await navigateInApp(page, '/messages/customer-service')
          await page.locator('[data-testid=cs-desk-row]').first().waitFor()
          await shot('cs-desk')
          await navigateInApp(page, `/chat/${chatRouteId(held)}`)
          await page.locator('[data-testid=cs-chat-bar]').waitFor()
          await shot('cs-chat')
          await navigateInApp(page, `/cs-tickets/${ticket}`)
          await page.locator('[data-testid=ticket-comment]').first().waitFor()
          await shot('cs-ticket')
          await navigateInApp(page, `/help/feedback/${feedback}`)
          await page.locator('[data-testid=feedback-thread-entry]').nth(1).waitFor()
          await shot('feedback-detail')
          expect(await page.locator('[data-testid=feedback-thread-entry]').count()).toBe(2)
        } finally {
          await session.close()
        }
      }, 90_000)
    }
  }
})
