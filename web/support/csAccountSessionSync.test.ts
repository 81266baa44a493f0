import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'

const fake = vi.hoisted(() => ({
  conversations: [] as Record<string, unknown>[],
  prune: vi.fn(),
  clear: vi.fn(),
  listDomains: vi.fn(),
  storesLoaded: true,
}))
vi.mock('@/messaging', () => ({
  decodeChatRouteId: (v: unknown) => String(v ?? ''),
  loadedMessageStore: () =>
    fake.storesLoaded ? { conversations: fake.conversations, pruneGhostVisitorConversations: fake.prune, clearCsVisitorUnreadCounts: fake.clear } : null,
  loadedConversationStore: () => (fake.storesLoaded ? { getConversationById: () => null } : null),
}))
vi.mock('./api', () => ({ customerServiceAPI: { listDomains: fake.listDomains, setReceivingStatus: vi.fn() } }))

import { CS_MODE_KEY, useCustomerServiceStore } from './csStore'
import { snapshotCsUiModeForUser, syncCustomerServiceAfterAccountChange } from './csAccountSessionSync'

const chatRoute = { name: 'Chat', params: { id: 'v1' } }

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  fake.conversations = [{ id: 'v1', conversationType: 'cs_visitor' }, { id: 'p1', conversationType: 'user' }]
  fake.storesLoaded = true
  fake.prune.mockReset()
  fake.clear.mockReset()
  fake.listDomains.mockReset().mockResolvedValue({ success: true, data: { items: [{ domain: { id: 'd1' }, receivingStatus: 'idle' }] } })
})

describe('customer service after an account change', () => {
  it('leaves an open visitor chat when the new account lacks the feature, and turns its mode off', async () => {
    snapshotCsUiModeForUser('old', true)
    snapshotCsUiModeForUser('new', true)
    const router = { replace: vi.fn() }
    await syncCustomerServiceAfterAccountChange({ userId: 'new', csFeatureEnabled: false, router, route: chatRoute })
    expect(router.replace).toHaveBeenCalledWith('/messages')
    expect(fake.prune).toHaveBeenCalledWith(new Set())
    expect(fake.listDomains).not.toHaveBeenCalled()
    expect(JSON.parse(localStorage.getItem(CS_MODE_KEY) ?? '{}')).toEqual({ old: true })
    expect(useCustomerServiceStore().boundUserId).toBe('new')
  })

  it('keeps visitor chats of an agent in the mode, clears them when the mode is off', async () => {
    const router = { replace: vi.fn() }
    snapshotCsUiModeForUser('agent', true)
    await syncCustomerServiceAfterAccountChange({ userId: 'agent', csFeatureEnabled: true, router, route: chatRoute })
    expect(router.replace).not.toHaveBeenCalled()
    expect(fake.prune).not.toHaveBeenCalled()

    snapshotCsUiModeForUser('agent', false)
    await syncCustomerServiceAfterAccountChange({ userId: 'agent', csFeatureEnabled: true, router, route: chatRoute })
    expect(fake.prune).toHaveBeenCalledOnce()
    expect(router.replace).toHaveBeenCalledWith('/messages')
  })

  it('leaves a one-to-one chat open and the mode off for an agent who lost every membership', async () => {
    fake.listDomains.mockResolvedValue({ success: true, data: { items: [] } })
    snapshotCsUiModeForUser('agent', true)
    const router = { replace: vi.fn() }
    await syncCustomerServiceAfterAccountChange({ userId: 'agent', csFeatureEnabled: true, router, route: { name: 'Chat', params: { id: 'p1' } } })
    expect(router.replace).not.toHaveBeenCalled()
    expect(useCustomerServiceStore().uiMode).toBe(false)
    expect(localStorage.getItem(CS_MODE_KEY)).toBe('{}')
  })

  it('has nothing to clear before the message store has loaded, and still turns the mode off', async () => {
    fake.storesLoaded = false
    snapshotCsUiModeForUser('new', true)
    const router = { replace: vi.fn() }
    await syncCustomerServiceAfterAccountChange({ userId: 'new', csFeatureEnabled: false, router, route: { name: 'Home' } })
    expect(fake.prune).not.toHaveBeenCalled()
    expect(router.replace).not.toHaveBeenCalled()
    expect(useCustomerServiceStore().uiMode).toBe(false)
  })
})
