// Groups end to end: owner, admin, member and a fourth user against the real service. What the
// member is not shown is also refused when sent directly; mutes stop sending; joining by the QR
// page's link, applying and approval; the owner's transfer; a removed member's open page; the
// closed member profile; and screenshots of the list, the information page and a member card.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startDevService, type DevService } from '../support/devservice'
import { hook, makePeople, makePerson, openApp, signInUi, type TestPerson } from '../support/home'

const shots = process.env.VELNOR_SHOTS_DIR

describe('groups', () => {
  let svc: DevService
  let owner: TestPerson, admin: TestPerson, member: TestPerson, fourth: TestPerson
  let groupId = ''
  let conversationId = ''

  const api = (path: string, who: TestPerson, method = 'GET', body?: unknown) => svc.api(path, { method, body, token: who.token })
  const groupCall = (tail: string, who: TestPerson, method = 'GET', body?: unknown) => api(`/groups/${groupId}${tail}`, who, method, body)

  async function signedIn(who: TestPerson, opts: Parameters<typeof openApp>[1] = {}) {
    const session = await openApp(svc, opts)
    await signInUi(svc, session.page, who.username)
    return session
  }
  async function go(page: Page, path: string) {
    await page.goto(svc.baseUrl + path)
  }
  async function confirmDialog(page: Page) {
    await page.locator('.velnor-confirm-button.confirm').click()
  }

  beforeAll(async () => {
    svc = await startDevService()
    owner = await makePerson(svc, 'g_owner', '群主欧')
    admin = await makePerson(svc, 'g_admin', '管理安')
    member = await makePerson(svc, 'g_member', '成员米')
    fourth = await makePerson(svc, 'g_fourth', '路人丁')
    const made = await api('/groups', owner, 'POST', { name: '周末登山队', description: '每周六早上集合', memberIds: [admin.id, member.id], type: 'private' })
    groupId = String(made.body.data.id)
    conversationId = String(made.body.data.conversationId)
    await groupCall(`/members/${admin.id}/role`, owner, 'PUT', { role: 'admin' })
    const friends = await makePeople(svc, ['Amy', 'Ben', 'Cat', 'Dan', 'Eve', 'Fay', 'Gus'].map((nickname, i) => ({ username: `g_friend_${i}`, nickname })))
    for (const [i, p] of friends.entries()) {
      await hook(svc, '/__test/friend-requests', 'POST', { from: owner.username, to: p.username, status: 'accepted' })
      if (i < 2) await groupCall('/members', owner, 'POST', { userIds: [p.id] })
    }
  }, 120_000)
  afterAll(async () => {
    await svc?.stop()
  })

  it('names a new group after the first five of seven picked people', async () => {
    const s = await signedIn(owner)
    try {
      await go(s.page, '/group-create')
      await s.page.locator('[data-testid=pick-row]').nth(6).waitFor()
      for (let i = 0; i < 7; i++) await s.page.locator('[data-testid=pick-row]').nth(i).click()
      await s.page.locator('[data-testid=create-next]').click()
      expect(await s.page.locator('[data-testid=create-name] input').getAttribute('placeholder')).toBe('Amy、Ben、Cat、Dan、Eve等')
    } finally {
      await s.close()
    }
  }, 60_000)

  it('shows a member no management and refuses those actions sent with their token', async () => {
    const s = await signedIn(member)
    try {
      await go(s.page, `/group-edit/${groupId}`)
      await s.page.locator('[data-testid=management-rows]').waitFor()
      expect(await s.page.locator('[data-testid=row-permissions], [data-testid=row-invite-links], [data-testid=row-transfer], [data-testid=switch-muteAll]').count()).toBe(0)
      await go(s.page, `/group-member/${groupId}/${admin.id}`)
      await s.page.locator('[data-testid=member-name]').waitFor()
      expect(await s.page.locator('[data-testid=member-ops]').count()).toBe(0)
    } finally {
      await s.close()
    }
    const before = (await groupCall('/members?limit=2000', owner)).body.data.members
    const refused = [
      await groupCall('', member, 'PUT', { settings: { muteAll: true } }),
      await groupCall(`/members/${admin.id}/status`, member, 'PATCH', { status: 'muted' }),
      await groupCall(`/members/${admin.id}`, member, 'DELETE'),
      await groupCall('/invite-links', member, 'POST', {}),
      await groupCall('/transfer-owner', member, 'POST', { userId: member.id }),
    ]
    expect(refused.map((r) => r.status)).toEqual([403, 403, 403, 403, 403])
    expect((await groupCall('/members?limit=2000', owner)).body.data.members).toEqual(before)
    expect((await api(`/groups/detail?groupId=${groupId}`, owner)).body.data.settings.muteAll).toBe(false)
  }, 60_000)

  it('mutes a member for ten minutes from the card, and their send fails with 禁言', async () => {
    const s = await signedIn(owner)
    try {
      await go(s.page, `/group-member/${groupId}/${member.id}`)
      await s.page.locator('[data-testid=toggle-mute]').click()
      await s.page.locator('.input-dialog input, .input-dialog textarea').first().fill('10')
      await s.page.locator('.input-dialog .ve-dialog__footer .ve-button').last().click()
      await s.page.locator('[data-testid=member-state]', { hasText: '已禁言' }).waitFor()
    } finally {
      await s.close()
    }
    const r = await api('/messages/send', member, 'POST', { conversationId, content: 'hi', messageType: 'text' })
    expect(r.status).toBe(403)
    expect(String(r.body.message)).toContain('禁言')
    await groupCall(`/members/${member.id}/status`, owner, 'PATCH', { status: 'active' })
  }, 60_000)

  it('lets the fourth user join by the QR page link, then apply to a public group and be approved', async () => {
    const o = await signedIn(owner)
    let link = ''
    try {
      await go(o.page, `/group-invite-qrcode/${groupId}`)
      await o.page.locator('[data-testid=qr-image]').waitFor()
      link = (await o.page.locator('[data-testid=invite-link]').textContent()) ?? ''
    } finally {
      await o.close()
    }
    const code = new URL(link.replace('velnor://', 'https://x/')).searchParams.get('code')
    expect(code).toBeTruthy()
    const f = await signedIn(fourth)
    try {
      await go(f.page, `/join-group?code=${code}`)
      await f.page.locator('[data-testid=join-action]').click()
      await f.page.waitForURL((u) => u.pathname.startsWith('/chat/'))
    } finally {
      await f.close()
    }
    expect((await api(`/groups/detail?groupId=${groupId}`, fourth)).body.data.userRole).toBe('member')

    const pub = await api('/groups', admin, 'POST', { name: '公开读书会', memberIds: [], type: 'private' })
    const pubId = String(pub.body.data.id)
    await api(`/groups/${pubId}`, admin, 'PUT', { settings: { allowMemberSearch: true } })
    const f2 = await signedIn(fourth)
    try {
      await go(f2.page, '/groups?mode=discover')
      await f2.page.locator('[data-testid=discover-row]', { hasText: '公开读书会' }).locator('[data-testid=apply-join]').click()
      await f2.page.locator('.input-dialog .ve-dialog__footer .ve-button').last().click()
      await f2.page.getByText('已提交申请').first().waitFor()
    } finally {
      await f2.close()
    }
    const before = (await api('/badges/summary', admin)).body.data.groups.pendingJoinRequests
    expect(before).toBe(1)
    const a = await signedIn(admin)
    try {
      await go(a.page, '/group-join-requests')
      await a.page.locator('[data-testid=join-request-row]').first().waitFor()
      await a.page.locator('[data-testid=approve]').first().click()
      await confirmDialog(a.page)
      await a.page.locator('[data-testid=decided]').first().waitFor()
      expect((await api('/badges/summary', admin)).body.data.groups.pendingJoinRequests).toBe(0)
    } finally {
      await a.close()
    }
    expect((await api(`/groups/detail?groupId=${pubId}`, fourth)).body.data.userRole).toBe('member')
  }, 120_000)

  it('keeps the owner in, lets them transfer, and makes them an admin', async () => {
    const left = await groupCall('/leave', owner, 'POST')
    expect(left.status).toBe(403)
    expect(left.body.message).toContain('群主不能退出')
    const s = await signedIn(owner)
    try {
      await go(s.page, `/group-members/${groupId}?action=transfer`)
      await s.page.locator('[data-testid=member-row]', { hasText: '管理安' }).click()
      await confirmDialog(s.page)
      await s.page.waitForURL((u) => !u.pathname.startsWith('/group-members'))
    } finally {
      await s.close()
    }
    expect((await api(`/groups/detail?groupId=${groupId}`, owner)).body.data.userRole).toBe('admin')
    // The new owner is the admin: hand it back so later cases see the same roles.
    await groupCall('/transfer-owner', admin, 'POST', { userId: owner.id })
    await groupCall(`/members/${admin.id}/role`, owner, 'PUT', { role: 'admin' })
  }, 60_000)

  it('refuses a member card profile when member profiles are closed, without opening it', async () => {
    await svc.hooks.setConfig('allowViewGroupMemberProfile', '0')
    await svc.hooks.setConfig('allowGroupStaffViewMemberProfile', '0')
    const s = await signedIn(member)
    try {
      await go(s.page, `/group-member/${groupId}/${admin.id}`)
      await s.page.locator('[data-testid=member-name]').waitFor()
      await s.page.waitForLoadState('networkidle')
      const seen = s.requests.length
      await s.page.locator('[data-testid=view-profile]').click()
      await s.page.getByText('管理员已禁止查看群成员详细资料').waitFor()
      expect(new URL(s.page.url()).pathname).toBe(`/group-member/${groupId}/${admin.id}`)
      // No request for the person's profile after the refusal.
      expect(s.requests.slice(seen).filter((r) => r.url.includes(admin.id)).map((r) => r.url)).toEqual([])
    } finally {
      await s.close()
      await svc.hooks.setConfig('allowViewGroupMemberProfile', null)
      await svc.hooks.setConfig('allowGroupStaffViewMemberProfile', null)
    }
  }, 60_000)

  it.skipIf(!shots)('takes screenshots of the list, the information page and a member card', async () => {
    for (const scheme of ['light', 'dark'] as const) {
      for (const [label, width] of [['narrow', 430], ['wide', 1280]] as const) {
        const s = await signedIn(owner, { viewport: { width, height: 860 }, colorScheme: scheme })
        try {
          await go(s.page, '/groups')
          await s.page.locator('[data-testid=group-row]').first().waitFor()
          await s.page.waitForTimeout(300)
          await s.page.screenshot({ path: `${shots}/groups-list-${scheme}-${label}.png` })
          await go(s.page, `/group-detail/${groupId}`)
          await s.page.locator('[data-testid=member-row]').first().waitFor()
          await s.page.waitForTimeout(300)
          await s.page.screenshot({ path: `${shots}/groups-detail-${scheme}-${label}.png` })
          await go(s.page, `/group-member/${groupId}/${member.id}`)
          await s.page.locator('[data-testid=member-ops]').waitFor()
          await s.page.waitForTimeout(300)
          await s.page.screenshot({ path: `${shots}/groups-member-${scheme}-${label}.png` })
        } finally {
          await s.close()
        }
      }
    }
  }, 180_000)

  it('warns a removed member once on the open information page and lands on the group list', async () => {
    const s = await signedIn(member)
    try {
      await go(s.page, `/group-detail/${groupId}`)
      await s.page.locator('[data-testid=member-row]').first().waitFor()
      await groupCall(`/members/${member.id}`, owner, 'DELETE')
      await s.page.waitForURL((u) => u.pathname === '/groups')
      await s.page.getByText('您不在该群组中').first().waitFor()
      expect(await s.page.getByText('您不在该群组中').count()).toBe(1)
    } finally {
      await s.close()
    }
  }, 60_000)
})
