import { IDBFactory } from 'fake-indexeddb'
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { onPhase, runPhase, runPhaseNow } from '@/core/lifecycle'
import type { User } from '@/models/user'
import { offlineCache, resetOfflineCacheForTests } from './cache'
import { useConversationStore } from './conversationStore'
import { useMessageStore } from './messageStore'
import { followCacheUser } from './setup'
import { useUserStore } from '@/account'
import { normalizeUser } from '@/models/user'
import { mapConversation } from '@/models/conversation'
import { wsClient } from '@/realtime'
import { service } from '@/core/request'
import { fakeService, ok } from '@/core/testSupport'

const user = (id: string) => ({ id }) as unknown as User

beforeEach(async () => {
  setActivePinia(createPinia())
  await resetOfflineCacheForTests()
  globalThis.indexedDB = new IDBFactory()
})

describe('messaging in session life', () => {
  it("makes the loaded user the cache user and drops other users' read statuses for good", async () => {
    await runPhase('userLoaded', { user: user('A') })
    expect(offlineCache.getCurrentUserId()).toBe('A')
    await offlineCache.saveReadStatus('c1', 2)

    runPhaseNow('sessionClosing', undefined)
    expect(offlineCache.getCurrentUserId()).toBe('anon')

    await runPhase('userLoaded', { user: user('B') })
    await vi.waitFor(async () => {
      offlineCache.setCurrentUserId('A')
      expect(await offlineCache.getReadStatus('c1')).toBeNull()
    })
  })

  it('keeps the read statuses of the same user signing in again', async () => {
    followCacheUser('A')
    await offlineCache.saveReadStatus('c1', 2)
    followCacheUser('A')
    expect(await offlineCache.getReadStatus('c1')).toMatchObject({ unreadCount: 2 })
  })

  it('empties the conversation details on an account change', () => {
    const store = useConversationStore()
    store.addOrUpdateConversation({ id: 'c1' })
    runPhaseNow('accountChanged', undefined)
    expect(store.conversations).toEqual([])
  })
})

describe('a profile change pushed by the service', () => {
  const ctx = { currentUserId: 'me', previewFromText: (t: string) => t, systemText: () => '', defaultSystemText: '', removedText: '' }
  const msg = (id: string, senderId: string, sender?: Record<string, unknown>) =>
    ({ id, conversationId: 'c-bob', senderId, sender, content: id, messageType: 'text', status: 'sent', createdAt: '2026-01-01T00:00:00Z' }) as never

  function seed() {
    const users = useUserStore()
    users.user = normalizeUser({ id: 'me', username: 'me', nickname: 'Old me', avatar: '/a/old-me.png' })
    const messages = useMessageStore()
    messages.conversations = [
      mapConversation({ conversationId: 'c-bob', type: 'private', targetId: 'bob', name: 'Bob', nickname: 'Bob', avatar: '/a/bob.png' }, ctx),
      mapConversation({ conversationId: 'c-carol', type: 'private', targetId: 'carol', name: 'Carol', avatar: '/a/carol.png' }, ctx),
      mapConversation({ conversationId: 'g1', type: 'group', groupId: 'bob', name: 'A group', avatar: '/a/g.png' }, ctx),
    ]
    messages.messages['c-bob'] = [msg('m1', 'bob', { id: 'bob', nickname: 'Bob', avatar: '/a/bob.png' }), msg('m2', 'me', { id: 'me', nickname: 'Old me' }), msg('m3', 'bob')]
    useConversationStore().addOrUpdateConversation({ id: 'c-bob', name: 'Bob', avatar: '/a/bob.png' })
    return { users, messages }
  }

  it("renames and re-pictures the person's one-to-one row, its detail and the sender of every held message", () => {
    const { messages } = seed()
    wsClient.emit('user.profile.updated', { userId: 'bob', nickname: 'Robert', avatar: '/a/robert.png' })
    const row = (id: string) => messages.conversations.find((c) => c.id === id)!
    expect(row('c-bob')).toMatchObject({ name: 'Robert', nickname: 'Robert', avatar: '/a/robert.png' })
    expect(row('c-carol')).toMatchObject({ name: 'Carol', avatar: '/a/carol.png' })
    // A group whose id happens to equal the person's is not the person.
    expect(row('g1')).toMatchObject({ name: 'A group', avatar: '/a/g.png' })
    expect(useConversationStore().getConversationById('c-bob')).toMatchObject({ name: 'Robert', avatar: '/a/robert.png' })
    const senders = messages.messages['c-bob']!.map((m) => m.sender)
    expect(senders).toEqual([
      { id: 'bob', nickname: 'Robert', avatar: '/a/robert.png' },
      { id: 'me', nickname: 'Old me' },
      { id: 'bob', nickname: 'Robert', avatar: '/a/robert.png' },
    ])
  })

  it("updates the signed-in user's own record where the app reads the shown name and picture", () => {
    const { users, messages } = seed()
    wsClient.emit('user.profile.updated', { userId: 'me', nickname: 'New me', avatar: '/a/new-me.png' })
    expect(users.user).toMatchObject({ nickname: 'New me', avatar: '/a/new-me.png', profile: { nickname: 'New me', avatar: '/a/new-me.png' } })
    expect(messages.messages['c-bob']![1]!.sender).toEqual({ id: 'me', nickname: 'New me', avatar: '/a/new-me.png' })
  })

  it.each([[null], [{ nickname: 'x' }], [{ userId: 'bob' }], [{ userId: '', nickname: 'x' }]])('ignores a frame without a person or fields: %j', (payload) => {
    const { users, messages } = seed()
    const before = JSON.stringify([users.user, messages.conversations, messages.messages])
    wsClient.emit('user.profile.updated', payload)
    expect(JSON.stringify([users.user, messages.conversations, messages.messages])).toBe(before)
  })
})

