import { describe, expect, it } from 'vitest'
import { acceptOutcome, thrownOutcome } from './invitationOutcome'

describe('invitation answers', () => {
  it.each([
    ['joined', { success: true }, { handled: true, accepted: true, toast: 'success' }],
    ['declined automatically', { success: false, shouldReject: true, message: '' }, { handled: true, accepted: false, toast: 'warning', text: 'enterpriseInvitations.enterpriseStatusReject' }],
    ['already handled: neutral and reloads, never joined', { success: false, message: '邀请不存在或已处理' }, { handled: true, accepted: false, reload: true, toast: 'info' }],
    ['a failing automatic rejection leaves the row open', { success: false, message: '圈子已停用' }, { handled: false, accepted: false, toast: 'error', text: '圈子已停用' }],
    ['no text', { success: false }, { handled: false, toast: 'error', text: 'enterpriseInvitations.errOperation' }],
  ])('%s', (_n, answer, expected) => {
    expect(acceptOutcome(answer)).toMatchObject(expected)
  })

  it.each([
    ['圈子已暂停', 'decline'],
    ['邀请已处理', { handled: true, accepted: false, reload: true }],
    ['network down', { handled: false, toast: 'error' }],
  ])('thrown %s', (message, expected) => {
    const got = thrownOutcome(message)
    if (typeof expected === 'string') expect(got).toBe(expected)
    else expect(got).toMatchObject(expected)
  })
})
