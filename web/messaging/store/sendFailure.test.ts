import { describe, expect, it } from 'vitest'
import { SendMessageError, classifyPreSendFailure, classifySendFailure } from './sendFailure'

describe('classifySendFailure', () => {
  // status, service message, resend?, → class, shown text, contentFiltered
  const cases: [number | undefined, string, boolean, string, string, boolean][] = [
    [403, '该群已被禁用', false, 'dropped', '该群已被禁用', false],
    [403, '该群组已解散', false, 'dropped', '该群组已解散', false],
    [403, '您已不在该群聊中', false, 'dropped', '您已不在该群聊中', false],
    [403, 'You were REMOVED_FROM_CONVERSATION', false, 'dropped', 'You were REMOVED_FROM_CONVERSATION', false],
    [403, '您已被禁言', false, 'dropped', '您已被禁言', false],
    [403, 'User is MUTED', true, 'dropped', 'User is MUTED', false],
    [403, '对方已拉黑你', false, 'dropped', '对方已将你拉黑，无法发送消息', false],
    [403, 'blocked by peer', false, 'dropped', '对方已将你拉黑，无法发送消息', false],
    [400, '内容违规', false, 'dropped', '内容违规', true],
    [400, 'Objectionable content', false, 'dropped', 'Objectionable content', true],
    // The same words under another status are ordinary failures.
    [400, '您已被禁言', false, 'failed', '您已被禁言', false],
    [403, '内容违规', false, 'failed', '内容违规', false],
    [403, '无权限', false, 'failed', '无权限', false],
    [404, '', false, 'failed', '发送失败', false],
    // Unreachable or broken service: queued unless this is already a resend.
    [undefined, 'Network Error', false, 'queued', 'Network Error', false],
    [undefined, '', false, 'queued', '发送失败', false],
    [500, 'boom', false, 'queued', 'boom', false],
    [503, 'Service Unavailable', false, 'queued', 'Service Unavailable', false],
    [503, 'Service Unavailable', true, 'failed', 'Service Unavailable', false],
    [undefined, 'Network Error', true, 'failed', 'Network Error', false],
  ]
  it.each(cases)('%s %j resend=%s → %s', (statusCode, message, isResend, kind, text, contentFiltered) => {
    const out = classifySendFailure({ statusCode, message }, { isResend })
    expect(out.kind).toBe(kind)
    expect(out.text).toBe(text)
    expect(out.contentFiltered).toBe(contentFiltered)
  })

  it('checks group-gone before removal and mute before blocked', () => {
    expect(classifySendFailure({ statusCode: 403, message: '该群组已解散 removed' }, { isResend: false }).reason).toBe('groupGone')
    expect(classifySendFailure({ statusCode: 403, message: 'muted and blocked' }, { isResend: false }).reason).toBe('muted')
    // "removed" also matches inside other words: the removal row comes before mute.
    expect(classifySendFailure({ statusCode: 403, message: 'mute removed' }, { isResend: false }).reason).toBe('removed')
  })
})

describe('classifyPreSendFailure', () => {
  it.each([
    ['noConversation', false, 'queued', '会话不存在'],
    ['noConversation', true, 'failed', '会话不存在'],
    ['noReceiver', false, 'queued', '无法确定消息接收者'],
    ['peerBlacklisted', false, 'dropped', '对方在黑名单中，无法发送消息'],
    ['peerBlacklisted', true, 'dropped', '对方在黑名单中，无法发送消息'],
  ] as const)('%s resend=%s → %s', (problem, isResend, kind, text) => {
    const out = classifyPreSendFailure(problem, { isResend })
    expect(out.kind).toBe(kind)
    expect(out.text).toBe(text)
  })
})

describe('SendMessageError', () => {
  it('is permanent only for dropped sends and carries the text and filter flag', () => {
    const dropped = new SendMessageError(classifySendFailure({ statusCode: 400, message: '违规' }, { isResend: false }), 400)
    expect(dropped).toBeInstanceOf(Error)
    expect(dropped.message).toBe('违规')
    expect(dropped.permanent).toBe(true)
    expect(dropped.contentFiltered).toBe(true)
    expect(dropped.statusCode).toBe(400)
    const queued = new SendMessageError(classifySendFailure({ statusCode: 502 }, { isResend: false }))
    expect(queued.permanent).toBe(false)
  })
})
