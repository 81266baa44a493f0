import { describe, expect, it } from 'vitest'
import { validateNickname, type User } from '@/account'
import { displayNameOf, locationDisplayName, locationPayload, nicknameCounter, normalizePhoneEntry, positionLine } from './profileView'

const user = (over: Partial<User> & Record<string, unknown> = {}) => ({ id: 'u', username: 'alice', nickname: '', profile: {}, ...over }) as unknown as User

describe('field editor rules', () => {
  it.each([
    ['一二三四五六七八九十', '20/20', ''],
    ['一二三四五六七八九十百', '22/20', 'max'],
    ['a', '1/20', 'min'],
    ['ab', '2/20', ''],
  ])('nickname %s measures %s', (name, counter, problem) => {
    expect(nicknameCounter(name)).toBe(counter)
    const text = validateNickname(name, (key) => key)
    expect(problem ? text.endsWith(problem === 'max' ? 'nicknameMax' : 'nicknameMin') : text).toBe(problem ? true : '')
  })

  it.each([
    ['86  13800000000', '86 13800000000'],
    [' 1 2025550123 ', '1 2025550123'],
    ['8613800000000', null],
    ['+86 138', null],
  ])('phone %j is stored as %j', (entry, want) => {
    expect(normalizePhoneEntry(entry)).toBe(want)
  })

  it('sends a typed place name by the table, else as text, and nothing as empty', () => {
    expect(locationPayload('日本')).toEqual({ country: 'JP', countryName: '日本' })
    expect(locationPayload('Atlantis')).toEqual({ country: '', countryName: 'Atlantis' })
    expect(locationPayload(null)).toEqual({ country: '', countryName: '' })
  })
})

describe('profile card', () => {
  it('prefers the profile nickname, then nickname, then username', () => {
    expect(displayNameOf(user({ nickname: 'Al', profile: { nickname: 'Ally' } as never }))).toBe('Ally')
    expect(displayNameOf(user({ nickname: 'Al' }))).toBe('Al')
    expect(displayNameOf(user())).toBe('alice')
  })

  it('names a location by code first, then by name, in the interface language', () => {
    expect(locationDisplayName({ country: 'JP', countryName: 'whatever' }, 'en-US')).toBe('Japan')
    expect(locationDisplayName('jp', 'zh-CN')).toBe('日本')
    expect(locationDisplayName('Japan', 'zh-CN')).toBe('日本')
    expect(locationDisplayName('Middle Earth', 'zh-CN')).toBe('Middle Earth')
  })

  it('shows the admin label in place of the position', () => {
    expect(positionLine(user({ role: 'admin', profile: { position: 'Dev', department: 'R&D' } as never }), '管理员')).toBe('管理员 · R&D')
    expect(positionLine(user({ profile: { department: 'R&D' } as never }), '管理员')).toBe('R&D')
  })
})

describe('privacy page reading', async () => {
  const { storedMomentsRange, shownMomentsRange, privacyPatch } = await import('./privacyRules')
  it.each([
    [{ momentsTimeLimit: '3days' }, undefined, 'three-days', 'three-days'],
    [{ momentsTimeLimit: '3days' }, { timeRange: 'three-months' }, 'three-months', 'all'],
    [{ momentsTimeLimit: 'weird' }, undefined, 'all', 'all'],
    [{}, { timeRange: 'one-year' }, 'one-year', 'one-year'],
  ])('%j with moments %j is stored %s and shown %s', (privacy, moments, stored, shown) => {
    const s = storedMomentsRange(privacy, moments)
    expect([s, shownMomentsRange(s)]).toEqual([stored, shown])
  })

  it('sends the whole moments section with only the range changed', () => {
    const patch = privacyPatch({ showEmail: true, whoCanAddMe: 'nobody', extra: 1 }, { visibility: 'partial', showToUserIds: ['u1'], timeRange: 'x' }, 'half-year')
    expect(patch.moments).toEqual({ visibility: 'partial', showToUserIds: ['u1'], timeRange: 'half-year' })
    expect(patch.privacy).toMatchObject({ showEmail: true, whoCanAddMe: 'nobody' })
    expect(patch.privacy).not.toHaveProperty('extra')
  })
})
