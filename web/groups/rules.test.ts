import { describe, expect, it } from 'vitest'
import zh from '@/locales/zh-CN/groupRecentActions.json'
import en from '@/locales/en-US/groupRecentActions.json'
import {
  ACTION_CODES,
  actionText,
  addMembersOutcome,
  avatarFileProblem,
  can,
  defaultGroupName,
  inviteNumber,
  isMemberMuted,
  isNotInGroup,
  usableAvatarUrl,
  memberRights,
  membersOf,
  muteUntilFromMinutes,
  myRole,
  readMember,
  readSettings,
  ruleContext,
  sortMembers,
  visibleInEnterprise,
  type GroupRole,
  type GroupType,
} from './rules'

type Cat = { unknownUser: string; actions: Record<string, string> }
const translator = (cat: Cat) => (key: string, p: Record<string, unknown> = {}) => {
  const leaf = key.replace('groupRecentActions.', '')
  const text = leaf === 'unknownUser' ? cat.unknownUser : cat.actions[leaf.replace('actions.', '')] ?? key
  return text.replace(/\{(\w+)\}/g, (_m, k: string) => String(p[k]))
}

describe('settings', () => {
  it('applies the defaults, with exact true/false for the opposite value', () => {
    expect(readSettings({})).toEqual({
      muteAll: false,
      allowAnonymousChat: false,
      allowAnonymousIdentityChange: true,
      allowMemberSearch: false,
      allowMemberInvite: true,
      showHistoryToNewMembers: true,
      memberPermissions: { sendMessages: true, addMembers: true, changeGroupInfo: false },
    })
    const s = readSettings({ settings: { muteAll: 'true', allowMemberInvite: 0, showHistoryToNewMembers: false, memberPermissions: { changeGroupInfo: 1, sendMessages: false } } })
    expect([s.muteAll, s.allowMemberInvite, s.showHistoryToNewMembers, s.memberPermissions.changeGroupInfo, s.memberPermissions.sendMessages]).toEqual([false, true, false, false, false])
  })

  it('lets members add people but not edit the group when memberPermissions is missing', () => {
    const c = ruleContext({ userRole: 'member', settings: { muteAll: false } }, 'me')
    expect(can.addMembers(c)).toBe(true)
    expect(can.editInfo(c)).toBe(false)
  })
})

describe('members', () => {
  it('reads populated users, odd roles and the mute end', () => {
    const m = readMember({ userId: { _id: 7, nickname: 'Ann' }, memberRole: 'boss', status: 'muted', muteInfo: { muteUntil: '2020-01-01T00:00:00Z' } })
    expect(m).toMatchObject({ userId: '7', id: '7', role: 'member', memberStatus: 'muted', nickname: 'Ann', muteUntil: '2020-01-01T00:00:00Z' })
    expect(readMember({ role: 'admin' })).toBeNull()
    expect(membersOf({ data: { members: [{ userId: 'a' }, 'junk'] } })).toHaveLength(1)
  })

  it.each([
    ['muted without an end', { memberStatus: 'muted', muteUntil: null }, true],
    ['muted until later', { memberStatus: 'muted', muteUntil: '2030-01-01T00:00:00Z' }, true],
    ['muted with a past end', { memberStatus: 'muted', muteUntil: '2020-01-01T00:00:00Z' }, false],
    ['muted with an unreadable end', { memberStatus: 'muted', muteUntil: 'soon' }, true],
    ['banned', { memberStatus: 'banned', muteUntil: null }, false],
  ])('%s → muted %s', (_n, m, muted) => {
    expect(isMemberMuted(m, Date.parse('2025-01-01T00:00:00Z'))).toBe(muted)
  })

  it('orders owner, admins, me, then the rest in service order', () => {
    const list = [
      { userId: 'a', role: 'member' },
      { userId: 'me', role: 'member' },
      { userId: 'b', role: 'admin' },
      { userId: 'c', role: 'member' },
      { userId: 'o', role: 'owner' },
      { userId: 'd', role: 'admin' },
    ]
    expect(sortMembers(list, 'me').map((m) => m.userId)).toEqual(['o', 'b', 'd', 'me', 'a', 'c'])
  })

  it('takes the owner from ownerId only when no role came', () => {
    expect(myRole({ ownerId: 'me' }, 'me')).toBe('owner')
    expect(myRole({ ownerId: 'me', userRole: 'admin' }, 'me')).toBe('admin')
    expect(myRole({ ownerId: 'x', userRole: null }, 'me')).toBe('')
  })
})

