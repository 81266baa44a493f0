import { describe, it, expect } from 'vitest'
import { checkTexts, compareKeys, leaves, ZH_ONLY_KEYS } from './catalogueRules'
import { readCatalogues } from './files'

describe('catalogue files', () => {
  const { zh, en } = readCatalogues()

  it('zh-CN and en-US hold the same keys, with lists as lists of the same length', () => {
    expect(compareKeys(zh, en)).toEqual([])
  })

  it('every text is non-empty, compiles, and carries the same placeholders in both languages', () => {
    expect(checkTexts(zh, en)).toEqual([])
  })

  it('the zh-CN-only keys are present in zh-CN', () => {
    const z = leaves(zh)
    const present = ZH_ONLY_KEYS.filter((k) => typeof z.get(k) === 'string')
    expect(present).toEqual(ZH_ONLY_KEYS)
  })
})

describe('catalogue rules on planted faults', () => {
  it.each([
    ['same trees', { a: { b: 'x', l: ['1', '2'] } }, { a: { b: 'y', l: ['1', '2'] } }, []],
    ['key only in zh-CN', { a: { b: 'x', c: 'y' } }, { a: { b: 'x' } }, ['a.c: missing in en-US']],
    ['key only in en-US', { a: { b: 'x' } }, { a: { b: 'x', c: { d: 'y' } } }, ['a.c.d: missing in zh-CN']],
    ['namespace only in zh-CN, reported once', { a: { b: 'x' }, n: { p: 'x', q: 'y' } }, { a: { b: 'x' } }, ['n: namespace missing in en-US']],
    ['a text in one, a group in the other', { a: { b: 'x' } }, { a: { b: { c: 'x' } } }, ['a.b: missing in en-US', 'a.b.c: missing in zh-CN']],
    ['a list in zh-CN only', { a: { l: ['1', '2'] } }, { a: { l: '1, 2' } }, ['a.l: a list in zh-CN only']],
    ['lists of different length', { a: { l: ['1', '2', '3'] } }, { a: { l: ['1', '2'] } }, ['a.l: list of 3 in zh-CN, 2 in en-US']],
    ['the zh-CN-only keys may be absent from en-US', { approvals: { dashboardLabel: '审批看板', x: '1' } }, { approvals: { x: '1' } }, []],
    [
      'a zh-CN-only key present in en-US',
      { approvals: { dashboardLabel: '审批看板' } },
      { approvals: { dashboardLabel: 'Dashboard' } },
      ['approvals.dashboardLabel: must stay out of en-US (English screens show the Chinese text)'],
    ],
  ])('%s', (_name, zh, en, expected) => {
    expect(compareKeys(zh, en)).toEqual(expected)
  })

  // Each row plants one fault in en-US (zh-CN is the clean twin) and names the finding expected.
  it.each([
    ['empty text', '', 'a.k (en-US): empty text'],
    ['blank text', '  ', 'a.k (en-US): empty text'],
    ['number instead of text', 3, 'a.k (en-US): not a text (number)'],
    ['null', null, 'a.k (en-US): not a text (null)'],
    ['stray opening brace', 'Hello {name', 'a.k (en-US): Unterminated closing brace'],
    ['stray closing brace', 'Hello name}', 'a.k (en-US): Unbalanced closing brace'],
    ['bare at sign', 'Mail me at a@b.c', 'a.k (en-US): "@" starts a linked message'],
    ['linked message', '@:common.ok', 'a.k (en-US): "@" starts a linked message'],
    ['bar making a plural', 'one | two', 'a.k (en-US): "|" makes this a plural message'],
    ['positional placeholder', 'Hi {0}', 'a.k (en-US): positional placeholder {0}'],
    ['misspelt brand placeholder', 'Welcome to __APP_NAM__', 'a.k (en-US): unknown brand placeholder __APP_NAM__'],
  ])('%s is reported', (_name, bad, expected) => {
    const problems = checkTexts({ a: { k: 'Hi {name}' } }, { a: { k: bad } })
    expect(problems.some((p) => p.startsWith(expected)), problems.join('\n')).toBe(true)
  })

  it.each([
    ['a literal at sign', "邮箱 name{'@'}example.com", "Mail name{'@'}example.com"],
    ['a brand placeholder', '欢迎使用 __APP_NAME_ZH__', 'Welcome to __APP_NAME_FULL__'],
    ['a placeholder with spaces', '你好 {name}', 'Hi { name }'],
    ['an enciphered value', 'U2FsdGVkX1+8m2Zk', 'U2FsdGVkX1/3a9Q='],
  ])('%s passes', (_name, zhText, enText) => {
    expect(checkTexts({ a: { k: zhText } }, { a: { k: enText } })).toEqual([])
  })

  it('allows bars in the settings search words, which are split, not compiled as plurals', () => {
    expect(checkTexts({ settings: { searchKeywords: { g: '通用|主题' } } }, { settings: { searchKeywords: { g: 'general|theme' } } })).toEqual([])
  })

  it('reports placeholders that differ, either way, with the key path; list members by index', () => {
    const zh = { a: { one: '{count} 条', two: '{name} 和 {other}', list: ['{n} 天', '{n} 周'] } }
    const en = { a: { one: '{count} items from {name}', two: '{name}', list: ['{n} days', '{m} weeks'] } }
    expect(checkTexts(zh, en)).toEqual([
      'a.one: placeholders differ: zh-CN {count}, en-US {count} {name}',
      'a.two: placeholders differ: zh-CN {name} {other}, en-US {name}',
      'a.list[1]: placeholders differ: zh-CN {n}, en-US {m}',
    ])
  })

  it('checks list members one by one and rejects an empty list', () => {
    expect(checkTexts({ a: { l: ['一', ''], e: [] } }, { a: { l: ['one', 'two'], e: [] } })).toEqual([
      'a.l[1] (zh-CN): empty text',
      'a.e (zh-CN): empty list',
      'a.e (en-US): empty list',
    ])
  })
})
