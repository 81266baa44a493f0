import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import { useConversationStore } from './conversationStore'

beforeEach(() => setActivePinia(createPinia()))

describe('conversation store', () => {
  it('inserts, then merges over the stored entry', () => {
    const store = useConversationStore()
    store.addOrUpdateConversation({ conversationId: 'c1', name: 'A', memberCount: 3 })
    store.addOrUpdateConversation({ id: 'c1', name: 'B' })
    expect(store.getConversationById('c1')).toEqual({ id: 'c1', conversationId: 'c1', name: 'B', memberCount: 3 })
    expect(store.conversations).toHaveLength(1)
  })

  it('keeps a stored unread count of 0 against a positive one, and takes other counts', () => {
    const store = useConversationStore()
    store.addOrUpdateConversation({ id: 'c1', unreadCount: 0 })
    store.addOrUpdateConversation({ id: 'c1', unreadCount: 4 })
    expect(store.getConversationById('c1')?.unreadCount).toBe(0)
    store.addOrUpdateConversation({ id: 'c2', unreadCount: 2 })
    store.addOrUpdateConversation({ id: 'c2', unreadCount: 5 })
    expect(store.getConversationById('c2')?.unreadCount).toBe(5)
  })

  it('replaces the list on each change, clears unread counts and removes entries', () => {
    const store = useConversationStore()
    store.addOrUpdateConversation({ id: 'c1', unreadCount: 3 })
    const before = store.conversations
    store.clearUnreadCount('c1')
    expect(store.conversations).not.toBe(before)
    expect(store.getConversationById('c1')?.unreadCount).toBe(0)
    store.removeConversation('c1')
    expect(store.getConversationById('c1')).toBeUndefined()
  })

  it('ignores items without an id', () => {
    const store = useConversationStore()
    expect(store.addOrUpdateConversation({ name: 'x' })).toBeUndefined()
    expect(store.conversations).toEqual([])
  })
})
