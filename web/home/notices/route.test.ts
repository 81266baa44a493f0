import { describe, expect, it } from 'vitest'
import { noticeRoute } from './route'

describe('a route from a notice payload', () => {
  it.each([
    ['/help/feedback/12', '/help/feedback/12'],
    ['/chat/a?x=1#y', '/chat/a?x=1#y'],
    ['//evil.example/path', '/fallback'],
    ['/\\evil.example', '/fallback'],
    ['/\t/evil.example', '/fallback'],
    ['https://evil.example/', '/fallback'],
    ['javascript:alert(1)', '/fallback'],
    ['help/feedback', '/fallback'],
    ['', '/fallback'],
    [undefined, '/fallback'],
    [42, '/fallback'],
  ])('%j → %s', (route, expected) => expect(noticeRoute(route, '/fallback')).toBe(expected))
})
