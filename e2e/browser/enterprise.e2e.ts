// The enterprise console against a real devservice: the navigation follows the member's rights,
// a page opened without the right lands on the overview, departments are added through the
// dialog, a role change reaches the member's navigation; screenshots when $VELNOR_SHOTS_DIR is set.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startDevService, type DevService } from '../support/devservice'
import { hook, makePerson, navigateInApp, openApp, sha256, signInUi, type TestPerson } from '../support/home'

const dir = process.env.VELNOR_SHOTS_DIR

describe('enterprise console', () => {
  let svc: DevService
  let boss: TestPerson
  let worker: TestPerson
  let acme = ''

  beforeAll(async () => {
    svc = await startDevService()
    boss = await makePerson(svc, 'ent_boss', '老板')
    worker = await makePerson(svc, 'ent_worker', '小王')
    acme = (await hook(svc, '/__test/enterprises', 'POST', { name: '星河科技', owner: boss.username })).id
    await hook(svc, `/__test/enterprises/${acme}/members`, 'POST', { username: worker.username })
    await svc.api(`/enterprises/${acme}/departments`, { method: 'POST', body: { name: '研发部' }, token: boss.token })
    await svc.api(`/enterprises/${acme}/ranks`, { method: 'POST', body: { code: 'P1', name: '工程师', level: 1, category: 'technical' }, token: boss.token })
  }, 120_000)
  afterAll(async () => {
    await svc?.stop()
  })

  async function navKeys(page: Page): Promise<string[]> {
    await page.locator('[data-test=enterprise-nav-overview]').waitFor()
    return page.locator('[data-test^=enterprise-nav-]').evaluateAll((els) => els.map((e) => e.getAttribute('data-test')!.replace('enterprise-nav-', '')))
  }

  it('an employee sees the overview and departments only and is sent back from ranks; made admin, the navigation grows', async () => {
    const session = await openApp(svc, { viewport: { width: 1280, height: 800 } })
    try {
      const { page } = session
      await signInUi(svc, page, worker.username)
      await navigateInApp(page, '/enterprise/overview')
      await page.locator('[data-test=enterprise-overview]').waitFor()
      expect(await navKeys(page)).toEqual(['overview', 'departments'])
      await navigateInApp(page, '/enterprise/ranks')
      await page.waitForURL((u) => u.pathname === '/enterprise/overview')

      const list = await svc.api(`/enterprises/${acme}/employees`, { token: boss.token })
      const member = list.body.data.list.find((m: { username: string }) => m.username === worker.username)
      await svc.api(`/enterprises/${acme}/employees/${member.id}`, { method: 'PUT', body: { role: 'admin' }, token: boss.token })
      await page.reload()
      await page.locator('[data-test=enterprise-nav-settings]').waitFor()
      expect(await navKeys(page)).toEqual(['overview', 'members', 'departments', 'ranks', 'settings'])
    } finally {
      await session.close()
    }
  })

  it('the owner adds a group through the dialog and sees it in the tree', async () => {
    const session = await openApp(svc, { viewport: { width: 1280, height: 800 } })
    try {
      const { page } = session
      await signInUi(svc, page, boss.username)
      await navigateInApp(page, '/enterprise/departments')
      await page.locator('[data-test=enterprise-departments]').waitFor()
      await page.locator('[data-test=enterprise-add-department]').click()
      await page.locator('[data-test=department-name] input').fill('设计部')
      await page.locator('[data-test=department-save]').click()
      await page.locator('[data-test="department-设计部"]').waitFor()
      const tree = await svc.api(`/enterprises/${acme}/departments`, { token: boss.token })
      expect(tree.body.data.list.map((d: { name: string }) => d.name).sort()).toEqual(['研发部', '设计部'].sort())
    } finally {
      await session.close()
    }
  })

  it('an invitee accepts on the invitations page and an applicant is approved on the applications page', async () => {
    const carol = await makePerson(svc, 'ent_carol', '卡罗')
    const dave = await makePerson(svc, 'ent_dave', '大卫')
    await svc.api(`/enterprises/${acme}/employees`, { method: 'POST', body: { userId: carol.id }, token: boss.token })
    await svc.api(`/enterprises/${acme}`, { method: 'PUT', body: { settings: { allowPublicJoin: true } }, token: boss.token })
    const link = await svc.api(`/enterprises/${acme}/join-links`, { method: 'POST', body: {}, token: boss.token })
    await svc.api(`/enterprises/join-links/${link.body.data.token}/apply`, { method: 'POST', body: {}, token: dave.token })

    const carolSession = await openApp(svc, { viewport: { width: 430, height: 800 } })
    try {
      const { page } = carolSession
      await signInUi(svc, page, carol.username)
      await navigateInApp(page, '/enterprise-invitations')
      await page.locator('[data-test=invitation-accept]').click()
      await page.locator('[data-test=invitation-state-joined]').waitFor()
      if (dir) await page.screenshot({ path: `${dir}/enterprise-invitations-light-narrow.png` })
    } finally {
      await carolSession.close()
    }
    const mine = await svc.api('/enterprises/my', { token: carol.token })
    expect(mine.body.data.map((e: { id: string }) => e.id)).toContain(acme)

    const bossSession = await openApp(svc, { viewport: { width: 1280, height: 800 }, colorScheme: 'dark' })
    try {
      const { page } = bossSession
      await signInUi(svc, page, boss.username)
      await navigateInApp(page, '/enterprise-join-applications')
      await page.locator(`[data-test=application-${dave.username}]`).waitFor()
      if (dir) await page.screenshot({ path: `${dir}/enterprise-applications-dark-wide.png` })
      await page.locator('[data-test=application-accept]').click()
      await page.locator(`[data-test=application-${dave.username}]`).waitFor({ state: 'detached' })
    } finally {
      await bossSession.close()
    }
    const daves = await svc.api('/enterprises/my', { token: dave.token })
    expect(daves.body.data.map((e: { id: string }) => e.id)).toContain(acme)
  })

  it('a new user creates an enterprise through the wizard; it waits for review and becomes current', async () => {
    const erin = await makePerson(svc, 'ent_erin', '艾琳')
    const session = await openApp(svc, { viewport: { width: 430, height: 820 } })
    try {
      const { page } = session
      await signInUi(svc, page, erin.username)
      await navigateInApp(page, '/enterprise/create')
      await page.locator('[data-test=create-name] input').fill('云帆工作室')
      for (let i = 0; i < 3; i++) await page.locator('[data-test=create-next]').click()
      await page.locator('[data-test=create-phone] input').last().fill('13912345678')
      await page.locator('[data-test=create-email] input').fill('erin@yunfan.test')
      await page.locator('[data-test=create-next]').click()
      await page.locator('[data-test=create-website] input').fill('yunfan.test')
      await page.locator('[data-test=create-submit]').click()
      await page.getByText('网址必须以', { exact: false }).or(page.locator('.em-error')).first().waitFor()
      await page.locator('[data-test=create-website] input').fill('https://yunfan.test')
      if (dir) await page.screenshot({ path: `${dir}/enterprise-create-light-narrow.png` })
      await page.locator('[data-test=create-submit]').click()
      await expect.poll(async () => (await svc.api('/users/me', { token: erin.token })).body.data.currentEnterpriseId ?? null).not.toBeNull()
    } finally {
      await session.close()
    }
    const [made] = (await svc.api('/enterprises/my', { token: erin.token })).body.data
    expect(made).toMatchObject({ name: '云帆工作室', status: 'pending', role: 'owner', website: 'https://yunfan.test', email: 'erin@yunfan.test' })
    expect((await svc.api('/users/me', { token: erin.token })).body.data.currentEnterpriseId).toBe(made.id)
  })

  it('a transfer is accepted on the transfer requests page and a join code brings an application', async () => {
    const owner = await svc.hooks.createUser({ username: 'ent_olga', password: 'abc123', nickname: '奥尔加', email: 'olga@x.test', emailVerified: true })
    const heir = await svc.hooks.createUser({ username: 'ent_hank', password: 'abc123', nickname: '汉克', email: 'hank@x.test', emailVerified: true })
    const login = async (u: string) => (await svc.api('/auth/login', { method: 'POST', body: { username: u, password: sha256('abc123') } })).body.data.tokens.accessToken
    const [olga, hank] = [await login('ent_olga'), await login('ent_hank')]
    const shop = (await hook(svc, '/__test/enterprises', 'POST', { name: '晨光书店', owner: 'ent_olga', settings: { allowPublicJoin: true } })).id
    await hook(svc, `/__test/enterprises/${shop}/members`, 'POST', { username: 'ent_hank', role: 'admin' })
    await svc.api('/auth/send-operation-code', { method: 'POST', body: { action: 'enterprise_transfer', channel: 'email' }, token: olga })
    const code = (await svc.hooks.lastCode('ent_olga', 'enterprise_transfer'))!.code
    const op = await svc.api('/auth/verify-operation-code', { method: 'POST', body: { action: 'enterprise_transfer', code }, token: olga })
    const sent = await svc.api(`/enterprises/${shop}/transfer`, { method: 'POST', body: { toUserId: String(heir.id), operationToken: op.body.data.operationToken, fromUserChoice: { leaveEnterprise: false } }, token: olga })
    expect(sent.status).toBe(200)

    const session = await openApp(svc, { viewport: { width: 430, height: 820 } })
    try {
      const { page } = session
      await signInUi(svc, page, 'ent_hank')
      await navigateInApp(page, '/enterprise-transfer-requests')
      await page.locator('[data-test=transfer-accept]').click()
      await page.getByRole('button', { name: /确定|确认/ }).last().click()
      await page.locator('[data-test=transfer-state-accepted]').waitFor()
      if (dir) await page.screenshot({ path: `${dir}/enterprise-transfers-light-narrow.png` })
    } finally {
      await session.close()
    }
    const now = (await svc.api(`/enterprises/${shop}`, { token: hank })).body.data
    expect(now.role).toBe('owner')

    const link = (await svc.api(`/enterprises/${shop}/join-links`, { method: 'POST', body: {}, token: hank })).body.data.token
    const guest = await makePerson(svc, 'ent_gina', '吉娜')
    const s2 = await openApp(svc, { viewport: { width: 1280, height: 800 }, colorScheme: 'dark' })
    try {
      const { page } = s2
      await signInUi(svc, page, guest.username)
      await navigateInApp(page, `/enterprise/join?token=${link}`)
      await page.locator('[data-test=join-apply]').click()
      await page.locator('[data-test=join-state]', { hasText: '申请已提交' }).waitFor()
      if (dir) await page.screenshot({ path: `${dir}/enterprise-join-dark-wide.png` })
    } finally {
      await s2.close()
    }
    const apps = await svc.api(`/enterprises/${shop}/employees?status=applying`, { token: hank })
    expect(apps.body.data.list.map((m: { username: string }) => m.username)).toEqual([guest.username])
  })

  it('the owner of a disabled enterprise is told so and still reaches transfer and cancellation', async () => {
    const vic = await makePerson(svc, 'ent_vic', '维克')
    const shut = (await hook(svc, '/__test/enterprises', 'POST', { name: '停用工坊', owner: vic.username })).id
    await hook(svc, `/__test/enterprises/${shut}/status`, 'POST', { status: 'disabled', reason: '违规' })
    const session = await openApp(svc, { viewport: { width: 1280, height: 800 } })
    try {
      const { page } = session
      await signInUi(svc, page, vic.username)
      await navigateInApp(page, '/enterprise/overview')
      await page.locator('[data-test=enterprise-disabled]').waitFor()
      expect(await navKeys(page)).toEqual(['overview', 'settings'])
      await navigateInApp(page, '/enterprise/settings')
      await page.locator('[data-test=setting-transfer-cancel]').click()
      await page.locator('[data-test=enterprise-transfer-cancel]').waitFor()
      expect(await page.locator('[data-test=tc-transfer]').isDisabled()).toBe(true)
      expect(await page.locator('[data-test=tc-cancel]').isDisabled()).toBe(false)
      if (dir) await page.screenshot({ path: `${dir}/enterprise-transfer-cancel-light-wide.png` })
    } finally {
      await session.close()
    }
  })

  it('a removed member reads the removal notice on the removals page', async () => {
    const rita = await makePerson(svc, 'ent_rita', '丽塔')
    const joined = await hook(svc, `/__test/enterprises/${acme}/members`, 'POST', { username: rita.username })
    const r = await svc.api(`/admin/enterprises/${acme}/employees/${joined.memberId}/resign`, { method: 'POST', body: { resignDate: new Date().toISOString(), reason: 'personal' }, token: boss.token })
    expect(r.status).toBe(200)
    const session = await openApp(svc, { viewport: { width: 430, height: 820 } })
    try {
      const { page } = session
      await signInUi(svc, page, rita.username)
      await navigateInApp(page, '/enterprise-removals')
      const row = page.locator('[data-test=inbox-enterpriseRemovals] .em-inbox-row', { hasText: '星河科技' })
      await row.waitFor()
      expect(await row.locator('.em-dot').count()).toBe(1)
      await row.click()
      await row.locator('.em-dot').waitFor({ state: 'detached' })
    } finally {
      await session.close()
    }
  })

  describe.skipIf(!dir)('screenshots', () => {
    for (const scheme of ['light', 'dark'] as const) {
      for (const [label, width] of [['narrow', 430], ['wide', 1280]] as const) {
        it(`console ${scheme} ${label}`, async () => {
          const session = await openApp(svc, { viewport: { width, height: 820 }, colorScheme: scheme })
          try {
            const { page } = session
            await signInUi(svc, page, boss.username)
            for (const p of ['overview', 'members', 'departments', 'ranks', 'settings']) {
              await navigateInApp(page, `/enterprise/${p}`)
              await page.locator(`[data-test=enterprise-${p}]`).waitFor()
              await page.waitForTimeout(400)
              await page.screenshot({ path: `${dir}/enterprise-${p}-${scheme}-${label}.png` })
            }
            if (label === 'narrow') {
              await page.locator('[data-test=enterprise-menu]').click()
              await page.waitForTimeout(300)
              await page.screenshot({ path: `${dir}/enterprise-drawer-${scheme}-${label}.png` })
            }
          } finally {
            await session.close()
          }
        })
      }
    }
  })
})
