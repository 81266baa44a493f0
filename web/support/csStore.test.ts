import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

const api = vi.hoisted(() => ({
  listDomains: vi.fn(),
  setReceivingStatus: vi.fn(),
}))
vi.mock('./api', () => ({ customerServiceAPI: api }))

import { useCustomerServiceStore } from './csStore'

const membership = (id: string, receivingStatus: string) => ({ domain: { id }, receivingStatus })

beforeEach(() => {
  setActivePinia(createPinia())
  api.listDomains.mockReset().mockResolvedValue({ success: true, data: { items: [membership('a', 'receiving'), membership('b', 'idle')] } })
  api.setReceivingStatus.mockReset().mockResolvedValue({ success: true, message: '' })
})
afterEach(() => vi.useRealTimers())

describe('the customer-service store', () => {
  it('refreshes at most every 15 s after a load unless forced, and shares a running refresh', async () => {
    vi.useFakeTimers()
    const store = useCustomerServiceStore()
    await Promise.all([store.refresh(), store.refresh()])
    expect(api.listDomains).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(10_000)
    await store.refresh()
    expect(api.listDomains).toHaveBeenCalledTimes(1)
    await store.refresh(true)
    expect(api.listDomains).toHaveBeenCalledTimes(2)
    vi.advanceTimersByTime(15_001)
    await store.refresh()
    expect(api.listDomains).toHaveBeenCalledTimes(3)
  })

  it('keeps the memberships after a failed refresh and still counts as loaded', async () => {
    const store = useCustomerServiceStore()
    await store.refresh(true)
    api.listDomains.mockResolvedValue({ success: false, message: 'down' })
    await store.refresh(true)
    expect(store.loaded).toBe(true)
    expect(store.memberships).toHaveLength(2)
  })

  it('receiving in B pauses A locally before the forced refresh answers', async () => {
    const store = useCustomerServiceStore()
    await store.refresh(true)
    let seen: unknown[] = []
    api.listDomains.mockImplementation(async () => {
      seen = store.memberships.map((m) => m.receivingStatus)
      return { success: false, message: '' }
    })
    await store.setActiveDomain('b')
    expect(api.setReceivingStatus).toHaveBeenCalledWith('b', 'receiving')
    expect(seen).toEqual(['paused', 'receiving'])
    expect(await store.setActiveDomain('')).toEqual({ success: false, message: 'domainId 必填' })
  })

  it('clears the active domain to the given status, or answers that none is active', async () => {
    const store = useCustomerServiceStore()
    await store.refresh(true)
    api.listDomains.mockResolvedValue({ success: false, message: '' })
    await store.clearActiveDomain('idle')
    expect(api.setReceivingStatus).toHaveBeenCalledWith('a', 'idle')
    expect(store.activeDomainId).toBeNull()
    const none = await store.clearActiveDomain()
    expect(none).toMatchObject({ success: true, message: 'no active domain' })
    expect(api.setReceivingStatus).toHaveBeenCalledTimes(1)
  })
})
