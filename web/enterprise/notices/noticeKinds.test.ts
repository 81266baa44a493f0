import { describe, expect, it } from 'vitest'
import { hasMorePages, isEnterpriseNotice, mergeNotices, noticeView, relativeTime, type NoticeItem } from './noticeKinds'

// Keys come back with their named values, so the tests see which text and which names were used.
const t = (key: string, named?: Record<string, unknown>) => (named ? `${key.replace('enterpriseNotifications.', '')}${JSON.stringify(named)}` : key.replace('enterpriseNotifications.', ''))
const item = (type: string, payload: Record<string, unknown> = {}, extra: Partial<NoticeItem> = {}): NoticeItem => ({ id: type, type, payload, ...extra })

describe('enterprise notices', () => {
  it.each([
    ['enterprise.invitation', {}, true],
    ['enterprise.transfer.rejected', {}, true],
    ['approval.turn', { kind: 'enterprise.join_application' }, true],
    ['approval.turn', { kind: 'leave' }, false],
    ['group.join_request', {}, false],
  ])('%s %j belongs on the list: %s', (type, payload, yes) => {
    expect(isEnterpriseNotice(item(type, payload))).toBe(yes)
  })

  it.each([
    ['enterprise.invitation', { enterpriseName: '星河', inviterName: '老板' }, 'invitationTitle', 'invitationBody{"enterpriseName":"星河"}', '老板', 'primary', '/enterprise-invitations', true],
    ['enterprise.transfer.request', { enterpriseName: '星河' }, 'transferRequestTitle', 'transferRequestBody{"enterpriseName":"星河"}', 'unknownUser', 'warning', '/enterprise-transfer-requests', true],
    ['approval.turn', { kind: 'enterprise.join_application', applicantName: '小王' }, 'joinApplicationTitle', 'joinApplicationBody{"enterpriseName":"unknownEnterprise"}', '小王', 'primary', '/enterprise-join-applications', true],
    ['enterprise.removed', { enterpriseName: '星河', reason: '违规' }, 'removedTitle', 'removedBody{"enterpriseName":"星河"}', 'removedSubtitleWithReason{"operatorName":"unknownOperator","reason":"违规"}', 'danger', '', false],
    ['enterprise.removed', { operatorName: '管理员甲' }, 'removedTitle', 'removedBody{"enterpriseName":"unknownEnterprise"}', 'removedSubtitle{"operatorName":"管理员甲"}', 'danger', '', false],
    ['enterprise.quit', { enterpriseName: '星河', quitUserName: '小李' }, 'quitTitle', 'quitBody{"quitUserName":"小李","enterpriseName":"星河"}', '', 'warning', '', false],
    ['enterprise.reactivated', { enterpriseName: '星河' }, 'reactivatedTitle', 'reactivatedBody{"enterpriseName":"星河"}', '', 'success', '', false],
    ['enterprise.transfer.rejected', { enterpriseName: '星河', reason: '  ' }, 'transferRejectedTitle', 'transferRejectedBody{"enterpriseName":"星河"}', '', 'warning', '/enterprise-transfer-requests', false],
    ['enterprise.transfer.rejected', { enterpriseName: '星河', reason: '太忙' }, 'transferRejectedTitle', 'transferRejectedBodyWithReason{"enterpriseName":"星河","reason":"太忙"}', '', 'warning', '/enterprise-transfer-requests', false],
  ])('%s %j reads as it should', (type, payload, title, body, subtitle, tone, route, actionable) => {
    expect(noticeView(item(type, payload), t)).toMatchObject({ title, body, subtitle, tone, route, actionable })
  })

  it('an unknown type keeps its own title, else the default', () => {
    expect(noticeView(item('enterprise.other', {}, { title: '自有标题', body: 'b' }), t)).toMatchObject({ title: '自有标题', body: 'b', route: '' })
    expect(noticeView(item('enterprise.other'), t).title).toBe('defaultTitle')
  })

  it('merges by id, the later copy winning, newest event first', () => {
    const a = { id: 'a', type: 'x', createdAt: '2026-01-01T00:00:00Z' }
    const b = { id: 'b', type: 'x', createdAt: '2026-01-02T00:00:00Z' }
    const a2 = { ...a, lastEventAt: '2026-01-03T00:00:00Z', readAt: 'r' }
    expect(mergeNotices([a, b], [a2]).map((n) => [n.id, n.readAt ?? null])).toEqual([['a', 'r'], ['b', null]])
  })

  it.each([
    [1, { pages: 2 }, true],
    [2, { pages: 2 }, false],
    [1, { total: 21 }, true],
    [2, { total: 40, limit: 20 }, false],
    [1, {}, false],
    [1, undefined, false],
  ])('page %i of %j: more %s', (page, pagination, more) => {
    expect(hasMorePages(page, pagination)).toBe(more)
  })

  it('says how long ago, then falls back to the date', () => {
    const now = Date.parse('2026-03-10T12:00:00Z')
    const rt = (ms: number) => relativeTime(now - ms, t, 'p', () => 'DATE', now)
    expect(rt(30_000)).toBe('p.justNow')
    expect(rt(5 * 60_000)).toBe('p.minutesAgo{"n":5}')
    expect(rt(3 * 3_600_000)).toBe('p.hoursAgo{"n":3}')
    expect(rt(2 * 86_400_000)).toBe('p.daysAgo{"n":2}')
    expect(rt(8 * 86_400_000)).toBe('DATE')
    expect(relativeTime('not a time', t, 'p', () => 'DATE', now)).toBe('')
  })
})
