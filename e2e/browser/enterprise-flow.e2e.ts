// An enterprise's whole life with three people against a real devservice: A creates it (it waits
// for review until a hook approves it), invites B, who accepts; A makes B an admin and B's
// navigation grows; C scans the join code (read back from the drawn image) and applies, B
// approves; A hands the enterprise to B with an operation code, B accepts; A cancels his other
// enterprise (application, review hook, code) and lands on /me with the remaining one current.
// Screenshots of the new pages when $VELNOR_SHOTS_DIR is set.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import jsQR from 'jsqr'
import type { Page } from 'playwright-core'
import type { BrowserSession } from '../support/browser'
import { startDevService, type DevService } from '../support/devservice'
import { hook, navigateInApp, openApp, sha256, signInUi } from '../support/home'

const dir = process.env.VELNOR_SHOTS_DIR

interface Person {
  username: string
  id: string
  token: string
}

async function verifiedPerson(svc: DevService, username: string, nickname: string): Promise<Person> {
  const u = await svc.hooks.createUser({ username, password: 'abc123', nickname, email: `${username}@x.test`, emailVerified: true })
  const login = await svc.api('/auth/login', { method: 'POST', body: { username, password: sha256('abc123') } })
  return { username, id: String(u.id), token: login.body.data.tokens.accessToken }
}

/** The text of the QR code drawn in `selector`, read with jsQR from the image's pixels. */
async function readQr(page: Page, selector: string): Promise<string> {
  const img = page.locator(selector)
  await expect.poll(() => img.evaluate((el: HTMLImageElement) => el.complete && el.naturalWidth > 0)).toBe(true)
  const { data, width, height } = await img.evaluate((el: HTMLImageElement) => {
    const c = document.createElement('canvas')
    c.width = el.naturalWidth
    c.height = el.naturalHeight
    const ctx = c.getContext('2d')!
    ctx.drawImage(el, 0, 0)
    return { data: Array.from(ctx.getImageData(0, 0, c.width, c.height).data), width: c.width, height: c.height }
  })
  const hit = jsQR(Uint8ClampedArray.from(data), width, height)
  if (!hit) throw new Error('no QR code in the image')
  return hit.data
}

function tokenOf(scanText: string): string {
  const url = new URL(scanText)
  expect(url.protocol).toBe('velnor:')
  expect(url.searchParams.get('type')).toBe('enterprise_join')
  const payload = url.searchParams.get('payload')!
  expect(payload).not.toMatch(/[+/=]/)
  return JSON.parse(Buffer.from(payload, 'base64url').toString('utf8')).token
}

async function pickOption(page: Page, select: string, label: string): Promise<void> {
  await page.locator(`${select} .ve-select-trigger`).click()
  await page.getByRole('option', { name: label, exact: true }).click()
}

async function navKeys(page: Page): Promise<string[]> {
  await page.locator('[data-test=enterprise-nav-overview]').waitFor()
  return page.locator('[data-test^=enterprise-nav-]').evaluateAll((els) => els.map((e) => e.getAttribute('data-test')!.replace('enterprise-nav-', '')))
}