describe('default group name', () => {
  const people = ['A', 'B', 'C', 'D', 'E', 'F', 'G'].map((n, i) => (i % 2 ? { nickname: n } : { name: n, nickname: 'x' }))
  it.each([
    [0, '群聊'],
    [1, 'A'],
    [3, 'A、B、C'],
    [7, 'A、B、C、D、E等'],
  ])('of %i people is %s', (n, name) => {
    expect(defaultGroupName(people.slice(0, n), '群聊')).toBe(name)
  })
})

describe('audit texts', () => {
  it.each([
    ['zh-CN', zh as Cat],
    ['en-US', en as Cat],
  ])('every code has a %s text with its names', (_l, cat) => {
    const t = translator(cat)
    for (const code of ACTION_CODES) {
      const text = actionText({ action: code, operatorName: 'Op', targetName: 'Tg' }, t)
      expect(text).toContain('Op')
      expect(text).not.toContain('{')
    }
  })

  it('shows an unknown code after the operator, and unknown names', () => {
    const t = translator(en as Cat)
    expect(actionText({ action: 'foo', operatorName: 'Op' }, t)).toBe('Op: foo')
    expect(actionText({ action: 'kick' }, t)).toBe(`${en.unknownUser} removed ${en.unknownUser}`)
  })
})

describe('role table', () => {
  const roles: (GroupRole | '')[] = ['owner', 'admin', 'member', '']
  const types: GroupType[] = ['normal', 'enterprise', 'department']
  // action → role → allowed types (N normal, E enterprise, D department)
  const table: Record<string, Record<string, string>> = {
    memberSettings: { owner: 'NED', admin: 'NED', member: 'NED', '': '' },
    editInfo: { owner: 'NED', admin: 'NED', member: '', '': '' },
    editName: { owner: 'ND', admin: 'ND', member: '', '': '' },
    manageSettings: { owner: 'NED', admin: 'NED', member: '', '': '' },
    switchPublic: { owner: 'N', admin: 'N', member: '', '': '' },
    switchAnonymous: { owner: 'NED', admin: '', member: '', '': '' },
    manageInvites: { owner: 'N', admin: 'N', member: '', '': '' },
    addMembers: { owner: 'N', admin: 'N', member: 'N', '': '' },
    promoteFromAdminList: { owner: 'NED', admin: 'NED', member: '', '': '' },
    clearHistory: { owner: 'NED', admin: 'NED', member: '', '': '' },
    decideJoinRequests: { owner: 'NED', admin: 'NED', member: '', '': '' },
    transferOwner: { owner: 'N', admin: '', member: '', '': '' },
    leave: { owner: '', admin: 'N', member: 'N', '': '' },
    dismiss: { owner: 'N', admin: '', member: '', '': '' },
    apply: { owner: '', admin: '', member: '', '': 'N' },
  }
  const cases = Object.entries(table).flatMap(([action, byRole]) =>
    roles.flatMap((role) => types.map((type) => [action, role || 'non-member', type, byRole[role].includes(type[0].toUpperCase())] as const)),
  )
  it.each(cases)('%s by %s in a %s group → %s', (action, role, type, allowed) => {
    const settings = { allowMemberSearch: true }
    const c = ruleContext({ userRole: role === 'non-member' ? null : role, groupType: type, settings }, 'me', 'enabled_owner_visible')
    expect(can[action as keyof typeof can](c)).toBe(allowed)
  })

  it('turns off members adding people and the anonymous switch by their settings', () => {
    expect(can.addMembers(ruleContext({ userRole: 'member', settings: { allowMemberInvite: false } }, 'me'))).toBe(false)
    expect(can.addMembers(ruleContext({ userRole: 'member', settings: { memberPermissions: { addMembers: false } } }, 'me'))).toBe(false)
    expect(can.switchAnonymous(ruleContext({ userRole: 'owner' }, 'me', 'disabled'))).toBe(false)
    expect(can.editInfo(ruleContext({ userRole: 'member', settings: { memberPermissions: { changeGroupInfo: true } } }, 'me'))).toBe(true)
  })

  // viewer → target → type → [setAdmin, mute, remove, removeAndBlacklist]
  it.each([
    ['owner', 'admin', 'normal', [true, true, true, true]],
    ['owner', 'member', 'department', [true, true, false, false]],
    ['admin', 'member', 'enterprise', [false, true, true, false]],
    ['admin', 'admin', 'normal', [false, false, false, false]],
    ['admin', 'owner', 'normal', [false, false, false, false]],
    ['member', 'member', 'normal', [false, false, false, false]],
    ['owner', 'self', 'normal', [false, false, false, false]],
  ] as const)('a %s over a %s in a %s group', (viewer, target, type, expected) => {
    const c = ruleContext({ userRole: viewer, groupType: type }, 'me')
    const t = target === 'self' ? { role: viewer, userId: 'me' } : { role: target, userId: 'x' }
    const r = memberRights(c, t, 'me')
    expect([r.setAdmin, r.mute, r.remove, r.removeAndBlacklist]).toEqual(expected)
  })

  it.each([
    [{ groupType: 'normal' }, null, true],
    [{ groupType: 'enterprise', enterpriseId: 'e1' }, 'e1', true],
    [{ groupType: 'enterprise', enterpriseId: 'e1' }, 'e2', false],
    [{ groupType: 'department', enterpriseId: 'e1' }, null, false],
    [{ groupType: 'department' }, null, true],
  ])('enterprise visibility of %o under %s → %s', (g, current, shown) => {
    expect(visibleInEnterprise(g, current)).toBe(shown)
  })
})

