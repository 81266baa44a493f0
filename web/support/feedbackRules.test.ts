import { describe, expect, it } from 'vitest'
import { actionResultOf, clientPlatform, displayedStatus, latestReply, platformLine, reportFailureText, safeLink, typeKey, typeTag } from './feedbackRules'

const t = (key: string, params?: Record<string, unknown>) => (params ? `${key}${JSON.stringify(params)}` : key)

describe('feedback display rules', () => {
  it.each([
    [{ status: 'pending', replies: [{ content: '已处理' }] }, 'replied'],
    [{ status: 'rejected', replies: [{ content: '不成立' }] }, 'rejected'],
    [{ status: 'closed', reply: { content: '好' } }, 'closed'],
    [{ status: 'processing', replies: [{ content: '  ' }] }, 'processing'],
    [{ status: 'processing', replies: [{ content: '', images: ['https://x/1.png'] }] }, 'replied'],
    [{ status: 'pending', replies: [{ reportReplyKind: 'penalty' }] }, 'replied'],
  ])('%j shows %s', (item, status) => {
    expect(displayedStatus(item)).toBe(status)
  })

  it('previews the latest reply: its text, the penalty body, else [图片]', () => {
    expect(latestReply({ replies: [{ content: 'a' }, { content: '', images: ['u'], repliedAt: 'T' }] }, t)).toEqual({ preview: '[图片]', time: 'T', penalty: false })
    expect(latestReply({ reply: { content: ' 单条 ' } }, t)?.preview).toBe('单条')
    const penalty = latestReply({ replies: [{ reportReplyKind: 'penalty', penaltyStage: 'warning', reportBanDuration: 0 }] }, t)
    expect(penalty?.penalty).toBe(true)
    expect(penalty?.preview).toContain('systemNotifications.reportPenalty.bodyWarningOnly')
    expect(latestReply({ replies: [] }, t)).toBeNull()
  })

  it('labels types and action results with their styles', () => {
    expect([typeKey('report_case'), typeTag('report_case'), typeKey('weird'), typeTag('feature')]).toEqual(['user_report', 'danger', 'other', 'primary'])
    expect(actionResultOf({ actionResult: 'none' })).toBeNull()
    expect(actionResultOf({ actionResult: 'mute' })).toEqual({ key: 'feedbackHistory.actionResult.mute', tag: 'danger' })
    expect(actionResultOf({ actionResult: 'disable_social' })?.tag).toBe('info')
  })

  it.each([
    [{ platform: 'web', version: '1.1.6' }, 'feedbackDetail.platformWeb · 1.1.6'],
    [{ platform: 'macos' }, 'macOS'],
    [{ platform: 'beos', version: '5' }, 'beos · 5'],
    [{ browser: 'Chrome' }, 'feedbackDetail.platformUnknown'],
    [{}, ''],
  ])('device line of %j', (info, line) => {
    expect(platformLine(info, t)).toBe(line)
  })

  it('opens only http(s), blob and own paths', () => {
    expect(['https://a/b.png', 'blob:x', '/files/a.png', 'javascript:alert(1)', 'data:text/html,x'].map(safeLink)).toEqual(['https://a/b.png', 'blob:x', '/files/a.png', '', ''])
  })

  it.each([
    ['每日最多可提交 5 次举报', 'report.dailyLimitExceeded{"limit":5}'],
    ['You can submit up to 3 reports per day', 'report.dailyLimitExceeded{"limit":3}'],
    ['近7天内举报过该对象', 'report.targetCooldown{"days":7}'],
    ['您因多次恶意举报已被限制举报功能，解禁日期：2026-02-01', 'report.maliciousReportBan{"date":"2026-02-01"}'],
    ['Your reporting feature has been limited. You can report again on 2026-03-04', 'report.maliciousReportBan{"date":"2026-03-04"}'],
    ['目标不存在', '目标不存在'],
    ['', 'report.submitFailed'],
  ])('a refusal "%s" reads %s', (message, shown) => {
    expect(reportFailureText(message, t)).toBe(shown)
  })

  it('names iOS devices by their user agent', () => {
    expect(clientPlatform('Mozilla/5.0 (iPad; CPU OS 17_0)')).toBe('ios')
    expect(clientPlatform('Mozilla/5.0 (X11; Linux x86_64)')).toBe('web')
  })
})
