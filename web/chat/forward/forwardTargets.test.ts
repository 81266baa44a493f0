import { describe, expect, it } from 'vitest'
import { filterTargets, mergeTargets, needsUserRecord, targetAvatar, targetName, type TargetNaming } from './forwardTargets'

const t = (key: string) => `<${key}>`
const naming = (over: Partial<TargetNaming> = {}): TargetNaming => ({
  t,
  currentUserId: 'me',
  conversationName: () => '',
  peerName: (u) => String(u?.nickname ?? ''),
  fetchedUser: () => undefined,
  ...over,
})

describe('mergeTargets', () => {
  it('adds list entries; a present record takes the entry under its own keys, its name and avatar winning only when set', () => {
    const merged = mergeTargets(
      [
        { id: 'a', name: 'Own', avatar: '', extra: 1 },
        { id: 'b', name: '', avatar: 'own.png' },
      ],
      [
        { id: 'a', name: 'List', avatar: 'list.png', lastMessage: 'hi', extra: 2 },
        { id: 'b', name: 'ListB', avatar: 'listb.png' },
        { id: 'c', name: 'C' },
        { id: '', name: 'dropped' },
      ],
    )
    expect(merged).toEqual([
      { id: 'a', name: 'Own', avatar: 'list.png', lastMessage: 'hi', extra: 1 },
      { id: 'b', name: 'ListB', avatar: 'own.png' },
      { id: 'c', name: 'C' },
    ])
  })
})

describe('targetName', () => {
  const cases: Array<[string, Record<string, unknown>, Partial<TargetNaming>, { name: string; loading: boolean }]> = [
    ['own name', { id: '1', name: 'Team' }, {}, { name: 'Team', loading: false }],
    ['a fallback name is not a name', { id: '1', name: '<common.fallback.unnamedConv>', displayName: 'Shown' }, {}, { name: 'Shown', loading: false }],
    ['group without a name', { id: '1', conversationType: 'group', groupName: '' }, {}, { name: '<common.fallback.group>', loading: false }],
    ['private: the conversation display name', { id: '1', type: 'user', targetId: 'u2' }, { conversationName: () => 'Remark' }, { name: 'Remark', loading: false }],
    ['private: the target user', { id: '1', type: 'user', targetId: 'u2', targetUser: { nickname: 'Tu' } }, {}, { name: 'Tu', loading: false }],
    ['private: a fetched user', { id: '1', type: 'user', targetId: 'u2' }, { fetchedUser: () => ({ nickname: 'Fetched' }) }, { name: 'Fetched', loading: false }],
    [
      'private: the first other participant',
      { id: '1', type: 'user', targetId: 'u2', participants: [{ userId: 'me', name: 'Me' }, { userId: 'u2', name: 'Peer' }] },
      {},
      { name: 'Peer', loading: false },
    ],
    ['private: waiting for the user record', { id: '1', type: 'user', targetId: 'u2' }, {}, { name: '<common.loading>', loading: true }],
    ['private: the record came back empty', { id: '1', type: 'user', targetId: 'u2' }, { fetchedUser: () => null }, { name: '<common.fallback.conversation>', loading: false }],
    ['title before loading', { id: '1', type: 'user', targetId: 'u2', title: 'T' }, {}, { name: 'T', loading: false }],
  ]
  it.each(cases)('%s', (_, c, over, expected) => {
    expect(targetName(c as never, naming(over))).toEqual(expected)
  })

  it('asks for a user record only for private targets without a usable name', () => {
    expect(needsUserRecord({ id: '1', type: 'user', targetId: 'u2' }, naming())).toBe(true)
    expect(needsUserRecord({ id: '1', type: 'user', targetId: 'u2', name: 'Named' }, naming())).toBe(false)
    expect(needsUserRecord({ id: '1', conversationType: 'group', targetId: 'g' }, naming())).toBe(false)
  })
})

describe('targetAvatar and filterTargets', () => {
  it('takes the first avatar there is, seeding the rule with the peer id', () => {
    expect(targetAvatar({ id: 'c', type: 'user', targetId: 'u2', avatar: 'a.png' }, 'me')).toEqual({ src: 'a.png', seed: 'u2' })
    expect(targetAvatar({ id: 'c', conversationType: 'group', groupAvatar: 'g.png' }, 'me')).toEqual({ src: 'g.png', seed: 'c' })
    expect(targetAvatar({ id: 'c', type: 'user', targetId: 'u2', participants: [{ userId: 'me', avatar: 'm.png' }, { userId: 'u2', avatar: 'p.png' }] }, 'me').src).toBe('p.png')
    expect(targetAvatar({ id: 'c', type: 'user', targetId: 'u2' }, 'me', { avatar: 'f.png' }).src).toBe('f.png')
  })

  it('filters by the lowercased name', () => {
    const rows = [{ name: 'Alice' }, { name: 'BOB' }, { name: '研发群' }]
    expect(filterTargets(rows, ' bo ', (r) => r.name)).toEqual([{ name: 'BOB' }])
    expect(filterTargets(rows, '研发', (r) => r.name)).toEqual([{ name: '研发群' }])
    expect(filterTargets(rows, '', (r) => r.name)).toHaveLength(3)
  })
})
