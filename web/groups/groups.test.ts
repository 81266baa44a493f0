import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { membersOf } from './api'
import { useGroupStore } from './groupStore'

describe('group members', () => {
  beforeEach(() => setActivePinia(createPinia()))

  it.each([
    ['a plain array', [{ userId: 'u1' }], 1],
    ['data.members', { members: [{ userId: 'u1' }, { userId: 'u2' }] }, 2],
    ['data.data.members', { data: { members: [{ userId: 'u1' }] } }, 1],
    ['data.list', { list: [{ userId: 'u1' }, 'junk'] }, 1],
    ['nothing usable', { members: 'no' }, 0],
  ])('reads the list from %s', (_n, data, count) => {
    expect(membersOf(data)).toHaveLength(count)
  })

  it('keeps each member by user id with a role, from plain or populated records', () => {
    const store = useGroupStore()
    store.setGroupMembers('g1', [
      { userId: { _id: 'u1', nickname: 'Ann', username: 'ann' }, role: 'owner' },
      { userId: 'u2', nickname: 'Ben' },
      { role: 'admin' },
    ])
    expect(store.getGroupMembers('g1').map((m) => [m.userId, m.role, m.nickname])).toEqual([
      ['u1', 'owner', 'Ann'],
      ['u2', 'member', 'Ben'],
    ])
    expect(store.memberRole('g1', 'u1')).toBe('owner')
    expect(store.memberRole('g1', 'nobody')).toBe('')
    expect(store.memberRole('g2', 'u1')).toBe('')
  })
})
