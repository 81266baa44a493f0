import { describe, expect, it } from 'vitest'
import { buildReportRequest, evidenceOf, listsMessages, targetTypeOf } from './reportRequest'

const base = { reasonCode: 'spam', description: ' 广告 ', contact: '', evidence: [], related: [], version: '1.1.6', userAgent: 'X11', platform: 'Linux' }

describe('report requests', () => {
  it.each([
    ['comment', 'article_comment'],
    ['moment_comment', 'moment_comment'],
    ['mystery', 'user'],
  ])('kind %s reports a %s', (kind, target) => expect(targetTypeOf(kind)).toBe(target))

  it('a message report carries the conversation, the evidence and the queried sender', () => {
    const related = [evidenceOf({ id: 'm1', senderId: 'u2', content: '买号加我', messageType: 'text', sender: { avatar: 'a.png' } }, '小王')]
    const body = buildReportRequest({ ...base, kind: 'message', id: 'm1', query: { conversationId: 'c1', reportedUserId: 'u2' }, related })
    expect(body).toMatchObject({
      targetType: 'message',
      targetId: 'm1',
      description: '广告',
      reportedUserId: 'u2',
      triggerType: 'manual_report',
      clientInfo: { platform: 'web', version: '1.1.6' },
      context: { conversationId: 'c1', relatedMessages: [{ messageId: 'm1', senderId: 'u2', senderName: '小王', senderAvatar: 'a.png' }] },
    })
    expect(body).not.toHaveProperty('contact')
    expect(body).not.toHaveProperty('evidence')
  })

  it('keeps anonymous senders anonymous', () => {
    const e = evidenceOf({ id: 'm9', senderId: 'real', content: 'x', metadata: { isAnonymous: true, anonymousProfile: { nickname: '匿名鱼' } } }, '真名')
    expect(e).toMatchObject({ senderId: 'anon:m9', senderName: '匿名鱼', isAnonymous: true })
    expect(e).not.toHaveProperty('senderAvatar')
  })

  it('fills the ids of comments and moments from the route and the query', () => {
    const body = buildReportRequest({ ...base, kind: 'moment_comment', id: 'c7', query: { momentId: 'mo3' } })
    expect(body.context).toEqual({ commentId: 'c7', momentId: 'mo3' })
    expect(body).not.toHaveProperty('reportedUserId')
    expect(buildReportRequest({ ...base, kind: 'user', id: 'u5', query: { profileNickname: '阿五' } })).toMatchObject({ reportedUserId: 'u5', context: { profileSnapshot: { nickname: '阿五' } } })
  })

  it('lists messages for message reports and when ids were passed, never for articles or moments', () => {
    expect([listsMessages('message', []), listsMessages('group', ['m']), listsMessages('group', []), listsMessages('moment', ['m'])]).toEqual([true, true, false, false])
  })
})
