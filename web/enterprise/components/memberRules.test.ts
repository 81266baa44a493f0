import { describe, expect, it } from 'vitest'
import { memberActions, memberBody, resignBody } from './memberRules'

const all = { update: true, delete: true, create: true, owner: false }
const ent = { id: 'e1', createdBy: 'boss' }

describe('member rules', () => {
  it.each([
    ['an active employee, as admin', { userId: 'u1', status: 'active', role: 'employee' }, 'me', all, { edit: true, remove: true, decide: false, cancelInvite: false }],
    ['the owner, as admin', { userId: 'boss', status: 'active', role: 'owner' }, 'me', all, { edit: false, remove: false, decide: false, cancelInvite: false }],
    ['the owner, as the owner', { userId: 'boss', status: 'active', role: 'owner' }, 'boss', { ...all, owner: true }, { edit: true, remove: false, decide: false, cancelInvite: false }],
    ['me', { userId: 'me', status: 'active', role: 'admin' }, 'me', all, { edit: true, remove: false, decide: false, cancelInvite: false }],
    ['an applicant without employee.create', { userId: 'u2', status: 'applying' }, 'me', { ...all, create: false }, { edit: false, remove: false, decide: false, cancelInvite: false }],
    ['an invitee', { userId: 'u3', status: 'pending' }, 'me', all, { edit: false, remove: false, decide: false, cancelInvite: true }],
  ])('%s', (_n, m, me, rights, expected) => {
    expect(memberActions(m, ent, me, rights)).toEqual(expected)
  })

  it('the owner editing themselves sends no role; empty fields are left out', () => {
    const f = { displayName: '  Boss ', employeeNumber: '', departmentId: null, rankId: 'r1', role: 'admin' }
    expect(memberBody(f, true)).toEqual({ displayName: 'Boss', rankId: 'r1' })
    expect(memberBody(f, false)).toEqual({ displayName: 'Boss', rankId: 'r1', role: 'admin' })
  })

  it.each([
    ['personal', '2026-03-04', '', { reason: 'personal' }],
    ['other', '2026-03-04', '  moved abroad ', { reason: 'moved abroad' }],
    ['', '2026-03-04', '', 'reason'],
    ['layoff', '', '', 'date'],
    ['layoff', '2026-13-45', '', 'date'],
  ])('resign %s %s %s', (reason, date, description, expected) => {
    const got = resignBody(reason, date, description)
    if (typeof expected === 'string') expect(got).toBe(expected)
    else {
      expect(got).toMatchObject(expected)
      expect(new Date((got as { resignDate: string }).resignDate).getHours()).toBe(0)
    }
  })
})
