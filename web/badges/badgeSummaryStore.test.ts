import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'

vi.mock('./api', () => ({ badgeSummaryAPI: { getSummary: vi.fn(), getLinkedSummaries: vi.fn(), getSummaryBatch: vi.fn() } }))
import { badgeSummaryAPI } from './api'
import { badgePatchFromPush, normalizeBadgeSummary, totalUnreadOf } from './badgeSummary'
import { onBadgeSummaryFetched, useBadgeSummaryStore } from './badgeSummaryStore'

const getSummary = vi.mocked(badgeSummaryAPI.getSummary)
const reply = (data: unknown) => ({ code: 0, data })

beforeEach(() => {
  vi.useFakeTimers()
  setActivePinia(createPinia())
  getSummary.mockReset().mockResolvedValue(reply({ conversations: { totalUnread: 4, totalUnreadUnmuted: 3 } }))
  useBadgeSummaryStore().reset()
})
afterEach(() => vi.useRealTimers())

describe('fetchSummary spacing', () => {
  it('sends one request for two forced fetches 2 s apart, and a forced one again after 4 s', async () => {
    const store = useBadgeSummaryStore()
    await store.fetchSummary({ force: true })
    vi.advanceTimersByTime(2_000)
    await store.fetchSummary({ force: true })
    expect(getSummary).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(2_000)
    await store.fetchSummary({ force: true })
    expect(getSummary).toHaveBeenCalledTimes(2)
  })

  it('waits 30 s between unforced fetches, and at least 4 s with a minimum of 0', async () => {
    const store = useBadgeSummaryStore()
    await store.fetchSummary()
    vi.advanceTimersByTime(20_000)
    await store.fetchSummary()
    expect(getSummary).toHaveBeenCalledTimes(1)
    await store.fetchSummary({ minIntervalMs: 0 })
    expect(getSummary).toHaveBeenCalledTimes(2)
    vi.advanceTimersByTime(3_999)
    await store.fetchSummary({ minIntervalMs: 0 })
    await store.fetchSummary({ minIntervalMs: Number.NaN })
    expect(getSummary).toHaveBeenCalledTimes(2)
    vi.advanceTimersByTime(26_001)
    await store.fetchSummary({ minIntervalMs: Number.NaN })
    expect(getSummary).toHaveBeenCalledTimes(3)
  })

  it('gives callers during a fetch the same fetch', async () => {
    const store = useBadgeSummaryStore()
    await Promise.all([store.fetchSummary({ force: true }), store.fetchSummary({ force: true }), store.fetchSummary()])
    expect(getSummary).toHaveBeenCalledTimes(1)
    expect(store.summary.conversations).toEqual({ totalUnread: 4, totalUnreadUnmuted: 3 })
  })
})

describe('fetchSummary results', () => {
  it('keeps counts patched during the fetch over its older reply', async () => {
    let answer!: (v: unknown) => void
    getSummary.mockReturnValue(new Promise((r) => (answer = r)))
    const store = useBadgeSummaryStore()
    store.patch({ approvals: { unreadApprovalNotifications: 9 } })
    const running = store.fetchSummary({ force: true })
    store.patch({ approvals: { unreadApprovalNotifications: 1 } })
    answer(reply({ approvals: { unreadApprovalNotifications: 7 }, moments: { unreadLikesAndComments: 2 } }))
    await running
    expect(store.summary.approvals.unreadApprovalNotifications).toBe(1)
    expect(store.summary.moments.unreadLikesAndComments).toBe(2)
  })

  it('keeps the old summary on errors and on replies without data', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const store = useBadgeSummaryStore()
    await store.fetchSummary({ force: true })
    const before = store.summary
    getSummary.mockRejectedValueOnce(new Error('服务器内部错误'))
    vi.advanceTimersByTime(5_000)
    await store.fetchSummary({ force: true })
    getSummary.mockResolvedValueOnce(reply(null))
    await store.fetchSummary({ force: true })
    expect(store.summary).toBe(before)
    expect(store.loading).toBe(false)
  })

  it('drops the reply of a fetch that was running when the store was reset', async () => {
    let answer!: (v: unknown) => void
    getSummary.mockReturnValue(new Promise((r) => (answer = r)))
    const store = useBadgeSummaryStore()
    const running = store.fetchSummary({ force: true })
    store.reset()
    answer(reply({ conversations: { totalUnread: 8, totalUnreadUnmuted: 8 } }))
    await running
    expect(store.summary.conversations.totalUnread).toBe(0)
    expect(store.lastFetchedAt).toBe(0)
  })

  it('lets the message store push its totals after each stored fetch', async () => {
    const store = useBadgeSummaryStore()
    const push = vi.fn(() => store.patch({ conversations: { totalUnread: 1, totalUnreadUnmuted: 1 } }))
    onBadgeSummaryFetched(push)
    await store.fetchSummary({ force: true })
    onBadgeSummaryFetched(null)
    expect(push).toHaveBeenCalledTimes(1)
    expect(store.summary.conversations.totalUnread).toBe(1)
  })
})

