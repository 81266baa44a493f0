import { beforeEach, describe, expect, it, vi } from 'vitest'
import { highlightKeyword } from './highlight'
import { addToHistory, clearHistory, historyKey, readHistory } from './history'
import { messageContentText, openableFileUrl, pageRecord } from './rows'
import { loadedMatches, replyItems, toChatSearchRows } from './chatSearch'

describe('highlightKeyword', () => {
  it.each([
    ['plain match, case-insensitive', 'Hello World', 'world', 'Hello <span class="highlight">World</span>'],
    ['every match', 'ab ab', 'ab', '<span class="highlight">ab</span> <span class="highlight">ab</span>'],
    ['a literal tag is escaped and still highlighted', 'say <b>hi</b>', '<b>', 'say <span class="highlight">&lt;b&gt;</span>hi&lt;/b&gt;'],
    ['"amp" never splits an entity', 'Tom & Jerry amp', 'amp', 'Tom &amp; Jerry <span class="highlight">amp</span>'],
    ['regular-expression characters are literal', 'a.b axb (x)+ [y]', '.', 'a<span class="highlight">.</span>b axb (x)+ [y]'],
    ['parentheses and plus', 'f(x)+1', '(x)+', 'f<span class="highlight">(x)+</span>1'],
    ['quotes escaped outside matches', `"it's"`, 'zz', '&quot;it&#39;s&quot;'],
    ['keyword trimmed', 'abc', '  b ', 'a<span class="highlight">b</span>c'],
    ['empty keyword gives the escaped text', '<i>', '   ', '&lt;i&gt;'],
    ['empty text', '', 'a', ''],
    ['script text stays text', '<img src=x onerror=alert(1)>', 'img', '&lt;<span class="highlight">img</span> src=x onerror=alert(1)&gt;'],
  ])('%s', (_n, text, keyword, html) => {
    expect(highlightKeyword(text, keyword)).toBe(html)
  })

  it('wraps in mark for the chat search', () => {
    expect(highlightKeyword('a<b', '<', 'mark')).toBe('a<mark>&lt;</mark>b')
  })
})

describe('local search history', () => {
  beforeEach(() => localStorage.clear())

  it('keeps one entry per keyword, newest first, and drops the oldest at 21', () => {
    addToHistory('u1', 'alpha')
    addToHistory('u1', 'beta')
    expect(addToHistory('u1', ' alpha ')).toEqual(['alpha', 'beta'])
    for (let i = 0; i < 19; i++) addToHistory('u1', `k${i}`)
    const list = readHistory('u1')
    expect(list).toHaveLength(20)
    expect(list[0]).toBe('k18')
    expect(list).not.toContain('beta')
    expect(list).toContain('alpha')
  })

  it('is kept per user, with "anon" for nobody', () => {
    addToHistory('u1', 'mine')
    addToHistory(null, 'nobody')
    expect(readHistory('u2')).toEqual([])
    expect(readHistory('u1')).toEqual(['mine'])
    expect(historyKey(undefined)).toBe('velnor_search_history_anon')
    expect(readHistory('')).toEqual(['nobody'])
    clearHistory('u1')
    expect(readHistory('u1')).toEqual([])
    expect(readHistory(null)).toEqual(['nobody'])
  })

  it.each([['{not json'], ['{"a":1}'], ['"text"'], ['[1, "", "ok", null]']])('reads %s as what it can', (stored) => {
    localStorage.setItem(historyKey('u1'), stored)
    expect(readHistory('u1')).toEqual(stored.includes('ok') ? ['ok'] : [])
  })

  it('a failing write is logged and ignored', () => {
    const storage = { getItem: () => null, setItem: () => { throw new Error('quota') }, removeItem: () => {} } as unknown as Storage
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    expect(addToHistory('u1', 'x', storage)).toEqual(['x'])
    expect(warn).toHaveBeenCalled()
    warn.mockRestore()
  })
})

