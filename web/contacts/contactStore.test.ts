import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { effectScope, nextTick } from 'vue'

const api = vi.hoisted(() => ({
  getContacts: vi.fn(),
  getFriendRequests: vi.fn(),
  handleFriendRequest: vi.fn(),
  getBlockedUsers: vi.fn(),
  searchUsers: vi.fn(),
  addFriend: vi.fn(),
  blockUser: vi.fn(),
  unblockUser: vi.fn(),
  deleteFriend: vi.fn(),
  updateFriendRemark: vi.fn(),
}))
vi.mock('./api', () => ({ contactAPI: api }))

import './setup'
import { runPhaseNow } from '@/core/lifecycle'
import { useUnreadBadgeCounts } from '@/badges'
import { isBlacklistedUser, registerBlacklistReader } from '@/realtime'
import { registerCurrentUser } from '@/core/currentUser'
import { accountKey, BLACKLIST_KEY, HIDDEN_KEY, useContactStore } from './contactStore'
import { useBlacklist } from './useBlacklist'
import './pinyinLoaded'

type Rec = Record<string, unknown>
const page = (items: Rec[], pagination?: Rec) => ({ success: true, data: { items, ...(pagination ? { pagination } : {}) } })
const req = (id: string, userId: string, extra: Rec = {}) => ({ id, friendshipId: `f-${id}`, userId, ...extra })

const ACCOUNT = 'acc-a'

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  registerCurrentUser(() => ({ id: ACCOUNT }))
  vi.clearAllMocks()
  vi.useRealTimers()
  api.handleFriendRequest.mockResolvedValue({ success: true })
})
afterEach(() => {
  registerBlacklistReader(null)
  registerCurrentUser(null)
})

function blockLocally(...ids: string[]) {
  localStorage.setItem(accountKey(BLACKLIST_KEY, ACCOUNT), JSON.stringify(ids.map((userId) => ({ userId }))))
}

