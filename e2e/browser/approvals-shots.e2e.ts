// Screenshots of the approval pages, light and dark, narrow and wide, for a person to look at
// (saved outside the repository under $VELNOR_SHOTS_DIR; skipped when it is not set).
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startDevService, type DevService } from '../support/devservice'
import { hook, makePerson, openApp, signInUi, type TestPerson } from '../support/home'

const dir = process.env.VELNOR_SHOTS_DIR

describe.skipIf(!dir)('approval screenshots', () => {
  let svc: DevService
  let me: TestPerson
  let detailId = ''

  async function ask(from: TestPerson, body: Record<string, unknown>): Promise<string> {
    const made = await svc.api('/messages/approvals', { method: 'POST', body, token: from.token })
    const id = String(made.body.data.id)
    await svc.api(`/messages/approvals/${id}/submit`, { method: 'POST', token: from.token })
    return id
  }

  beforeAll(async () => {
    svc = await startDevService()
    me = await makePerson(svc, 'shot_amy', '艾米')
    const bob = await makePerson(svc, 'shot_bob', '鲍勃')
    const cyd = await makePerson(svc, 'shot_cyd', '赛德')
    const ent = String((await hook(svc, '/__test/enterprises', 'POST', { name: '星河科技', owner: me.username })).id)
    for (const p of [bob, cyd]) await hook(svc, `/__test/enterprises/${ent}/members`, 'POST', { username: p.username })
    for (const p of [me, bob, cyd]) await svc.api('/users/current-enterprise', { method: 'PUT', body: { enterpriseId: ent }, token: p.token })
    const people = (...ps: TestPerson[]) => ps.map((p) => ({ id: p.id, username: p.username }))
    detailId = await ask(me, {
      templateId: 'custom',
      title: '上海出差报销',
      category: 'expense',
      urgent: true,
      formData: { description: '客户拜访三天，含往返高铁与住宿', amount: 2380, tripDestination: '上海', attachments: [], dueDate: '' },
      approvers: people(bob, cyd),
      approvalType: 'sequential',
      cc: people(cyd),
    })
    await svc.api(`/messages/approvals/${detailId}/decision`, { method: 'POST', body: { decision: 'approved', comment: '同意，注意保留发票' }, token: bob.token })
    await ask(bob, { templateId: 'custom', title: '采购显示器两台', category: 'purchase', formData: {}, approvers: people(me), approvalType: 'parallel', cc: [] })
    await ask(cyd, { templateId: 'custom', title: '年假申请 3 天', category: 'leave', formData: { reason: '回家探亲' }, approvers: people(me, bob), approvalType: 'parallel', cc: [] })
  }, 120_000)
  afterAll(async () => {
    await svc?.stop()
  })

  const pages: Array<[string, () => string, string]> = [
    ['hub', () => '/approvals', '[data-test=section-pending]'],
    ['new', () => '/approvals/new', '[data-test=type-custom]'],
    ['detail', () => `/approval/${detailId}`, '[data-test=approval-flow]'],
    ['dashboard', () => '/approvals/dashboard', '[data-test=card-total]'],
    ['pending', () => '/approvals/pending', '[data-test=approval-list-pending]'],
    ['notices', () => '/approval-notifications', '[data-test=approval-notifications]'],
  ]

  for (const scheme of ['light', 'dark'] as const) {
    for (const [label, width] of [['narrow', 430], ['wide', 1280]] as const) {
      it(`approvals ${scheme} ${label}`, async () => {
        const session = await openApp(svc, { viewport: { width, height: 860 }, colorScheme: scheme })
        try {
          const { page } = session
          await signInUi(svc, page, me.username)
          for (const [name, path, ready] of pages) {
            await page.goto(svc.baseUrl + path())
            await page.locator(ready).first().waitFor()
            await page.waitForTimeout(600)
            await page.screenshot({ path: `${dir}/approvals-${name}-${scheme}-${label}.png` })
          }
          await page.goto(`${svc.baseUrl}/approvals/new`)
          await page.locator('[data-test=type-custom]').click()
          await page.locator('[data-test=continue]').click()
          await page.locator('[data-test=field-title] input').fill('办公椅采购')
          await page.waitForTimeout(300)
          await page.screenshot({ path: `${dir}/approvals-form-${scheme}-${label}.png`, fullPage: true })
          expect(await page.locator('[data-test=field-title] input').inputValue()).toBe('办公椅采购')
        } finally {
          await session.close()
        }
      }, 90_000)
    }
  }
})
