import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createI18n } from 'vue-i18n'
import { createMemoryHistory, createRouter } from 'vue-router'
import { defineComponent, h } from 'vue'
import { catalogues } from '@/core/i18n'

const svc = vi.hoisted(() => ({
  detail: null as Record<string, unknown> | Error | null,
  claimed: null as Record<string, unknown> | null,
  synced: [] as unknown[][],
  balanceReads: 0,
  users: {} as Record<string, Record<string, unknown> | null>,
  userReads: [] as string[],
}))
vi.mock('@/contacts', async (original) => {
  const real = await original<typeof import('@/contacts')>()
  return {
    ...real,
    contactAPI: {
      ...real.contactAPI,
      getContactDetail: async (id: string) => {
        svc.userReads.push(id)
        const u = svc.users[id]
        return u ? { success: true, data: u } : { success: false, code: 404, message: 'no' }
      },
    },
  }
})
vi.mock('@/core/publicConfig', () => ({ getPublicConfigs: async () => ({}) }))
vi.mock('@/messaging', async (original) => {
  const real = await original<typeof import('@/messaging')>()
  return { ...real, useMessageStore: () => ({ syncRedPacketMessageMetadata: (...args: unknown[]) => svc.synced.push(args) }) }
})
vi.mock('../api', async (original) => {
  const real = await original<typeof import('../api')>()
  return {
    ...real,
    walletAPI: {
      ...real.walletAPI,
      getBalance: async () => {
        svc.balanceReads += 1
        return { success: true, data: { balance: 5 }, message: '' }
      },
    },
  }
})
vi.mock('../redPacketAPI', () => ({
  redPacketAPI: {
    getDetail: async () => {
      if (svc.detail instanceof Error) throw svc.detail
      return svc.detail
    },
    claim: async () => svc.claimed,
  },
}))

import RedPacketDetail from './RedPacketDetail.vue'

const Blank = defineComponent({ render: () => h('div') })
const pending = { id: 'p1', conversationId: 'c1', scene: 'group', type: 'lucky', status: 'pending', amount: 10, totalAmount: 10, claimedAmount: 0, remainingAmount: 10, count: 3, claimedCount: 0, remainingCount: 3, myClaimAmount: 0, canClaim: true, isSender: false, claims: [], senderProfile: { displayName: 'Ann' } }

async function open() {
  setActivePinia(createPinia())
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:p(.*)*', component: Blank }] })
  const i18n = createI18n({ legacy: false, locale: 'zh-CN', fallbackLocale: 'zh-CN', messages: catalogues as never, missingWarn: false, fallbackWarn: false })
  const w = mount(RedPacketDetail, { props: { packetId: 'p1', embedded: true }, global: { plugins: [i18n, router] } })
  await flushPromises()
  return w
}

beforeEach(() => {
  svc.detail = null
  svc.claimed = null
  svc.synced = []
  svc.balanceReads = 0
  svc.users = {}
  svc.userReads = []
})

describe('RedPacketDetail', () => {
  it('claims once, shows the share, syncs the summary in its conversation and refreshes the balance', async () => {
    svc.detail = pending
    svc.claimed = { ...pending, myClaimAmount: 4, canClaim: false, claimedAmount: 4, remainingAmount: 6, claimedCount: 1, remainingCount: 2, claims: [{ id: 'k1', userId: 'u9', displayName: 'Bo', amount: 4 }] }
    const w = await open()
    expect(svc.synced[0]).toEqual(['p1', { status: 'pending', remainingCount: 3, remainingAmount: 10, claimedCount: 0, count: 3, myClaimed: false }, 'c1'])
    const readsBefore = svc.balanceReads
    await w.get('[data-test=rpd-open]').trigger('click')
    await flushPromises()
    expect(w.get('[data-test=rpd-state]').text()).toContain('4')
    expect(w.findAll('[data-test=rpd-claim]')).toHaveLength(1)
    expect(svc.synced[1]).toEqual(['p1', { status: 'pending', remainingCount: 2, remainingAmount: 6, claimedCount: 1, count: 3, myClaimed: true }, 'c1'])
    expect(svc.balanceReads).toBe(readsBefore + 1)
    expect(w.text()).toContain('Ann的红包')
  })

  it('shows the failure with a retry that loads again', async () => {
    svc.detail = new Error('红包不存在')
    const w = await open()
    expect(w.text()).toContain('红包不存在')
    svc.detail = { ...pending, status: 'refunded', canClaim: false, remainingAmount: null, claimedAmount: 4 }
    await w.get('.rpd-error button').trigger('click')
    await flushPromises()
    expect(w.get('[data-test=rpd-state]').text()).toBe('红包已退回')
    // remainingAmount null: remaining is total − claimed.
    expect(w.get('.rpd-totals').text()).toContain('6')
  })

  it("shows the sender's avatar and names unnamed claimers from the service once the wait is over", async () => {
    vi.useFakeTimers()
    try {
      svc.users = { 'user-00ann1': { id: 'user-00ann1', nickname: '安娜' } }
      svc.detail = {
        ...pending,
        senderProfile: { displayName: 'Ann', avatar: 'https://cdn.test/ann.png' },
        claims: [
          { id: 'k1', userId: 'user-00ann1', amount: 3 },
          { id: 'k2', userId: 'user-gone-7f3a9c', amount: 2 },
        ],
      }
      const w = await open()
      expect(w.get('[data-test=rpd-avatar] img').attributes('src')).toContain('https://cdn.test/ann.png')
      expect(svc.userReads).toEqual([])
      await vi.advanceTimersByTimeAsync(120)
      await flushPromises()
      expect(svc.userReads.sort()).toEqual(['user-00ann1', 'user-gone-7f3a9c'])
      expect(w.findAll('[data-test=rpd-claim]').map((c) => c.text())).toEqual([expect.stringContaining('安娜'), expect.stringContaining('7f3a9c')])
    } finally {
      vi.useRealTimers()
    }
  })
})
