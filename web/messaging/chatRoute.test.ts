import { describe, expect, it } from 'vitest'
import { buildChatRoute, buildChatRoutePath, decodeChatRouteId, decodeChatRouteQuery, encodeChatRouteId } from './chatRoute'

describe('chat route ids', () => {
  it.each([
    ['service id', '65f0a1b2c3d4e5f601234567'],
    ['short', 'a'],
    ['twelve characters, key length', '123456789012'],
    ['Chinese', '会话-群聊一号'],
    ['emoji (surrogate pairs)', 'chat😀🎉end'],
    ['mixed with URL characters', 'a/b?c=d&e#f'],
    ['characters equal to the key (zero code units)', 'Qv7#mK2p!xWe'],
  ])('round trips a %s id', (_label, id) => {
    const encoded = encodeChatRouteId(id)
    expect(encoded).toMatch(/^[A-Za-z0-9_-]+$/)
    expect(encoded).not.toContain(id)
    expect(decodeChatRouteId(encoded)).toBe(id)
  })

  it('keeps empty values empty', () => {
    expect(encodeChatRouteId('')).toBe('')
    expect(encodeChatRouteId(null)).toBe('')
    expect(decodeChatRouteId('')).toBe('')
  })

  it.each([
    ['not base64url at all', 'hello world!'],
    ['base64 with padding', 'YWJj=='],
    ['impossible length', 'abcde'],
    ['bytes that are not UTF-8', '_w'],
    ['non-canonical trailing bits', 'YWJ'],
  ])('returns the raw text when it does not decode: %s', (_label, raw) => {
    expect(decodeChatRouteId(raw)).toBe(raw)
  })

  it('never throws on odd input', () => {
    for (const v of [undefined, 42, '%%%', '\u0000', 'ab\ud800']) expect(() => decodeChatRouteId(v)).not.toThrow()
  })
})

describe('chat routes', () => {
  it('scrambles query values except message ids, and leaves out empty values', () => {
    const route = buildChatRoute('conv-1', { focusMessageId: 'm-9', messageId: 'm-8', name: '张三', empty: '', none: undefined })
    expect(route.path).toBe(`/chat/${encodeChatRouteId('conv-1')}`)
    expect(route.query).toEqual({ focusMessageId: 'm-9', messageId: 'm-8', name: encodeChatRouteId('张三') })
    expect(decodeChatRouteQuery(route.query)).toEqual({ focusMessageId: 'm-9', messageId: 'm-8', name: '张三' })
  })

  it('has no query when nothing is left', () => {
    expect(buildChatRoute('c', { a: '', b: null })).toEqual({ path: `/chat/${encodeChatRouteId('c')}` })
    expect(buildChatRoutePath('c')).toBe(`/chat/${encodeChatRouteId('c')}`)
  })

  it('writes the path with URL-encoded pairs', () => {
    const path = buildChatRoutePath('c', { focusMessageId: 'a b&c', type: 'group' })
    expect(path).toBe(`/chat/${encodeChatRouteId('c')}?focusMessageId=a%20b%26c&type=${encodeChatRouteId('group')}`)
    const [, search] = path.split('?')
    const query = Object.fromEntries(new URLSearchParams(search))
    expect(decodeChatRouteQuery(query)).toEqual({ focusMessageId: 'a b&c', type: 'group' })
  })

  it('decodes array query values and leaves a plain value readable', () => {
    expect(decodeChatRouteQuery({ name: [encodeChatRouteId('x'), 'plain text'] })).toEqual({ name: ['x', 'plain text'] })
  })
})