describe('the offline cache as the security hub sees it', () => {
  it('reports the real cache size and empties it', async () => {
    const { localCacheBytes, clearLocalCache } = await import('@/account')
    followCacheUser('A')
    const message = { id: 'm1', conversationId: 'c1', senderId: 'B', content: 'x'.repeat(2000), messageType: 'text', createdAt: new Date().toISOString() }
    await offlineCache.saveMessages('c1', [message as never])
    const before = await localCacheBytes()
    expect(before).toBeGreaterThan(2000)
    await clearLocalCache()
    expect(await localCacheBytes()).toBeLessThan(before)
    expect(await offlineCache.getMessages('c1')).toHaveLength(0)
  })
})

describe('the message handlers', () => {
  it('are registered, their code loaded on the way, before the sign-in step that opens the realtime connection (order 10)', async () => {
    const on = vi.spyOn(wsClient, 'on')
    let inBeforeConnection = false
    const off = onPhase('signedIn', () => void (inBeforeConnection = on.mock.calls.some(([event]) => event === 'new_message')), {
      order: 10,
      name: 'realtime connection (stand-in)',
    })
    try {
      await runPhase('signedIn', { user: user('A') })
    } finally {
      off()
    }
    expect(inBeforeConnection).toBe(true)
  })
})

describe("a resumed session's first conversations", () => {
  it("are asked for once the user is in, with the user's enterprise, and once only", async () => {
    const asked: unknown[] = []
    const svc = fakeService((c) => {
      if (c.url !== '/messages/conversations') return ok({})
      asked.push(c.params)
      return ok({ conversations: [] })
    })
    const before = service.defaults.adapter
    service.defaults.adapter = svc.adapter
    try {
      await runPhase('rootMounted', { inShell: false, mobileAgent: false, restoringSession: true })
      // The store's code is in, the user is not: nothing is asked for without the enterprise.
      await import('./storeWiring')
      await new Promise((r) => setTimeout(r, 0))
      expect(svc.count('/messages/conversations')).toBe(0)

      const users = useUserStore()
      users.user = normalizeUser({ id: 'u1', currentEnterpriseId: 'e7' })
      await runPhase('userLoaded', { user: users.user })
      await vi.waitFor(() => expect(svc.count('/messages/conversations')).toBe(1))
      expect(asked[0]).toMatchObject({ page: 1, limit: 50, enterpriseId: 'e7' })
      await vi.waitFor(() => expect(useMessageStore().conversationsSyncedFromApi).toBe(true))

      // A later user load (a profile edit) asks for nothing more.
      await runPhase('userLoaded', { user: users.user })
      await new Promise((r) => setTimeout(r, 0))
      expect(svc.count('/messages/conversations')).toBe(1)
    } finally {
      service.defaults.adapter = before
    }
  })
})