describe('received friend requests', () => {
  it('walks every page, fills the defaults, drops blocked requesters and refuses their pending requests on the service', async () => {
    blockLocally('u-blocked')
    api.getFriendRequests
      .mockResolvedValueOnce(page([req('1', 'u1', { nickname: 'Ann' }), req('2', 'u-blocked')], { page: 1, pages: 3 }))
      .mockResolvedValueOnce(page([req('3', 'u3', { status: 'accepted' })], { page: 2, pages: 3 }))
      .mockResolvedValueOnce(page([{ id: '4', userId: 'u4', direction: 'sent' }], { page: 3, pages: 3 }))
    // A refusal that fails is ignored: the fetch still resolves.
    api.handleFriendRequest.mockRejectedValueOnce(new Error('down'))
    const s = useContactStore()

    const list = await s.fetchFriendRequests('received')

    expect(api.getFriendRequests.mock.calls.map((c) => c[0])).toEqual([1, 2, 3].map((p) => ({ type: 'received', page: p, limit: 20 })))
    expect(list.map((r) => r.id)).toEqual(['1', '3'])
    expect(list[0]).toMatchObject({ friendshipId: 'f-1', nickname: 'Ann', username: '', status: 'pending', direction: 'received' })
    expect(Date.parse(list[0].createdAt)).not.toBeNaN()
    expect(api.handleFriendRequest).toHaveBeenCalledTimes(1)
    expect(api.handleFriendRequest).toHaveBeenCalledWith('f-2', 'reject')
    // Only pending received requests count.
    expect(s.receivedPendingRequestsCount).toBe(1)
  })

  it('stops at a refused page, and a refused first page keeps what was stored and asks again next time', async () => {
    const s = useContactStore()
    api.getFriendRequests.mockResolvedValueOnce(page([req('1', 'u1')], { page: 1, pages: 2 })).mockResolvedValueOnce({ success: false })
    expect((await s.fetchFriendRequests('received')).map((r) => r.id)).toEqual(['1'])

    vi.useFakeTimers()
    vi.setSystemTime(Date.now() + 5000)
    api.getFriendRequests.mockResolvedValueOnce({ success: false, message: 'no' })
    expect((await s.fetchFriendRequests('received')).map((r) => r.id)).toEqual(['1'])
    // No time was recorded for the refusal: a call right after asks the service again.
    api.getFriendRequests.mockResolvedValueOnce(page([]))
    expect(await s.fetchFriendRequests('received')).toEqual([])
    expect(s.pendingRequests).toEqual([])
    expect(s.receivedPendingRequestsCount).toBe(0)
  })

  it('shares a fetch in flight, reuses a result younger than 2 s, and asks again after', async () => {
    vi.useFakeTimers()
    const s = useContactStore()
    let release!: (v: unknown) => void
    api.getFriendRequests.mockReturnValueOnce(new Promise((r) => (release = r)))
    const a = s.fetchFriendRequests('received')
    const b = s.fetchFriendRequests('received')
    release(page([req('1', 'u1')]))
    expect(await a).toBe(await b)
    expect(api.getFriendRequests).toHaveBeenCalledTimes(1)

    vi.advanceTimersByTime(1999)
    await s.fetchFriendRequests('received')
    expect(api.getFriendRequests).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(1)
    api.getFriendRequests.mockResolvedValueOnce(page([]))
    await s.fetchFriendRequests('received')
    expect(api.getFriendRequests).toHaveBeenCalledTimes(2)
  })

  it('rethrows a thrown error and lets the next call try again', async () => {
    const s = useContactStore()
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    api.getFriendRequests.mockRejectedValueOnce(new Error('offline'))
    await expect(s.fetchFriendRequests('received')).rejects.toThrow('offline')
    expect(warn).toHaveBeenCalled()
    api.getFriendRequests.mockResolvedValueOnce(page([req('1', 'u1')]))
    expect(await s.fetchFriendRequests('received')).toHaveLength(1)
    warn.mockRestore()
  })

  it('shows the badge again only when more requests arrive after they were viewed', async () => {
    vi.useFakeTimers()
    const s = useContactStore()
    api.getFriendRequests.mockResolvedValueOnce(page([req('1', 'u1')]))
    await s.fetchFriendRequests('received')
    s.markReceivedRequestsAsViewed()
    expect(s.receivedPendingRequestsCount).toBe(0)

    vi.advanceTimersByTime(2000)
    api.getFriendRequests.mockResolvedValueOnce(page([req('1', 'u1')]))
    await s.fetchFriendRequests('received')
    expect(s.receivedPendingRequestsCount).toBe(0)

    vi.advanceTimersByTime(2000)
    api.getFriendRequests.mockResolvedValueOnce(page([req('1', 'u1'), req('2', 'u2')]))
    await s.fetchFriendRequests('received')
    expect(s.receivedPendingRequestsCount).toBe(2)
  })

  it('counts rejected sent requests until viewed, and shows them again when one more is rejected', async () => {
    vi.useFakeTimers()
    const s = useContactStore()
    api.getFriendRequests.mockResolvedValueOnce(page([req('9', 'u9', { status: 'rejected' }), req('8', 'u8')]))
    const sent = await s.fetchFriendRequests('sent')
    expect(sent.map((r) => r.direction)).toEqual(['sent', 'sent'])
    expect(s.pendingRequestsCount).toBe(1)
    s.markRejectionsAsViewed()
    expect(s.pendingRequestsCount).toBe(0)
    vi.advanceTimersByTime(2000)
    api.getFriendRequests.mockResolvedValueOnce(page([req('9', 'u9', { status: 'rejected' }), req('8', 'u8', { status: 'rejected' })]))
    await s.fetchFriendRequests('sent')
    expect(s.pendingRequestsCount).toBe(2)
  })

  it('does not store a reply that lands after the account was reset', async () => {
    const s = useContactStore()
    let release!: (v: unknown) => void
    api.getFriendRequests.mockReturnValueOnce(new Promise((r) => (release = r)))
    const pending = s.fetchFriendRequests('received')
    s.reset()
    release(page([req('1', 'u1')]))
    await pending
    expect(s.pendingRequests).toEqual([])
  })
})

