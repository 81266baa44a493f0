import { describe, expect, it } from 'vitest'
import { activeBanners, entryBadge, linkDestination, listOfReply, pickHotMoments, visibleEntries } from './discover'

const now = new Date(2026, 11, 17, 15, 0) // a Thursday
const at = (daysAgo: number) => new Date(now.getTime() - daysAgo * 86_400_000).toISOString()
const m = (id: string, extra: Record<string, unknown> = {}) => ({ id, visibility: 'public', likeCount: 0, timestamp: at(0), ...extra })

describe('pickHotMoments', () => {
  it('four pinned moments show the first three under the pinned label', () => {
    const r = pickHotMoments([1, 2, 3, 4].map((i) => m(`p${i}`, { isPinned: true })), now)
    expect(r.moments.map((x) => x.id)).toEqual(['p1', 'p2', 'p3'])
    expect(r.label).toBe('discover.hotPinned')
  })

  it('one pinned and five of today give the pinned one and the two most liked of today', () => {
    const list = [m('pin', { isPinned: true }), m('a', { likeCount: 1 }), m('b', { likeCount: 9 }), m('c', { likeCount: 4 }), m('d', { likeCount: 9 }), m('e')]
    const r = pickHotMoments(list, now)
    expect(r.moments.map((x) => x.id)).toEqual(['pin', 'b', 'd'])
    expect(r.label).toBe('discover.hotPinned')
  })

  it('without today or this week the places go to the most liked older moments', () => {
    const r = pickHotMoments([m('old1', { timestamp: at(30), likeCount: 2 }), m('old2', { timestamp: at(40), likeCount: 5 })], now)
    expect(r).toMatchObject({ label: 'discover.hotHistory' })
    expect(r.moments.map((x) => x.id)).toEqual(['old2', 'old1'])
  })

  it('this week when today has nothing; a friends-only moment never shows however liked', () => {
    const r = pickHotMoments([m('wk', { timestamp: at(2), likeCount: 1 }), m('f', { visibility: 'friends', likeCount: 99 }), m('old', { timestamp: at(20), likeCount: 50 })], now)
    expect(r.moments.map((x) => x.id)).toEqual(['wk'])
    expect(r.label).toBe('discover.hotWeek')
  })

  it('no public moment shows nothing', () => {
    expect(pickHotMoments([m('f', { visibility: 'friends' })], now)).toEqual({ moments: [], label: 'discover.noData' })
  })
})

describe('entries and banners', () => {
  const entries = [
    { id: 'r', label: 'Recharge', path: '/wallet/recharge', order: 3 },
    { id: 'w', label: 'Wallet', path: '/wallet', order: 2 },
    { _id: 'x', label: 'Gone', path: '/x', active: false },
    { label: 'Moments', path: '/moments', order: 1 },
    { id: 'ap', label: 'Approvals', path: '/approvals/pending', order: 4 },
    { id: 'new', label: 'New approval', path: '/approvals/new', order: 5, badge: 2 },
  ]

  it('hides the recharge entry when only the wallet is enabled, and every wallet entry without it', () => {
    expect(visibleEntries(entries, { walletEnabled: true, pointsRechargeEnabled: false }).map((e) => e.path)).toEqual(['/moments', '/wallet', '/approvals/pending', '/approvals/new'])
    expect(visibleEntries(entries, { walletEnabled: false, pointsRechargeEnabled: false }).map((e) => e.label)).toEqual(['Moments', 'Approvals', 'New approval'])
    expect(visibleEntries(entries, { walletEnabled: false, pointsRechargeEnabled: false })[0]!.id).toBe('entry-0')
  })

  it('badges: 150 unread likes and comments show 99+; approvals waiting; others their own', () => {
    const list = visibleEntries(entries, { walletEnabled: true, pointsRechargeEnabled: true })
    const summary = { moments: { unreadLikesAndComments: 150 }, approvals: { pendingApprovalsForMe: 3 } }
    expect(list.map((e) => entryBadge(e, summary))).toEqual(['99+', '', '', '3', '2'])
    expect(entryBadge(list[0]!, { moments: { unreadLikesAndComments: 0 } })).toBe('')
  })

  it('keeps active banners in order and reads lists leniently', () => {
    expect(activeBanners([{ id: 'b', order: 2 }, { id: 'a', order: 1 }, { id: 'c', active: false }]).map((b) => b.id)).toEqual(['a', 'b'])
    expect(listOfReply({ success: true, data: [1] })).toEqual([1])
    expect(listOfReply({ data: { success: true, data: [2] } })).toEqual([2])
    expect(listOfReply([3])).toEqual([3])
  })

  it('an https link opens the in-app browser; a path opens the route', () => {
    expect(linkDestination(' https://e.org/x ', '/discover')).toEqual({ path: '/browser', query: { url: 'https://e.org/x', returnTo: '/discover' } })
    expect(linkDestination('/groups', '/discover')).toEqual({ path: '/groups' })
    expect(linkDestination('  ', '/discover')).toBeNull()
  })
})