describe('inputs', () => {
  const now = Date.parse('2025-01-01T00:00:00Z')
  it.each([
    ['', { ok: true, muteUntil: null }],
    ['10', { ok: true, muteUntil: '2025-01-01T00:10:00.000Z' }],
    [' 0 ', { ok: false, error: 'errMinutesPositive' }],
    ['1.5', { ok: false, error: 'errMinutesFormat' }],
    ['-3', { ok: false, error: 'errMinutesFormat' }],
    ['1e3', { ok: false, error: 'errMinutesFormat' }],
    ['99999999999999999999', { ok: false, error: 'errMinutesFormat' }],
  ])('mute minutes %j', (input, out) => {
    expect(muteUntilFromMinutes(input, now)).toEqual(out)
  })

  it.each([
    ['', true, 'empty'],
    ['0', true, 0],
    ['0', false, null],
    ['2.9', true, 2],
    ['1e400', true, null],
    ['abc', true, null],
    ['-1', true, null],
    ['0.5', false, null],
  ] as const)('invite number %j (zero allowed: %s) → %s', (input, zero, out) => {
    expect(inviteNumber(input, zero)).toBe(out)
  })
})

describe('failures', () => {
  it.each([
    ['您已不在该群组中', undefined, false, true],
    ['无权限查看此群组', undefined, false, true],
    ['NOT_IN_GROUP', undefined, false, true],
    ['not_participant', 403, true, true],
    ['not_participant', 500, true, false],
    ['只有群主或管理员可以执行此操作', 403, true, false],
  ])('%s (status %s, thrown %s) → not in group %s', (msg, status, thrown, out) => {
    expect(isNotInGroup(msg, status, thrown)).toBe(out)
  })

  const t = (k: string) => k
  it.each([
    [{ success: true, data: { invitedCount: 2 }, message: '' }, { kind: 'ok', n: 2 }],
    [{ success: true, data: { invitedCount: 0 }, message: '' }, { kind: 'warn', message: 'groupAddMember.errAddLimit' }],
    [{ success: false, message: '超过群成员数上限' }, { kind: 'error', message: '超过群成员数上限' }],
    [{ success: false, message: '添加成员失败', status: 400 }, { kind: 'error', message: 'groupAddMember.errMaxMembers' }],
    [{ success: false, message: '用户不存在' }, { kind: 'error', message: '用户不存在' }],
  ])('adding members %o', (result, out) => {
    expect(addMembersOutcome(result, t)).toEqual(out)
  })
})

describe('group pictures', () => {
  const MiB = 1024 * 1024
  it.each([
    ['image/png', 1000, null],
    ['image/jpeg', 10 * MiB, null],
    ['image/webp', 10 * MiB + 1, 'tooLarge'],
    ['application/pdf', 1000, 'notImage'],
    ['', 1000, 'notImage'],
  ] as const)('%j of %i bytes → %s', (type, size, out) => {
    expect(avatarFileProblem({ type, size })).toBe(out)
  })

  it.each([
    ['https://cdn.example/a.png', 'https://cdn.example/a.png'],
    [' http://127.0.0.1:4100/files/x ', 'http://127.0.0.1:4100/files/x'],
    ['/api/v1/files/x', ''],
    ['javascript:alert(1)', ''],
    ['data:image/png;base64,AAAA', ''],
    [undefined, ''],
  ])('%j is kept as %j', (url, out) => {
    expect(usableAvatarUrl(url)).toBe(out)
  })
})
