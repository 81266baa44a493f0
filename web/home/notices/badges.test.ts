import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'

vi.mock('@/badges/api', () => ({ badgeSummaryAPI: { getSummary: vi.fn(), getLinkedSummaries: vi.fn(), getSummaryBatch: vi.fn() } }))
vi.mock('./api', () => ({ inboxNotificationsAPI: { list: vi.fn(), markRead: vi.fn(), markAllRead: vi.fn() } }))
import { badgeSummaryAPI, defaultBadgeSummary, useBadgeSummaryStore } from '@/badges'
import { inboxNotificationsAPI } from './api'
import {
  clearInboxBadge,
  clearInboxBadgeIfUnread,
  inboxBadgeClearPatches,
  isServiceNotificationInboxType,
  markInboxNotificationRead,
  markNotificationsReadLocally,
  refreshServiceNotificationBadge,
} from './badges'
import { registerNoticeSources, resetNoticeSources } from './sources'

const getSummary = vi.mocked(badgeSummaryAPI.getSummary)
const markAllRead = vi.mocked(inboxNotificationsAPI.markAllRead)
const markRead = vi.mocked(inboxNotificationsAPI.markRead)

beforeEach(() => {
  setActivePinia(createPinia())
  // The authoritative fetch answers without a summary, so what the patch did stays visible.
  getSummary.mockReset().mockResolvedValue({ code: 200, data: null })
  useBadgeSummaryStore().reset()
  markAllRead.mockReset().mockResolvedValue({ code: 200, success: true, data: { updated: 1 } })
  markRead.mockReset().mockResolvedValue({ code: 200, success: true })
  resetNoticeSources()
})

describe('isServiceNotificationInboxType', () => {
  it.each([
    ['', false],
    ['friend.request', false],
    ['moment.like', false],
    ['article.comment', false],
    ['enterprise.quit', true],
    ['approval.turn', true],
    ['moderation.ban', true],
    ['wallet.recharge', true],
    ['group.join_request', true],
    ['group.member.removed', true],
    ['group.created', false],
    ['calendar.reminder', true],
    ['report.received', true],
    ['cs.escalation', true],
    ['system.notification', true],
  ])('%s → %s', (type, expected) => expect(isServiceNotificationInboxType(type, {})).toBe(expected))
})

describe('a pushed service notice raises its counters once and fetches the summary', () => {
  const at = '2026-03-01T10:00:00.000Z'
  it.each([
    ['feedback.reply', {}, { help: { unreadFeedbackReplies: 1, lastActiveAt: at, feedbackLastActiveAt: at } }],
    ['report.reply', {}, { help: { unreadReportReplies: 1, lastActiveAt: at, reportLastActiveAt: at } }],
    ['moderation.mute', {}, { system: { unreadSystemNotifications: 1, lastActiveAt: at } }],
    ['wallet.recharge', {}, { system: { unreadSystemNotifications: 1, lastActiveAt: at } }],
    ['cs.escalation', {}, { system: { unreadSystemNotifications: 1 } }],
    ['calendar.reminder', {}, { calendar: { unreadReminders: 1, lastActiveAt: at } }],
    ['approval.turn', { kind: 'approval_cc' }, { approvals: { unreadApprovalNotifications: 1, pendingApprovalsForMe: 0, lastActiveAt: at } }],
    ['approval.turn', { kind: 'applicant_update' }, { approvals: { unreadApprovalNotifications: 1, pendingApprovalsForMe: 0 } }],
    ['approval.turn', {}, { approvals: { unreadApprovalNotifications: 1, pendingApprovalsForMe: 1 } }],
    ['approval.update', { metadata: { kind: 'approver_turn' } }, { approvals: { unreadApprovalNotifications: 1, pendingApprovalsForMe: 1 } }],
    ['approval.update', {}, { approvals: { unreadApprovalNotifications: 1, pendingApprovalsForMe: 0 } }],
    ['enterprise.invitation', {}, { enterprise: { pendingInvitations: 1, lastActiveAt: at } }],
    ['enterprise.transfer.request', {}, { enterprise: { pendingTransfers: 1 } }],
    ['enterprise.transfer.rejected', {}, { enterprise: { pendingTransferRejections: 1 } }],
    ['enterprise.removed', {}, { enterprise: { pendingRemovals: 1 } }],
    ['enterprise.quit', {}, { enterprise: { pendingQuits: 1 } }],
    ['enterprise.reactivated', {}, { enterprise: { pendingReactivations: 1 } }],
    ['group.join_request', {}, { groups: { pendingJoinRequests: 1, pendingRemovals: 0, lastActiveAt: at } }],
    ['group.member.removed', {}, { groups: { pendingJoinRequests: 0, pendingRemovals: 1 } }],
  ])('%s %j', (type, payload, expected) => {
    const store = useBadgeSummaryStore()
    refreshServiceNotificationBadge(type, { lastEventAt: at, payload }, payload)
    expect(store.summary).toMatchObject(expected)
    const all = store.summary as unknown as Record<string, Record<string, unknown>>
    // Nothing outside the expected sections moved.
    for (const [section, fields] of Object.entries(defaultBadgeSummary())) {
      if (section in expected) continue
      expect(all[section], section).toEqual(fields)
    }
    expect(getSummary).toHaveBeenCalledTimes(1)
  })

  it('adds to the current count and uses now when the notice has no time', () => {
    vi.useFakeTimers({ now: new Date('2026-05-05T05:05:05.000Z') })
    try {
      const store = useBadgeSummaryStore()
      store.patch({ system: { unreadSystemNotifications: 4 } })
      refreshServiceNotificationBadge('moderation.ban', {}, {})
      expect(store.summary.system).toEqual({ unreadSystemNotifications: 5, lastActiveAt: '2026-05-05T05:05:05.000Z' })
    } finally {
      vi.useRealTimers()
    }
  })

  it('reloads the join applications for an enterprise join application turn', () => {
    const reloadJoinApplications = vi.fn()
    registerNoticeSources({ reloadJoinApplications })
    refreshServiceNotificationBadge('approval.turn', {}, { kind: 'enterprise.join_application', metadata: { enterpriseId: 'e1' } })
    expect(reloadJoinApplications).toHaveBeenCalledWith('e1')
    expect(useBadgeSummaryStore().summary.approvals.pendingApprovalsForMe).toBe(0)
  })
})

