import { describe, expect, it } from 'vitest'
import { applicationReasonProblem, codeChannel, codeProblem, fromUserChoice, identityReady, joinQrFileName, reasonState, type Identity } from './flowRules'

const who = (emailVerified: boolean, phoneVerified: boolean, hasEmail: boolean): Identity => ({ emailVerified, phoneVerified, hasEmail })

describe('the owner flows', () => {
  it.each([
    ['verified e-mail', who(true, false, true), true, true, 'email'],
    ['verified phone, unverified e-mail', who(false, true, true), true, true, 'phone'],
    ['verified phone, no e-mail', who(false, true, false), true, true, 'phone'],
    ['both verified', who(true, true, true), true, true, 'email'],
    ['only an unverified e-mail', who(false, false, true), true, false, 'email'],
    ['nothing', who(false, false, false), false, false, 'email'],
  ] as const)('%s: transfer %s, cancel %s, code by %s', (_n, id, transfer, cancel, channel) => {
    expect(identityReady('transfer', id)).toBe(transfer)
    expect(identityReady('cancel', id)).toBe(cancel)
    expect(codeChannel(id)).toBe(channel)
  })

  it.each([
    ['', 0, false],
    ['九个字的注销原因啊', 9, false],
    ['  九个字的注销原因啊    ', 9, false],
    ['十个字的注销原因啊啊', 10, true],
    ['x'.repeat(500), 500, true],
    ['x'.repeat(501), 501, false],
  ])('reason %j: %i characters, may be sent %s', (text, count, ok) => {
    expect(reasonState(text)).toMatchObject({ count, ok })
  })

  it.each([
    ['   ', 'enterprise.detail.enterCancellationReason'],
    ['太短了', 'enterprise.detail.cancellationReasonMinLength'],
    ['y'.repeat(501), 'enterprise.detail.cancellationReasonMaxLength'],
    ['这是一个足够长的注销原因说明', ''],
  ])('application reason %j → %j', (text, key) => {
    expect(applicationReasonProblem(text)).toBe(key)
  })

  it('takes only six-character codes', () => {
    expect(codeProblem('12345')).toBe('codePlaceholder')
    expect(codeProblem('1234567')).toBe('codePlaceholder')
    expect(codeProblem('123456')).toBe('')
  })

  it('sends the group and title only when staying', () => {
    expect(fromUserChoice(true, 'd1', 'r1')).toEqual({ leaveEnterprise: true })
    expect(fromUserChoice(false, 'd1', null)).toEqual({ leaveEnterprise: false, newDepartmentId: 'd1' })
    expect(fromUserChoice(false, null, null)).toEqual({ leaveEnterprise: false })
  })
})

describe('the join QR file name', () => {
  it.each([
    ['星河科技', 'e1', 'enterprise-join-星河科技'],
    ['a/b\\c:d*e?f"g<h>i|j', 'e1', 'enterprise-join-abcdefghij'],
    ['..hidden', 'e1', 'enterprise-join-hidden'],
    ['tab\there\u0007', 'e1', 'enterprise-join-tabhere'],
    ['../..', 'e1', 'enterprise-join-e1'],
    ['', '', 'enterprise-join-qrcode'],
    [null, '...', 'enterprise-join-qrcode'],
  ])('%j (id %j) → %s', (name, id, expected) => {
    expect(joinQrFileName(name, id)).toBe(expected)
  })
})
