import { describe, expect, it } from 'vitest'
import { canViewGroupMemberProfile, parseProfileFlag } from './groupMemberProfile'

describe('parseProfileFlag', () => {
  it.each([
    [true, true], ['true', true], [1, true], ['1', true],
    [false, false], ['false', false], [0, false], ['0', false],
    [undefined, true], [null, true], ['no', true], [2, true], ['', true],
  ])('%j → %j', (input, out) => expect(parseProfileFlag(input)).toBe(out))
})

describe('canViewGroupMemberProfile', () => {
  it.each([
    // public switch on: everyone
    [{ allowViewGroupMemberProfile: true, myGroupRole: 'member' }, true],
    [{ myGroupRole: 'member' }, true],
    // public switch off, staff exception absent (default on): owners and admins only
    [{ allowViewGroupMemberProfile: '0', myGroupRole: 'owner' }, true],
    [{ allowViewGroupMemberProfile: '0', myGroupRole: 'admin' }, true],
    [{ allowViewGroupMemberProfile: '0', myGroupRole: 'member' }, false],
    [{ allowViewGroupMemberProfile: '0', myGroupRole: null }, false],
    // staff exception off: nobody
    [{ allowViewGroupMemberProfile: false, allowGroupStaffViewMemberProfile: 'false', myGroupRole: 'owner' }, false],
    [{ allowViewGroupMemberProfile: 0, allowGroupStaffViewMemberProfile: 1, myGroupRole: 'admin' }, true],
  ])('%j → %j', (rule, out) => expect(canViewGroupMemberProfile(rule)).toBe(out))
})