describe('search rows', () => {
  it.each([
    ['missing section', undefined, { data: [], page: 1, limit: 5, total: 0, totalPages: 0 }],
    ['defaults from the list', { data: [{ id: 1 }, { id: 2 }] }, { page: 1, limit: 5, total: 2, totalPages: 1 }],
    ['total divided by limit', { data: [], total: 41, limit: 20 }, { total: 41, totalPages: 3 }],
    ['limit 0 counts as 1', { data: [], total: 3, limit: 0 }, { totalPages: 3 }],
    ['given values win', { data: [], page: 2, limit: 20, total: 50, totalPages: 9 }, { page: 2, totalPages: 9 }],
  ])('page record: %s', (_n, section, expected) => {
    expect(pageRecord(section)).toMatchObject(expected)
  })

  it.each([
    ['text', { text: 'hi', file: { fileName: 'a.pdf' } }, 'hi'],
    ['file', { text: '', file: { fileName: 'a.pdf' } }, '[文件] a.pdf'],
    ['rich text with an image', { richText: '<p>x<img src="y"></p>' }, '[图片]'],
    ['rich text without style, script and tags', { richText: '<style>p{}</style><p>Hello\n  <b>there</b></p><script>x()</script>' }, 'Hello there'],
    ['nothing', {}, ''],
    ['plain string', 'raw', 'raw'],
  ])('message content: %s', (_n, content, expected) => {
    expect(messageContentText(content)).toBe(expected)
  })

  it.each([
    ['https://files.example/a.pdf', 'https://files.example/a.pdf'],
    ['/uploads/a.pdf', 'http://127.0.0.1:4100/uploads/a.pdf'],
    ['blob:http://127.0.0.1:4100/abc', 'blob:http://127.0.0.1:4100/abc'],
    ['javascript:alert(1)', null],
    ['data:text/html,<script>x</script>', null],
  ])('file url %s opens as %s', (url, expected) => {
    expect(openableFileUrl(url, 'http://127.0.0.1:4100/')).toBe(expected)
  })
})

describe('in-conversation search rows', () => {
  const deps = () => ({
    isBlacklisted: (id: string) => id === 'blocked',
    logBlocked: vi.fn(),
    senderName: (id: string) => `name:${id}`,
  })

  it('drops blocked senders, logging each drop, and names anonymous senders without avatar', () => {
    const d = deps()
    const rows = toChatSearchRows(
      [
        { id: 'm1', senderId: 'u1', content: { text: 'hello' }, createdAt: 1 },
        { id: 'm2', senderId: 'blocked', content: { text: 'hello again' } },
        { id: 'm3', senderId: { id: 'blocked', avatar: 'x' }, content: 'hello 3' },
        { id: 'm4', senderId: { id: 'u2', avatar: 'a.png' }, content: { file: { fileName: 'hello.pdf' } }, metadata: { isAnonymous: true, anonymousNickname: 'Masked' } },
      ],
      'c1',
      'hello',
      d,
    )
    expect(rows.map((r) => [r.id, r.senderName, r.avatar, r.content])).toEqual([
      ['m1', 'name:u1', '', 'hello'],
      ['m4', 'Masked', '', 'hello.pdf'],
    ])
    expect(d.logBlocked.mock.calls).toEqual([
      [{ type: 'blocked:search:result', targetUserId: 'blocked', conversationId: 'c1', keyword: 'hello' }],
      [{ type: 'blocked:search:result', targetUserId: 'blocked', conversationId: 'c1', keyword: 'hello' }],
    ])
  })

  it('reads data.data, else data.messages.data', () => {
    expect(replyItems({ data: [{ id: 1 }] })).toEqual([{ id: 1 }])
    expect(replyItems({ messages: { data: [{ id: 2 }] } })).toEqual([{ id: 2 }])
    expect(replyItems(null)).toEqual([])
  })

  it('falls back to loaded messages containing the keyword, case-insensitive', () => {
    const msg = (id: string, content: unknown, extra: Record<string, unknown> = {}) => ({ id, conversationId: 'c1', senderId: 'u1', content, timestamp: 5, metadata: {}, ...extra })
    const found = loadedMatches([msg('a', 'Say HELLO'), msg('b', { text: 'nothing' }), msg('c', { text: 'hello' }, { isRecalled: true }), msg('d', { text: 'oh hello' })] as never, 'hello')
    expect(found.map((m) => m.id)).toEqual(['a', 'd'])
    expect(loadedMatches([msg('a', 'x')] as never, '  ')).toEqual([])
  })
})
