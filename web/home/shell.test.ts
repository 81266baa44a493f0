import { describe, expect, it } from 'vitest'
import { badgeStack, badgeText, isDesktopWidth, isKeptAlive, isNavActive, pageCacheKey } from './shell'

describe('home shell rules', () => {
  it('switches to the desktop layout at 768 px, not at 767', () => {
    expect([767, 768, 1280].map(isDesktopWidth)).toEqual([false, true, true])
  })

  it.each([
    [{ name: 'Messages', path: '/messages' }, 'u1', 'Messages-u1'],
    [{ name: 'NewFriends', path: '/new-friends' }, 7, 'NewFriends-7'],
    [{ name: 'Search', path: '/search' }, 'u1', 'Search-u1'],
    [{ path: '/nameless' }, '', '/nameless-anon'],
    [{ name: 'Messages' }, null, 'Messages-anon'],
  ])('cache key of %o for user %s', (route, uid, key) => {
    expect(pageCacheKey(route, uid as never)).toBe(key)
  })

  it('keeps the list alive except in the customer-service split, and new friends always', () => {
    expect(isKeptAlive({ name: 'Messages' })).toBe(true)
    expect(isKeptAlive({ name: 'Messages' }, true)).toBe(false)
    expect(isKeptAlive({ name: 'NewFriends' }, true)).toBe(true)
    expect(isKeptAlive({ name: 'Search' })).toBe(false)
  })

  it.each([
    ['/messages', '/messages', true],
    ['/messages/customer-service', '/messages', true],
    ['/messagesx', '/messages', false],
    ['/me', '/me', true],
    ['/members', '/me', false],
  ])('%s is active for %s: %s', (current, item, active) => {
    expect(isNavActive(current, item)).toBe(active)
  })

  it.each<[unknown, unknown, ReturnType<typeof badgeStack>]>([
    [0, 0, null],
    [-3, 0, null],
    [3, 2, { text: '5', muted: false }],
    [0, 4, { text: '4', muted: true }],
    [100, 0, { text: '99+', muted: false }],
    [99, 0, { text: '99', muted: false }],
    [2.7, 'x', { text: '2', muted: false }],
  ])('badge stack of %s unmuted and %s muted', (u, m, expected) => {
    expect(badgeStack(u, m)).toEqual(expected)
  })

  it('plain badges show nothing at 0 and 99+ above 99', () => {
    expect([0, 1, 99, 100, 'x'].map(badgeText)).toEqual(['', '1', '99', '99+', ''])
  })
})