describe('blacklist', () => {
  it.each([
    ['a stored list', JSON.stringify([{ userId: 'u1' }, { id: 'u2' }]), ['u1', 'u2']],
    ['nothing stored', null, []],
    ['an unreadable value', '{not json', []],
    ['a value that is not a list', '{"userId":"u1"}', []],
  ])('is read from local storage when the store is created: %s', (_n, stored, ids) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    if (stored !== null) localStorage.setItem(accountKey(BLACKLIST_KEY, ACCOUNT), stored)
    expect([...useBlacklist().blacklistedUserIdSet.value]).toEqual(ids)
    warn.mockRestore()
  })

  it('fetches from the service, maps each entry and writes it back to local storage', async () => {
    api.getBlockedUsers.mockResolvedValueOnce({
      success: true,
      data: [
        { userId: 'u1', username: 'ann', blockedTime: '2026-01-01T00:00:00Z', blockedAt: 'ignored' },
        { id: 'u2', blockedAt: '2026-02-02T00:00:00Z' },
      ],
    })
    const s = useContactStore()
    await s.fetchBlacklist()
    expect(s.blacklist).toEqual([
      { id: 'u1', userId: 'u1', username: 'ann', nickname: '', avatar: '', email: '', addedAt: '2026-01-01T00:00:00Z', relationship: 'friend' },
      { id: 'u2', userId: 'u2', username: '', nickname: '', avatar: '', email: '', addedAt: '2026-02-02T00:00:00Z', relationship: 'friend' },
    ])
    expect(JSON.parse(localStorage.getItem(accountKey(BLACKLIST_KEY, ACCOUNT)) ?? '[]').map((e: Rec) => e.userId)).toEqual(['u1', 'u2'])
  })

  it('answers for ids as text, never for an empty id, and every reader sees a change at once', async () => {
    blockLocally('42')
    const { isBlacklisted, blacklistedUserIdSet } = useBlacklist()
    expect([42, ' 42 ', '', null, undefined, '7'].map((id) => isBlacklisted(id))).toEqual([true, true, false, false, false, false])
    api.getBlockedUsers.mockResolvedValueOnce({ success: true, data: { items: [{ userId: '7' }] } })
    await useContactStore().fetchBlacklist()
    expect(isBlacklisted('7')).toBe(true)
    expect(isBlacklisted('42')).toBe(false)
    expect([...blacklistedUserIdSet.value]).toEqual(['7'])
  })

  it("belongs to one account: B's session never reads, rejects by or overwrites A's list", async () => {
    blockLocally('u1')
    localStorage.setItem(BLACKLIST_KEY, JSON.stringify([{ userId: 'legacy' }]))
    api.getContacts.mockResolvedValueOnce({ success: true, data: { friends: [{ userId: 'f1' }], colleagues: [{ userId: 'c1' }] } })
    const s = useContactStore()
    // The list of unknown owner is dropped; A's own is in force at once.
    expect(localStorage.getItem(BLACKLIST_KEY)).toBeNull()
    expect(s.isBlacklisted('u1')).toBe(true)
    await s.fetchContacts()

    runPhaseNow('accountChanged', undefined)
    expect(s.friends).toEqual([])
    expect(s.colleagues).toEqual([])
    expect(s.isBlacklisted('u1')).toBe(false)

    // B signs in: B's received request from u1 is B's own business, not refused by A's list.
    api.getBlockedUsers.mockResolvedValueOnce({ success: true, data: [{ userId: 'u9' }] })
    runPhaseNow('userLoaded', { user: { id: 'acc-b' } as never })
    await vi.waitFor(() => expect(s.isBlacklisted('u9')).toBe(true))
    api.getFriendRequests.mockResolvedValueOnce(page([req('1', 'u1')]))
    expect((await s.fetchFriendRequests('received')).map((r) => r.userId)).toEqual(['u1'])
    expect(api.handleFriendRequest).not.toHaveBeenCalled()
    expect(JSON.parse(localStorage.getItem(accountKey(BLACKLIST_KEY, ACCOUNT)) ?? '[]').map((e: Rec) => e.userId)).toEqual(['u1'])

    // Back to A: A's list again.
    runPhaseNow('accountChanged', undefined)
    api.getBlockedUsers.mockReturnValueOnce(new Promise(() => undefined))
    runPhaseNow('userLoaded', { user: { id: ACCOUNT } as never })
    expect(s.isBlacklisted('u1')).toBe(true)
    expect(s.isBlacklisted('u9')).toBe(false)
  })

  it('hides an unblocked former friend until a request is sent, unless restored', async () => {
    blockLocally('u1', 'u2')
    api.unblockUser.mockResolvedValue({ success: true })
    api.getContacts.mockResolvedValue({ success: true, data: { friends: [{ userId: 'u1', nickname: 'A' }, { userId: 'u2', nickname: 'B' }], colleagues: [] } })
    api.addFriend.mockResolvedValue({ success: true, data: { status: 'pending' } })
    const s = useContactStore()
    await s.fetchContacts()
    expect(s.allContacts).toEqual([])

    await s.removeFromBlacklist('u1')
    await s.removeFromBlacklist('u2', { autoRestore: true })
    await s.fetchContacts()
    expect(s.allContacts.map((c) => c.userId)).toEqual(['u2'])
    expect(JSON.parse(localStorage.getItem(accountKey(HIDDEN_KEY, ACCOUNT)) ?? '[]')).toEqual(['u1'])

    await s.addFriend({ friendId: 'u1', source: 'search' })
    expect(s.allContacts.map((c) => c.userId)).toEqual(['u1', 'u2'])
  })

  it('refuses to ask a blacklisted user without a call and passes on the service text of a refusal', async () => {
    blockLocally('u1')
    const s = useContactStore()
    await expect(s.addFriend({ friendId: 'u1' })).rejects.toThrow('对方在黑名单中，无法发送好友申请')
    expect(api.addFriend).not.toHaveBeenCalled()
    api.addFriend.mockResolvedValueOnce({ success: false, message: '用户不存在' })
    await expect(s.addFriend({ friendId: 'u2' })).rejects.toThrow('用户不存在')
    api.addFriend.mockRejectedValueOnce(new Error(''))
    await expect(s.addFriend({ friendId: 'u2' })).rejects.toThrow('发送请求失败，请重试')
    api.addFriend.mockResolvedValueOnce({ success: true })
    await expect(s.addFriend({ friendId: 'u2' })).resolves.toEqual({ status: 'pending' })
    expect(api.addFriend.mock.calls.at(-1)?.[1]).toEqual({ silentErrorMessage: true })
  })
})