describe('summary records', () => {
  it('normalises counts and times', () => {
    const s = normalizeBadgeSummary({
      conversations: { totalUnread: '5', totalUnreadUnmuted: -3 },
      groups: { pendingJoinRequests: 2.7, byGroupId: { g1: '4', g2: 'x' } },
      help: { lastActiveAt: '2026-01-01T00:00:00Z', reportLastActiveAt: '2026-02-01T00:00:00Z' },
      calendar: null,
    })
    expect(s.conversations).toEqual({ totalUnread: 5, totalUnreadUnmuted: 0 })
    expect(s.groups).toMatchObject({ pendingJoinRequests: 2, byGroupId: { g1: 4, g2: 0 } })
    expect(s.help).toMatchObject({ feedbackLastActiveAt: '2026-01-01T00:00:00Z', reportLastActiveAt: '2026-02-01T00:00:00Z' })
    expect(s.calendar).toEqual({ unreadReminders: 0, lastActiveAt: null })
  })

  it('sums what needs acting on, without reactivations, approvals for me or muted chats', () => {
    const s = normalizeBadgeSummary({
      conversations: { totalUnread: 10, totalUnreadUnmuted: 3 },
      contacts: { pendingFriendRequests: 1 },
      enterprise: { pendingInvitations: 1, pendingTransfers: 1, pendingRemovals: 1, pendingQuits: 1, pendingTransferRejections: 1, pendingReactivations: 50 },
      approvals: { unreadApprovalNotifications: 1, pendingApprovalsForMe: 50 },
      groups: { pendingJoinRequests: 1, pendingRemovals: 1 },
      calendar: { unreadReminders: 1 },
      moments: { unreadLikesAndComments: 1 },
      help: { unreadFeedbackReplies: 1, unreadReportReplies: 1 },
      system: { unreadSystemNotifications: 1 },
    })
    expect(totalUnreadOf(s)).toBe(3 + 14)
  })

  it('patches sections without dropping their other fields', () => {
    const store = useBadgeSummaryStore()
    store.patch({ help: { unreadReportReplies: 2 }, system: { unreadSystemNotifications: 1 } })
    expect(store.summary.help).toMatchObject({ unreadFeedbackReplies: 0, unreadReportReplies: 2, lastActiveAt: null })
    expect(store.totalUnreadCount).toBe(3)
  })
})

describe('badge_updated pushes', () => {
  it('patch only the parts a push may change, and only with numbers', () => {
    const store = useBadgeSummaryStore()
    store.patch({ contacts: { pendingFriendRequests: 1 }, calendar: { unreadReminders: 4 } })
    const patch = badgePatchFromPush({
      badges: {
        conversations: { totalUnread: 6, totalUnreadUnmuted: 2 },
        contacts: { pendingFriendRequests: '3' },
        help: { unreadFeedbackReplies: 1, lastActiveAt: '2026-03-01T00:00:00Z' },
        calendar: { unreadReminders: 0 },
      },
    })
    store.patch(patch!)
    expect(store.summary.conversations).toEqual({ totalUnread: 6, totalUnreadUnmuted: 2 })
    expect(store.summary.contacts.pendingFriendRequests).toBe(1)
    expect(store.summary.calendar.unreadReminders).toBe(4)
    expect(store.summary.help).toMatchObject({ unreadFeedbackReplies: 1, lastActiveAt: '2026-03-01T00:00:00Z' })
  })

  it('read the badges under data, and give nothing when nothing applies', () => {
    expect(badgePatchFromPush({ data: { badges: { system: { unreadSystemNotifications: 2 } } } })).toEqual({ system: { unreadSystemNotifications: 2 } })
    expect(badgePatchFromPush({ badges: { contacts: { pendingFriendRequests: null }, moments: { unreadLikesAndComments: 3 } } })).toBeNull()
    expect(badgePatchFromPush(null)).toBeNull()
  })
})
