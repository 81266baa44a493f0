import { describe, expect, it } from 'vitest'
import { groupContacts, indexLetter, rankResults, searchKindOf, sortKey, toSearchResult } from './contactRules'
import './pinyinLoaded'

describe('index letter and sort key', () => {
  it.each([
    ['王小明', 'W', 'wangxiaoming'],
    ['  阿强', 'A', 'aqiang'],
    ['alice', 'A', 'alice'],
    ['Bob', 'B', 'Bob'],
    ['9lives', '#', '9lives'],
    ['😀x', '#', '😀x'],
    ['', '#', ''],
    [undefined, '#', ''],
  ])('%j → %s / %s', (name, letter, key) => {
    expect(indexLetter(name)).toBe(letter)
    expect(sortKey(name)).toBe(key)
  })

  it('groups by letter with "#" last and sorts inside a group by pinyin key', () => {
    const rows = ['Wendy', '9lives', '王小明', 'alice', '😀x', 'Bob', '吴'].map((nickname, i) => ({ userId: String(i), nickname, relationship: 'friend' }))
    const groups = groupContacts(rows)
    expect(groups.map((g) => g.letter)).toEqual(['A', 'B', 'W', '#'])
    expect(groups[2].contacts.map((c) => c.nickname)).toEqual(['王小明', 'Wendy', '吴'])
    expect(groups[3].contacts.map((c) => c.nickname).sort()).toEqual(['9lives', '😀x'])
  })
})

describe('add-friend search', () => {
  it.each([
    ['+86 (138) 0000-0000', 'phone'],
    ['13800000000', 'phone'],
    ['1234', 'username'],
    ['a@b', 'email'],
    ['bob', 'username'],
    ['12a45678', 'username'],
  ])('%s is searched as %s', (input, kind) => expect(searchKindOf(input)).toBe(kind))

  it('ranks equal above prefix above later match, shorter prefixes first, nicknames at 0.9', () => {
    const rows = [
      { username: 'xbob' },
      { username: 'bobby' },
      { username: 'bob' },
      { username: 'bobbyboy' },
      { username: 'zz', nickname: 'bob' },
      { username: 'none' },
    ]
    expect(rankResults(rows, ' BOB ').map((r) => r.username)).toEqual(['bob', 'zz', 'bobby', 'bobbyboy', 'xbob', 'none'])
    // Equal scores keep the service's order.
    expect(rankResults([{ username: 'qa' }, { username: 'qb' }], 'x').map((r) => r.username)).toEqual(['qa', 'qb'])
  })

  it('corrects the status from the requests the store holds', () => {
    const received = [{ userId: 'u1', status: 'pending', direction: 'received' }]
    const sent = [
      { userId: 'u2', status: 'rejected', direction: 'sent' },
      { userId: 'u3', status: 'pending', direction: 'sent' },
    ]
    const status = (raw: Record<string, unknown>) => toSearchResult(raw, received, sent).friendshipStatus
    expect(status({ userId: 'u1' })).toBe('pending_received')
    expect(status({ userId: 'u2', friendshipStatus: 'none' })).toBe('rejected')
    expect(status({ userId: 'u3' })).toBe('pending')
    expect(status({ userId: 'u1', isFriend: true })).toBe('accepted')
    expect(status({ userId: 'u4', friendshipStatus: 'bogus' })).toBe('none')
    expect(toSearchResult({ id: 'u5', profile: { nickname: 'P' }, username: 'p5' }, [], [])).toMatchObject({ userId: 'u5', name: 'P', isFriend: false })
  })
})
