import { describe, expect, it } from 'vitest'
import { backTarget, displayPhone, guardOf, hidesHeader, isHttpUrl, maskEmail, maxMembersProblem, navEntries, normalisePhone, pageKeyOf, type Rights } from './consoleRules'

const none: Rights = { members: false, departmentsView: false, departmentsManage: false, settingsView: false, invite: false }

describe('console rules', () => {
  it.each([
    ['/enterprise/overview', 'overview', false, '/me'],
    ['/enterprise/members', 'members', false, '/enterprise/overview'],
    ['/enterprise/invite-member', 'invite', false, '/enterprise/members'],
    ['/enterprise/settings/edit/name', 'settings', true, '/enterprise/overview'],
    ['/enterprise/settings/transfer-cancel', 'transfer', true, '/enterprise/overview'],
    ['/enterprise/transfer', 'transfer', true, '/enterprise/overview'],
    ['/enterprise/cancel', 'cancel', true, '/enterprise/overview'],
  ])('%s is %s', (path, key, noHeader, back) => {
    expect(pageKeyOf(path)).toBe(key)
    expect(hidesHeader(path)).toBe(noHeader)
    expect(backTarget(path)).toBe(back)
  })

  it.each([
    ['ranks with only department.view', '/enterprise/ranks', { ...none, departmentsView: true }, '/enterprise/overview'],
    ['departments with department.view', '/enterprise/departments', { ...none, departmentsView: true }, null],
    ['invite without employee.create but with members', '/enterprise/invite-member', { ...none, members: true }, '/enterprise/overview'],
    ['settings sub-page without settings rights', '/enterprise/settings/advanced', none, '/enterprise/overview'],
    ['overview for anyone', '/enterprise/overview', none, null],
  ])('guard: %s', (_n, path, rights, to) => {
    expect(guardOf(path, rights)?.to ?? null).toBe(to)
  })

  it('navigation grows with the rights; ranks take the statistics count first', () => {
    expect(navEntries(none, null, null).map((e) => e.key)).toEqual(['overview'])
    const all: Rights = { members: true, departmentsView: true, departmentsManage: true, settingsView: true, invite: true }
    const nav = navEntries(all, { memberCount: 3, departmentCount: 0, rankCount: 1 }, { rankCount: 2 })
    expect(nav.map((e) => [e.key, e.badge])).toEqual([
      ['overview', undefined],
      ['members', 3],
      ['departments', undefined],
      ['ranks', 2],
      ['settings', undefined],
    ])
  })

  it.each([
    ['86 139-1234-5678', 'empty', '86 13912345678'],
    ['+1 555 0100', 'empty', '1 5550100'],
    ['13912345678', 'empty', '86 13912345678'],
    ['12345', 'empty', ''],
    ['12345', 'keep', '12345'],
  ] as const)('phone %s (%s) → %s', (value, otherwise, expected) => {
    expect(normalisePhone(value, otherwise)).toBe(expected)
  })

  it.each([
    [1000, 0, ''],
    [1001, 0, 'enterprise.settings.maxMembersRange'],
    [12.5, 0, 'enterprise.settings.maxMembersRange'],
    ['', 0, 'enterprise.settings.maxMembersRange'],
    [5, 6, 'enterprise.settings.maxMembersLessThanCurrent'],
    [6, 6, ''],
  ])('maxMembers %s with %s members', (value, count, expected) => {
    expect(maxMembersProblem(value, count)).toBe(expected)
  })

  it('shows phones, websites and e-mails safely', () => {
    expect(displayPhone('86 13912345678')).toBe('+86 13912345678')
    expect(displayPhone('+86 139')).toBe('+86 139')
    expect(displayPhone('010-1234')).toBe('010-1234')
    expect(isHttpUrl('https://acme.test')).toBe(true)
    expect(isHttpUrl('javascript:alert(1)')).toBe(false)
    expect(isHttpUrl('acme.test')).toBe(false)
    expect(maskEmail('bob@x.test')).toBe('bob@x.test')
    expect(maskEmail('alice@x.test')).toBe('al***@x.test')
  })
})
