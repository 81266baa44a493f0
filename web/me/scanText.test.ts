import { describe, expect, it } from 'vitest'
import { buildScanLink, encodeScanPayload, parseScanText } from './scanText'

const ID = '0123456789abcdefABCDEF01'
const link = (type: string, obj: unknown) =>
  `velnor://scan?v=1&type=${type}&payload=${encodeScanPayload(obj as Record<string, unknown>)}`

describe('parseScanText', () => {
  it.each([
    ['', { kind: 'unknown', rawText: '' }],
    ['   ', { kind: 'unknown', rawText: '' }],
    // a web address is taken whole, even when it also looks like a join link
    ['  https://ex.test/join-group?code=ZZ  ', { kind: 'open_url', url: 'https://ex.test/join-group?code=ZZ' }],
    ['HTTP://EX.TEST', { kind: 'open_url', url: 'HTTP://EX.TEST' }],
    [buildScanLink('add_friend', { userId: ID }), { kind: 'add_friend', userId: ID }],
    [link('add_friend', { userId: ` ${ID} ` }), { kind: 'add_friend', userId: ID }],
    // 23 digits or a non-hex digit fall through to unknown
    [link('add_friend', { userId: ID.slice(1) }), { kind: 'unknown' }],
    [link('add_friend', { userId: ID.slice(1) + 'g' }), { kind: 'unknown' }],
    [link('open_url', { url: 'https://a.test/x' }), { kind: 'open_url', url: 'https://a.test/x' }],
    [link('open_url', { url: 'ftp://a.test/x' }), { kind: 'unknown' }],
    [link('enterprise_join', { token: ' tk ' }), { kind: 'enterprise_join', token: 'tk' }],
    [link('enterprise_join', { token: '  ' }), { kind: 'unknown' }],
    [link('join_group', { code: 'G1' }), { kind: 'join_group', code: 'G1' }],
    [link('mystery', { code: 'G1' }), { kind: 'unknown' }],
    // unreadable payloads make every type fail its test
    ['velnor://scan?v=1&type=add_friend&payload=%%%', { kind: 'unknown' }],
    ['velnor://scan?v=1&type=join_group&payload=bm90IGpzb24', { kind: 'unknown' }],
    ['velnor://scan?v=1&type=join_group&payload=' + btoa('\xff\xfe{}'), { kind: 'unknown' }],
    ['velnor://join-group?code=AB12', { kind: 'join_group', code: 'AB12' }],
    // a blank query code falls through to the loose rule, which reads the raw text after "code="
    ['velnor://join-group?code=%20', { kind: 'join_group', code: '%20' }],
    ['velnor://enterprise/join?token=T9', { kind: 'enterprise_join', token: 'T9' }],
    ['open join-group now code=AB12&x=1', { kind: 'join_group', code: 'AB12' }],
    ['join-group code=&x', { kind: 'unknown' }],
    ['hello', { kind: 'unknown' }],
  ])('%s', (text, expected) => {
    const out = parseScanText(text)
    expect(out).toMatchObject(expected)
    expect(out.rawText).toBe(text.trim())
  })

  it('round-trips non-ASCII payloads through base64url without padding', () => {
    const payload = encodeScanPayload({ code: '群-码?/+' })
    expect(payload).not.toMatch(/[+/=]/)
    expect(parseScanText(link('join_group', { code: '群-码?/+' }))).toMatchObject({ code: '群-码?/+' })
  })
})
