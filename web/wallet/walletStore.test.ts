import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'

const configs = vi.hoisted(() => ({ value: {} as Record<string, unknown>, calls: 0, fail: false }))
vi.mock('@/core/publicConfig', () => ({
  getPublicConfigs: async () => {
    configs.calls += 1
    if (configs.fail) throw new Error('offline')
    return configs.value
  },
}))

import { useWalletStore } from './walletStore'

beforeEach(() => {
  setActivePinia(createPinia())
  configs.value = {}
  configs.calls = 0
  configs.fail = false
})

describe('wallet store', () => {
  it('reads the configuration once, shares a read in flight and reads again when forced', async () => {
    configs.value = { wallet: { pointsDisplaySymbol: 'P', pointsSymbolPosition: 'prefix', amountFractionDigits: 2, walletEnabled: true } }
    const store = useWalletStore()
    await Promise.all([store.fetchDisplayConfig(), store.fetchDisplayConfig()])
    expect(configs.calls).toBe(1)
    expect(store.formatPoints(1234567, { sign: '+' })).toBe('+P1,234,567.00')
    expect(store.formatPoints(-5)).toBe('P5.00')
    configs.value = { wallet: { walletEnabled: false } }
    await store.fetchDisplayConfig(true)
    expect(configs.calls).toBe(2)
    expect(store.formatPoints(1234567)).toBe('1,234,567')
  })

  it('gates every feature on the wallet switch and red packets on their own switches', async () => {
    configs.value = { wallet: { walletEnabled: false, pointsRechargeEnabled: true, redPacketEnabled: true } }
    const store = useWalletStore()
    await store.fetchDisplayConfig(true)
    expect([store.walletEnabled, store.pointsRechargeEnabled, store.pointsWithdrawalEnabled, store.privateRedPacketEnabled, store.groupRedPacketEnabled]).toEqual([false, false, false, false, false])
    configs.value = { wallet: { redPacketGroupEnabled: false } }
    await store.fetchDisplayConfig(true)
    expect([store.walletEnabled, store.privateRedPacketEnabled, store.groupRedPacketEnabled]).toEqual([true, true, false])
  })

  it('falls back to every default when the configuration cannot be read', async () => {
    configs.fail = true
    const store = useWalletStore()
    await store.fetchDisplayConfig(true)
    expect(store.walletEnabled).toBe(true)
    expect(store.currency).toBe('积分')
    expect(store.amountUnitLabel).toBe('积分')
    expect(store.redPacketMaxAmount).toBe(1_000_000)
  })
})
