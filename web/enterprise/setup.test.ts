import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import { runPhaseNow } from '@/core/lifecycle'
import { loadedPart } from '@/core/loadedParts'
import { CURRENT_ENTERPRISE_KEY } from './storageKeys'
import './setup'

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
})

describe('enterprise across an account change', () => {
  it('forgets the chosen enterprise even when its store never loaded', () => {
    expect(loadedPart('enterpriseStore')).toBeUndefined()
    localStorage.setItem(CURRENT_ENTERPRISE_KEY, 'e-old')
    runPhaseNow('accountChanged', undefined)
    expect(localStorage.getItem(CURRENT_ENTERPRISE_KEY)).toBeNull()
  })

  it('empties a loaded store', async () => {
    const { useEnterpriseStore } = await import('./enterpriseStore')
    const store = useEnterpriseStore()
    store.setCurrentEnterprise({ id: 'e1', name: 'E' })
    expect(localStorage.getItem(CURRENT_ENTERPRISE_KEY)).toBe('e1')
    runPhaseNow('accountChanged', undefined)
    expect(store.currentEnterprise).toBeNull()
    expect(localStorage.getItem(CURRENT_ENTERPRISE_KEY)).toBeNull()
  })
})