describe('set-up', () => {
  const scope = effectScope()
  afterEach(() => scope.stop())

  it('answers the realtime client from the blacklist and counts received requests on the badges', async () => {
    blockLocally('u-blocked')
    runPhaseNow('rootSetup', undefined)
    expect(isBlacklistedUser('u-blocked')).toBe(true)
    expect(isBlacklistedUser('u-other')).toBe(false)

    const counts = scope.run(() => useUnreadBadgeCounts())!
    const before = counts.totalUnreadCount.value
    api.getFriendRequests.mockResolvedValueOnce(page([req('1', 'u1'), req('2', 'u2')]))
    await useContactStore().fetchFriendRequests('received')
    await nextTick()
    expect(counts.totalUnreadCount.value - before).toBe(2)
  })
})

describe('contact list', () => {
  it('lists a colleague who is a friend once, as the friend, and names by the right rule', async () => {
    api.getContacts.mockResolvedValueOnce({
      success: true,
      data: {
        friends: [{ userId: 'u1', nickname: 'Zed', remark: '', enterpriseDisplayName: 'Boss' }],
        colleagues: [
          { userId: 'u1', nickname: 'Zed', enterpriseDisplayName: 'Boss' },
          { userId: 'u2', nickname: 'nick', enterpriseDisplayName: '王经理' },
        ],
      },
    })
    const s = useContactStore()
    await s.fetchContacts()
    expect(s.allContacts.map((c) => [c.userId, c.relationship])).toEqual([
      ['u1', 'friend'],
      ['u2', 'colleague'],
    ])
    expect(s.letters).toEqual(['W', 'Z'])
    expect(s.getContactById(' U2 ')?.userId).toBe('u2')
    expect(s.searchContacts('王').map((c) => c.userId)).toEqual(['u2'])
    expect(s.searchContacts('boss')).toEqual([]) // a friend is named by remark, nickname, user name
  })

  it('takes profile updates into friends and colleagues, and remarks in place', async () => {
    api.getContacts.mockResolvedValueOnce({ success: true, data: { friends: [{ userId: 'u1', nickname: 'A' }], colleagues: [{ userId: 'u1', nickname: 'A' }] } })
    api.updateFriendRemark.mockResolvedValueOnce({ success: true })
    const s = useContactStore()
    await s.fetchContacts()
    s.updateContactProfile('u1', { nickname: 'Ann', avatar: '/a.png', email: 'not copied' })
    expect(s.friends[0]).toMatchObject({ nickname: 'Ann', avatar: '/a.png' })
    expect(s.colleagues[0]).toMatchObject({ nickname: 'Ann' })
    expect(s.friends[0].email).toBeUndefined()
    expect(await s.updateFriendRemark('u1', 'Boss')).toBe(true)
    expect(s.friends[0].remark).toBe('Boss')
    expect(api.updateFriendRemark).toHaveBeenCalledWith('u1', 'Boss')
  })
})

describe('announced requests', () => {
  it('a forced fetch skips the reuse window and follows a fetch already running', async () => {
    let release!: () => void
    api.getFriendRequests
      .mockImplementationOnce(() => new Promise((r) => (release = () => r(page([])))))
      .mockResolvedValueOnce(page([req('1', 'u1')]))
      .mockResolvedValueOnce(page([req('1', 'u1'), req('2', 'u2')]))
    const s = useContactStore()
    const first = s.fetchFriendRequests('received')
    const forced = s.fetchFriendRequests('received', { force: true })
    release()
    expect(await first).toEqual([])
    expect((await forced).map((r) => r.id)).toEqual(['1'])
    // Within the reuse window a plain call reuses; a forced one asks again.
    expect((await s.fetchFriendRequests('received')).map((r) => r.id)).toEqual(['1'])
    expect((await s.fetchFriendRequests('received', { force: true })).map((r) => r.id)).toEqual(['1', '2'])
    expect(api.getFriendRequests).toHaveBeenCalledTimes(3)
  })
})
