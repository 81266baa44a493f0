import { beforeAll, describe, expect, it } from 'vitest'
import { setLocale } from '@/core/i18n'
import type { InboxNotification } from './api'
import { actionClassOf, appealStateOf, dedupeSystemNotices, effectiveType, systemNoticeTexts } from './systemNotices'
import { moderationNoticeTexts, reportPenaltyTexts } from '@/support'

beforeAll(() => void setLocale('zh-CN'))

const item = (over: Partial<InboxNotification>): InboxNotification => ({ id: 'x', type: '', title: '', body: '', payload: {}, ...over })

describe('effective type', () => {
  it.each([
    ['own type', item({ type: 'moderation.ban' }), 'moderation.ban'],
    ['payload type under a generic one', item({ type: 'system.notification', payload: { type: 'report.penalty.report_ban' } }), 'report.penalty.report_ban'],
    ['backlog by notification id', item({ type: 'system.notification', payload: { metadata: { notificationId: 'moderation.backlog.2026-01' } } }), 'moderation.backlog.warning'],
    ['backlog by its words', item({ type: '', title: '提醒', body: '举报工单积压已达 12 条' }), 'moderation.backlog.warning'],
    ['generic stays generic', item({ type: 'system.notification', title: '维护' }), 'system.notification'],
  ])('%s', (_, i, expected) => expect(effectiveType(i)).toBe(expected))
})

describe('de-duplication', () => {
  it('keeps the first notice of a moderation case and every notice without one', () => {
    const list = [
      item({ id: 'a', type: 'moderation.ban', payload: { metadata: { caseId: 'c1' } } }),
      item({ id: 'b', type: 'moderation.ban', payload: { metadata: { caseId: 'c1' } } }),
      item({ id: 'c', type: 'moderation.appeal.approved', payload: { metadata: { caseId: 'c1' } } }),
      item({ id: 'd', type: 'report.received', payload: { metadata: { feedbackId: 'f1' } } }),
      item({ id: 'e', type: 'report.received', payload: { metadata: { feedbackId: 'f1' } } }),
      item({ id: 'f', type: 'system.notification' }),
      item({ id: 'g', type: 'system.notification' }),
      item({ id: 'f', type: 'system.notification' }),
    ]
    expect(dedupeSystemNotices(list).map((i) => i.id)).toEqual(['a', 'c', 'd', 'f', 'g'])
  })
})

