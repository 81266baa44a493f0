import { IDBFactory } from 'fake-indexeddb'
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { runPhase, runPhaseNow } from '@/core/lifecycle'
import type { User } from '@/models/user'
import { offlineCache, resetOfflineCacheForTests } from './cache'
import { useConversationStore } from './conversationStore'
import { followCacheUser } from './setup'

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
