import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import { wsClient } from '@/realtime'
import { useGroupStore } from './groupStore'
import './setup'

beforeEach(() => setActivePinia(createPinia()))

describe("a person's new name or picture pushed by the service", () => {
  function seed() {
    const store = useGroupStore()
    store.setGroupMembers('g1', [
      { userId: 'bob', nickname: 'Bob', avatar: '/a/bob.png', groupNickname: '老鲍', role: 'member' },
      { userId: 'carol', nickname: 'Carol', avatar: '/a/carol.png', role: 'owner' },
    ])
    store.setGroupMembers('g2', [{ user: { id: 'bob', nickname: 'Bob', avatar: '/a/bob.png' }, role: 'admin' }])
    store.setGroupMembers('g3', [{ userId: 'carol', nickname: 'Carol' }])
    return store
  }

  it('reaches the person in every group held, keeping the group nickname, role and the others', () => {
    const store = seed()
    const g3 = store.getGroupMembers('g3')
    wsClient.emit('user.profile.updated', { userId: 'bob', nickname: 'Robert', avatar: '/a/robert.png', username: 'bob' })
    expect(store.getMember('g1', 'bob')).toMatchObject({ nickname: 'Robert', avatar: '/a/robert.png', groupNickname: '老鲍', role: 'member' })
    expect(store.getMember('g2', 'bob')).toMatchObject({ nickname: 'Robert', avatar: '/a/robert.png', role: 'admin' })
    expect(store.getMember('g1', 'carol')).toMatchObject({ nickname: 'Carol', avatar: '/a/carol.png' })
    // A group without the person keeps its very list (no needless redraw).
    expect(store.getGroupMembers('g3')).toBe(g3)
  })

  it('changes only the fields the frame carries', () => {
    const store = seed()
    wsClient.emit('user.profile.updated', { userId: 'carol', avatar: '/a/new.png' })
    expect(store.getMember('g1', 'carol')).toMatchObject({ nickname: 'Carol', avatar: '/a/new.png' })
    expect(store.getMember('g3', 'carol')).toMatchObject({ nickname: 'Carol', avatar: '/a/new.png' })
  })

  it.each([[null], [{ nickname: 'x' }], [{ userId: 'bob' }], [{ userId: 'nobody', nickname: 'x' }]])('leaves the lists alone for %j', (payload) => {
    const store = seed()
    const before = store.groupMembers
    wsClient.emit('user.profile.updated', payload)
    expect(store.groupMembers).toBe(before)
  })
})