describe('texts by type', () => {
  it.each([
    ['backlog count from the body', item({ type: 'system.notification', body: '待处理举报工单积压，已达 12 条' }), '举报工单积压提醒', '待处理的举报工单已达 12 条，请及时处理'],
    ['backlog count from metadata', item({ type: 'moderation.backlog.warning', body: '已达 3 条', payload: { metadata: { pendingCount: 40 } } }), '举报工单积压提醒', '待处理的举报工单已达 40 条，请及时处理'],
    ['backlog count in English', item({ type: 'moderation.backlog.warning', body: 'Backlog reached 7 tickets' }), '举报工单积压提醒', '待处理的举报工单已达 7 条，请及时处理'],
    ['appeal approved', item({ type: 'moderation.appeal.approved' }), '申诉通过通知', '您的申诉已通过审核，相关处罚已撤销。'],
    ['appeal rejected with its note', item({ type: 'moderation.appeal.rejected', payload: { metadata: { reviewNote: '证据充分' } } }), '申诉驳回通知', '很抱歉，您的申诉未通过审核。 证据充分'],
    ['report received', item({ type: 'report.received', title: 'ignored' }), '举报已受理', '我们已收到您的举报，将尽快核实处理'],
    ['timed ban', item({ type: 'moderation.ban', payload: { metadata: { banDuration: 24 } } }), '账号封禁通知', '您的账号因违规行为被执行封禁处理（24小时）'],
    ['permanent mute', item({ type: 'moderation.mute', payload: { metadata: {} } }), '账号禁言通知', '您的账号因违规行为被执行禁言处理（永久）'],
    ['removed moment', item({ type: 'moderation.remove', payload: { metadata: { targetType: 'moment' } } }), '内容处置通知', '您发布的动态因违规已被删除处理'],
    ['hidden content with a note', item({ type: 'moderation.hide', payload: { metadata: { targetType: 'weird', actionNote: ' 含广告 ' } } }), '内容处置通知', '含广告'],
    ['revoked without note', item({ type: 'moderation.revoked', payload: { metadata: { revokedAction: 'mute' } } }), '处罚已解除', '您因禁言被执行的处罚已由管理员解除。'],
    ['penalty stage from the type', item({ type: 'report.penalty.report_ban', payload: { metadata: { reportBanDuration: 48 } } }), '禁止举报通知', '您因多次恶意举报已被限制举报功能 48 小时'],
    ['warning without a ban', item({ type: 'report.penalty', payload: { metadata: { reportBanDuration: 0 } } }), '恶意举报警告', '您的举报被认定为恶意举报，本次仅警告，未限制举报功能。'],
    ['ban with neither date nor hours', item({ type: 'report.penalty', payload: { metadata: { penaltyStage: 'report_ban' } } }), '禁止举报通知', '您因多次恶意举报已被限制举报功能，解禁日期：'],
    ['account flag', item({ type: 'report.penalty.account_flag', payload: { metadata: { maliciousReportCount: 5 } } }), '封号标记通知', '您的账号因多次恶意举报（累计 5 次）已被标记，继续违规可能导致封号'],
    ['service text as given', item({ type: 'system.notification', title: '<b>维护</b>', body: '今晚' }), '<b>维护</b>', '今晚'],
    ['fallback texts', item({ type: 'system.notification' }), '系统通知', '您有一条新的系统通知'],
  ])('%s', (_, i, title, body) => expect(systemNoticeTexts(i)).toEqual({ title, body }))

  it('shows a report-ban end date in the date style, not the hours', () => {
    const { body } = reportPenaltyTexts({ penaltyStage: 'report_ban', reportBanDuration: 24, reportBanUntil: '2026-07-01T12:00:00Z' })
    expect(body).toMatch(/解禁日期：2026\D+0?7\D+0?1/)
    expect(body).not.toContain('24')
  })

  it('a warning without a duration says it was recorded', () => {
    expect(reportPenaltyTexts({ penaltyStage: 'warning', maliciousReportCount: 2 }).body).toBe('您的举报被认定为恶意举报，已记录警告（累计恶意举报 2 次）。')
  })

  it('tones: account restrictions are errors, the rest warnings; unknown actions use the generic text', () => {
    expect(['ban', 'mute', 'disable_social', 'warn', 'hide', 'remove'].map((a) => moderationNoticeTexts({ actionResult: a }).tone)).toEqual([
      'error',
      'error',
      'error',
      'warning',
      'warning',
      'warning',
    ])
    expect(moderationNoticeTexts({ actionResult: 'shadow' })).toEqual({ title: '系统通知', body: '您有一条处置通知，请查看详情', tone: 'warning' })
  })
})

describe('action classes and appeals', () => {
  it.each([
    ['moderation.disable_social', 'action-disable-social'],
    ['moderation.backlog.warning', 'action-warn'],
    ['report.received', 'action-warn'],
    ['moderation.revoked', 'action-default'],
  ])('%s → %s', (type, cls) => expect(actionClassOf(type)).toBe(cls))

  const ban = (metadata: Record<string, unknown>) => item({ type: 'moderation.ban', payload: { metadata } })
  it.each([
    ['a ban with a case', ban({ caseId: 'c' }), new Set<string>(), 'available'],
    ['appealed in this view', ban({ caseId: 'c' }), new Set(['c']), 'submitted'],
    ['pending on the service', ban({ caseId: 'c', appealStatus: 'pending' }), new Set<string>(), 'submitted'],
    ['already approved', ban({ caseId: 'c', appealStatus: 'approved' }), new Set<string>(), 'approved'],
    ['rejected', ban({ caseId: 'c', appealStatus: 'rejected' }), new Set<string>(), 'rejected'],
    ['without a case', ban({}), new Set<string>(), 'none'],
    ['a revocation', item({ type: 'moderation.revoked', payload: { metadata: { caseId: 'c' } } }), new Set<string>(), 'none'],
    ['a hidden post', item({ type: 'moderation.hide', payload: { metadata: { caseId: 'c' } } }), new Set<string>(), 'available'],
  ])('%s → %s', (_, i, appealed, expected) => expect(appealStateOf(i, appealed)).toBe(expected))
})