describe('clearing a bucket', () => {
  it('does nothing while the count is 0', async () => {
    expect(await clearInboxBadgeIfUnread(0, { markAllRead: { bucket: 'groups' }, patch: inboxBadgeClearPatches.groups() })).toBe(false)
    expect(markAllRead).not.toHaveBeenCalled()
  })

  it('marks the open items of the bucket read, then zeroes the area and fetches', async () => {
    const store = useBadgeSummaryStore()
    store.patch({ groups: { pendingJoinRequests: 3, pendingRemovals: 1, byGroupId: { g: 3 } }, system: { unreadSystemNotifications: 2 } })
    expect(await clearInboxBadgeIfUnread(4, { markAllRead: { bucket: 'groups' }, patch: inboxBadgeClearPatches.groups() })).toBe(true)
    expect(markAllRead).toHaveBeenCalledWith({ bucket: 'groups', status: 'open' })
    expect(store.summary.groups).toMatchObject({ pendingJoinRequests: 0, pendingRemovals: 0, byGroupId: {} })
    expect(store.summary.system.unreadSystemNotifications).toBe(2)
    expect(getSummary).toHaveBeenCalled()
  })

  it('keeps the counts and reports false when the service refuses', async () => {
    markAllRead.mockRejectedValueOnce(new Error('500'))
    const store = useBadgeSummaryStore()
    store.patch({ system: { unreadSystemNotifications: 2 } })
    expect(await clearInboxBadgeIfUnread(2, { markAllRead: { bucket: 'system' }, patch: inboxBadgeClearPatches.system() })).toBe(false)
    expect(store.summary.system.unreadSystemNotifications).toBe(2)
  })

  it('also marks approval notices read when asked, ignoring their failure', async () => {
    const markAllApprovalNotificationsRead = vi.fn().mockRejectedValue(new Error('x'))
    registerNoticeSources({ markAllApprovalNotificationsRead })
    await clearInboxBadge({ markAllRead: { bucket: 'approvals' }, syncApprovalNotifications: true, patch: inboxBadgeClearPatches.approvals() })
    expect(markAllApprovalNotificationsRead).toHaveBeenCalled()
  })
})

describe('marking items read', () => {
  it('marks an unread item once and leaves read or id-less ones alone', async () => {
    const item = { id: 'n 1', type: 'moderation.ban', readAt: null as string | null }
    expect(await markInboxNotificationRead(item, { refreshSummary: false })).toBe(true)
    expect(markRead).toHaveBeenCalledWith('n 1')
    expect(item.readAt).toBeTruthy()
    expect(getSummary).not.toHaveBeenCalled()
    expect(await markInboxNotificationRead(item)).toBe(false)
    expect(await markInboxNotificationRead({ id: '', type: 'x' })).toBe(false)
    expect(markRead).toHaveBeenCalledTimes(1)
  })

  it('keeps the item unread when the service refuses', async () => {
    markRead.mockRejectedValueOnce(new Error('404'))
    const item = { id: 'a', type: 'x', readAt: null }
    await expect(markInboxNotificationRead(item)).rejects.toThrow()
    expect(item.readAt).toBeNull()
  })

  it('marks a copy of the list locally, keeping earlier read times', () => {
    const list = [{ id: 'a', readAt: '2020-01-01T00:00:00Z' }, { id: 'b', readAt: null }]
    const out = markNotificationsReadLocally(list)
    expect(out[0].readAt).toBe('2020-01-01T00:00:00Z')
    expect(out[1].readAt).toBeTruthy()
    expect(list[1].readAt).toBeNull()
  })
})
