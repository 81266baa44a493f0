import { describe, expect, it } from 'vitest'
import {
  addPending,
  buildMentionCandidates,
  buildMentionMetadata,
  filterMentionCandidates,
  findMentionTrigger,
  insertMention,
  prunePending,
  validateMentionText,
  type MentionMember,
} from './mentions'

const members: MentionMember[] = [
  { userId: 'me', role: 'member', nickname: 'Me' },
  { userId: 'u1', role: 'owner', groupNickname: '群昵称', nickname: 'Nick1', username: 'alice' },
  { userId: 'u2', role: 'member', nickname: '', username: 'bob' },
  { userId: 'u3', role: 'admin' },
]

describe('mention candidates', () => {
  it.each([
    { name: 'member', isManager: false, anonymous: false, ids: ['u1', 'u2', 'u3'] },
    { name: 'owner or admin', isManager: true, anonymous: false, ids: ['all', 'u1', 'u2', 'u3'] },
    { name: 'anonymous manager', isManager: true, anonymous: true, ids: ['all'] },
    { name: 'anonymous member', isManager: false, anonymous: true, ids: [] },
  ])('$name', ({ isManager, anonymous, ids }) => {
    const list = buildMentionCandidates({ members, selfId: 'me', isManager, anonymous })
    expect(list.map((c) => c.userId)).toEqual(ids)
  })

  it('labels by remark first but never inserts the remark', () => {
    const list = buildMentionCandidates({ members, selfId: 'me', isManager: false, anonymous: false, remarkOf: (id) => (id === 'u1' ? '老板' : undefined) })
    expect(list.map((c) => [c.displayLabel, c.insertName])).toEqual([
      ['老板', '群昵称'],
      ['bob', 'bob'],
      ['u3', 'u3'],
    ])
  })

  it('filters by label and, for users, by user name', () => {
    const list = buildMentionCandidates({ members, selfId: 'me', isManager: true, anonymous: false })
    expect(filterMentionCandidates(list, 'ALI').map((c) => c.userId)).toEqual(['u1'])
    expect(filterMentionCandidates(list, '所有').map((c) => c.userId)).toEqual(['all'])
    expect(filterMentionCandidates(list, '').length).toBe(4)
  })
})

describe('mention trigger', () => {
  it.each([
    ['@', 1, ''],
    ['hi @al', 6, 'al'],
    ['hi，@al', 6, 'al'],
    ['(@x', 3, 'x'],
    ['mail a@b', 8, null],
    ['@al ice', 7, null],
    ['@al\nice', 7, null],
    ['@al\u3000x', 5, null],
    [`@${'a'.repeat(30)}`, 31, 'a'.repeat(30)],
    [`@${'a'.repeat(31)}`, 32, null],
    ['no at sign', 10, null],
  ])('%j at %i → %j', (text, caret, query) => {
    expect(findMentionTrigger(text, caret)?.query ?? null).toBe(query)
  })
})

describe('inserting and metadata', () => {
  const [all, alice, bob] = buildMentionCandidates({ members, selfId: 'me', isManager: true, anonymous: false })

  it('replaces the query by the name and one space, caret after it', () => {
    const text = 'hi @al and more'
    const trigger = findMentionTrigger(text, 6)!
    const r = insertMention(text, trigger, 6, alice!)
    expect(r.text).toBe('hi @群昵称  and more')
    expect(r.caret).toBe('hi @群昵称 '.length)
  })

  it('adds each user once and drops those whose text is gone', () => {
    let pending = addPending([], alice!)
    pending = addPending(pending, alice!)
    pending = addPending(pending, all!)
    pending = addPending(pending, bob!)
    expect(pending.map((p) => p.userId)).toEqual(['u1', 'u2'])
    expect(prunePending(pending, 'only @bob here').map((p) => p.userId)).toEqual(['u2'])
  })

  const pending = [
    { userId: 'u1', name: '群昵称' },
    { userId: 'u2', name: 'bob' },
  ]
  it.each([
    { name: 'piece names one user', piece: 'hey @bob', mentionAll: false, isManager: false, anonymous: false, want: { mentions: [{ userId: 'u2', name: 'bob' }], mentionAll: false } },
    { name: 'nobody', piece: 'hello', mentionAll: false, isManager: true, anonymous: false, want: null },
    { name: 'everyone typed by a manager', piece: '@所有人 hi', mentionAll: false, isManager: true, anonymous: false, want: { mentions: [], mentionAll: true } },
    { name: 'everyone flag carries to a later piece', piece: 'second piece', mentionAll: true, isManager: true, anonymous: false, want: { mentions: [], mentionAll: true } },
    { name: 'everyone from a member counts for nothing', piece: '@所有人', mentionAll: true, isManager: false, anonymous: false, want: null },
    { name: 'anonymous hides user mentions', piece: '@bob @所有人', mentionAll: false, isManager: true, anonymous: true, want: { mentions: [], mentionAll: true } },
    { name: 'anonymous member', piece: '@bob', mentionAll: false, isManager: false, anonymous: true, want: null },
  ])('$name', ({ piece, mentionAll, isManager, anonymous, want }) => {
    expect(buildMentionMetadata(piece, { pending, mentionAll, isManager, anonymous })).toEqual(want)
  })

  it.each([
    [{ isGroup: true, isManager: false }, '@所有人 开会', '仅群主和管理员可以@所有人'],
    [{ isGroup: true, isManager: true }, '@所有人 开会', null],
    [{ isGroup: true, isManager: false }, '@bob 开会', null],
    [{ isGroup: false, isManager: false }, '@所有人', null],
  ])('validate %j %j', (opts, text, want) => {
    expect(validateMentionText(text, opts)).toBe(want)
  })
})