describe('an enterprise from creation to cancellation', () => {
  let svc: DevService
  let a: Person
  let b: Person
  let c: Person
  let riverId = ''
  const sessions: BrowserSession[] = []
  const open = async (who: Person, width: number, colorScheme: 'light' | 'dark' = 'light') => {
    const s = await openApp(svc, { viewport: { width, height: 860 }, colorScheme })
    sessions.push(s)
    await signInUi(svc, s.page, who.username)
    return s.page
  }

  beforeAll(async () => {
    svc = await startDevService()
    a = await verifiedPerson(svc, 'flow_anna', '安娜')
    b = await verifiedPerson(svc, 'flow_bert', '伯特')
    c = await verifiedPerson(svc, 'flow_cleo', '克莱奥')
  }, 120_000)
  afterAll(async () => {
    for (const s of sessions) await s.close().catch(() => undefined)
    await svc?.stop()
  })

  it('runs through every hand', async () => {
    // A creates it; it waits for review.
    const pa = await open(a, 1280)
    await navigateInApp(pa, '/enterprise/create')
    await pa.locator('[data-test=create-name] input').fill('长河科技')
    for (let i = 0; i < 3; i++) await pa.locator('[data-test=create-next]').click()
    await pa.locator('[data-test=create-phone] input').last().fill('13912345678')
    await pa.locator('[data-test=create-email] input').fill('hello@changhe.test')
    await pa.locator('[data-test=create-next]').click()
    await pa.locator('[data-test=create-submit]').click()
    let mine: { id: string; status: string; name: string }[] = []
    await expect.poll(async () => (mine = (await svc.api('/enterprises/my', { token: a.token })).body.data).length).toBe(1)
    const river = mine[0]
    riverId = river.id
    expect(river.status).toBe('pending')

    // The review hook approves it; A opens public joining and invites B.
    await hook(svc, `/__test/enterprises/${river.id}/status`, 'POST', { status: 'active' })
    expect((await svc.api(`/enterprises/${river.id}`, { method: 'PUT', body: { settings: { allowPublicJoin: true } }, token: a.token })).status).toBe(200)
    await pa.goto(svc.baseUrl + '/enterprise/members')
    await pa.locator('[data-test=enterprise-invite]').click()
    await pa.locator('[data-test=enterprise-invite-member]').waitFor()
    await pa.locator('[data-test=invite-search] input').fill('flow_bert')
    await pa.locator('[data-test=invite-user-flow_bert]').click()
    const qrText = await readQr(pa, '[data-test=join-qr-image]')
    if (dir) await pa.screenshot({ path: `${dir}/enterprise-invite-member-light-wide.png` })
    await pa.locator('[data-test=invite-send]').click()
    await pa.waitForURL((u) => u.pathname === '/enterprise/members')

    // B accepts on the invitations page and sees an employee's navigation.
    const pb = await open(b, 430)
    await navigateInApp(pb, '/enterprise-invitations')
    await pb.locator('[data-test=invitation-accept]').click()
    await pb.locator('[data-test=invitation-state-joined]').waitFor()
    await navigateInApp(pb, '/enterprise/overview')
    await pb.locator('[data-test=enterprise-overview]').waitFor()
    await pb.locator('[data-test=enterprise-menu]').click()
    expect(await navKeys(pb)).toEqual(['overview', 'departments'])

    // A makes B an admin; B's navigation grows.
    await pa.goto(svc.baseUrl + '/enterprise/members')
    const bRow = pa.locator('[data-test=member-flow_bert]')
    await bRow.locator('[data-test=member-edit]').click()
    await pickOption(pa, '[data-test=member-role-select]', '圈子管理')
    await pa.locator('[data-test=member-save]').click()
    await bRow.locator('[data-test=member-role-admin]').waitFor()
    await pb.reload()
    await pb.locator('[data-test=enterprise-overview]').waitFor()
    await pb.locator('[data-test=enterprise-menu]').click()
    expect(await navKeys(pb)).toEqual(['overview', 'members', 'departments', 'ranks', 'settings'])

    // C opens the join page of the code's token and applies; B approves.
    const token = tokenOf(qrText)
    const pc = await open(c, 1280, 'dark')
    await navigateInApp(pc, `/enterprise/join?token=${encodeURIComponent(token)}`)
    await pc.locator('[data-test=join-apply]').click()
    await pc.locator('[data-test=join-state]', { hasText: '申请已提交' }).waitFor()
    await navigateInApp(pb, '/enterprise-join-applications')
    await pb.locator('[data-test=application-flow_cleo]').waitFor()
    await pb.locator('[data-test=application-accept]').click()
    await pb.locator('[data-test=application-flow_cleo]').waitFor({ state: 'detached' })
    expect((await svc.api('/enterprises/my', { token: c.token })).body.data.map((e: { id: string }) => e.id)).toEqual([river.id])

    // A hands the enterprise to B (staying on as an admin), with the code from the hook.
    await pa.goto(svc.baseUrl + '/enterprise/settings')
    await pa.locator('[data-test=setting-transfer-cancel]').click()
    await pa.locator('[data-test=tc-transfer]').click()
    await pa.locator('[data-test=transfer-step-1]').waitFor()
    expect(new URL(pa.url()).searchParams.get('enterpriseId')).toBe(river.id)
    await pa.locator('[data-test=flow-next]').click()
    await pa.locator('[data-test=flow-code] input').waitFor()
    await pa.locator('[data-test=flow-code] input').fill('12345')
    await pa.locator('[data-test=flow-next]').click()
    await pa.locator('[data-test=flow-code-error]', { hasText: '请输入6位验证码' }).waitFor()
    const transferCode = (await svc.hooks.lastCode(a.username, 'enterprise_transfer'))!.code
    await pa.locator('[data-test=flow-code] input').fill(transferCode)
    await pa.locator('[data-test=flow-next]').click()
    await pa.locator('[data-test=transfer-admin-flow_bert]').click()
    await pa.getByText('留在圈子', { exact: true }).click()
    await pa.locator('[data-test=flow-next]').click()
    await pa.locator('[data-test=transfer-step-4]').waitFor()
    await pa.locator('[data-test=transfer-submit]').click()
    await pa.waitForURL((u) => u.pathname === '/enterprise/settings')

    // B accepts and owns it; A stays as an admin.
    await navigateInApp(pb, '/enterprise-transfer-requests')
    await pb.locator('[data-test=transfer-accept]').click()
    await pb.getByRole('button', { name: /确定|确认/ }).last().click()
    await pb.locator('[data-test=transfer-state-accepted]').waitFor()
    expect((await svc.api(`/enterprises/${river.id}`, { token: b.token })).body.data.role).toBe('owner')
    expect((await svc.api(`/enterprises/${river.id}`, { token: a.token })).body.data.role).toBe('admin')

    // A's other enterprise: made current through the switcher, then cancelled.
    const shop = (await hook(svc, '/__test/enterprises', 'POST', { name: '小河商店', owner: a.username })).id
    await pa.goto(svc.baseUrl + '/enterprise/overview')
    await pa.locator(`[data-test=enterprise-switch-${shop}]`).click()
    await pa.getByText('切换圈子成功').waitFor()
    expect((await svc.api('/users/me', { token: a.token })).body.data.currentEnterpriseId).toBe(shop)
    await navigateInApp(pa, '/enterprise/settings')
    await pa.locator('[data-test=setting-transfer-cancel]').click()
    await pa.locator('[data-test=tc-cancel]').click()
    await pa.locator('[data-test=cancel-reason] textarea').fill('九个字的注销原因啊   ')
    expect(await pa.locator('[data-test=cancel-apply]').isDisabled()).toBe(true)
    await pa.locator('[data-test=cancel-reason] textarea').fill('店铺不再经营，申请注销这个圈子')
    await pa.locator('[data-test=cancel-apply]').click()
    await pa.locator('[data-test=cancel-waiting]').waitFor()
    await hook(svc, `/__test/enterprises/${shop}/cancellation-review`, 'POST', { status: 'approved' })
    await pa.locator('[data-test=cancel-refresh]').click()
    await pa.locator('[data-test=flow-next]').click()
    await pa.locator('[data-test=flow-code] input').waitFor()
    const cancelCode = (await svc.hooks.lastCode(a.username, 'enterprise_cancel'))!.code
    await pa.locator('[data-test=flow-code] input').fill(cancelCode)
    await pa.locator('[data-test=flow-next]').click()
    await pa.locator('[data-test=cancel-confirm]').click()
    await pa.waitForURL((u) => u.pathname === '/me')

    expect((await svc.api(`/enterprises/${shop}`, { token: a.token })).status).not.toBe(200)
    await expect.poll(async () => (await svc.api('/users/me', { token: a.token })).body.data.currentEnterpriseId).toBe(river.id)
    expect(await pa.evaluate(() => localStorage.getItem('currentEnterpriseId'))).toBe(river.id)
  }, 240_000)

  // B now owns the enterprise and holds its notices: the new pages as B sees them.
  describe.skipIf(!dir)('screenshots', () => {
    const pages: [string, string, string][] = [
      ['invite-member', '/enterprise/invite-member', '[data-test=join-qr-image]'],
      ['detail', '', '[data-test=detail-status]'],
      ['transfer', '/enterprise/transfer', '[data-test=transfer-step-1]'],
      ['cancel', '/enterprise/cancel', '[data-test=cancel-checks]'],
      ['notifications', '/enterprise-notifications', '[data-test^=notice-]'],
    ]
    for (const scheme of ['light', 'dark'] as const) {
      for (const [label, width] of [['narrow', 430], ['wide', 1280]] as const) {
        it(`new pages ${scheme} ${label}`, async () => {
          expect(riverId).not.toBe('')
          const page = await open(b, width, scheme)
          for (const [name, path, ready] of pages) {
            await navigateInApp(page, path || `/enterprise/${riverId}`)
            await page.locator(ready).first().waitFor()
            await page.waitForTimeout(400)
            await page.screenshot({ path: `${dir}/enterprise-${name}-${scheme}-${label}.png` })
          }
        }, 120_000)
      }
    }
  })
})
