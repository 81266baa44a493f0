import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createI18n } from 'vue-i18n'
import { createMemoryHistory, createRouter } from 'vue-router'
import { defineComponent, h } from 'vue'
import { catalogues } from '@/core/i18n'

const calls = vi.hoisted(() => ({ create: [] as Record<string, unknown>[], outcomes: [] as Array<'lost' | 'ok'> }))
vi.mock('@/core/useDecryptedI18n', async () => {
  const { useI18n } = await import('vue-i18n')
  return { useDecryptedI18n: () => ({ td: useI18n().t, t: useI18n().t, ready: Promise.resolve() }) }
})
vi.mock('@/core/publicConfig', () => ({ getPublicConfigs: async () => ({ wallet: { redPacketMaxAmount: 500 } }) }))
vi.mock('../api', async (original) => {
  const real = await original<typeof import('../api')>()
  return { ...real, walletAPI: { ...real.walletAPI, getBalance: async () => ({ success: true, data: { balance: 1000, frozenBalance: 0 }, message: '' }) } }
})
vi.mock('../redPacketAPI', () => ({
  redPacketAPI: {
    create: async (body: Record<string, unknown>) => {
      calls.create.push(body)
      if (calls.outcomes.shift() === 'lost') throw new Error('网络连接失败')
      return { id: 'p1' }
    },
  },
}))

import RedPacketSendModal from './RedPacketSendModal.vue'

const Blank = defineComponent({ render: () => h('div') })

async function open(props: Record<string, unknown>) {
  setActivePinia(createPinia())
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:p(.*)*', component: Blank }] })
  const i18n = createI18n({ legacy: false, locale: 'zh-CN', fallbackLocale: 'zh-CN', messages: catalogues as never, missingWarn: false, fallbackWarn: false })
  const w = mount(RedPacketSendModal, { props: { visible: true, conversationId: 'c1', ...props }, global: { plugins: [i18n, router] } })
  await flushPromises()
  return w
}

async function type(w: Awaited<ReturnType<typeof open>>, test: string, text: string) {
  const input = w.get(`[data-test=${test}]`)
  ;(input.element as HTMLInputElement).value = text
  await input.trigger('input')
}

beforeEach(() => {
  calls.create = []
  calls.outcomes = []
})

describe('RedPacketSendModal', () => {
  it('keeps one key for the retries of one opening and makes a new one on the next', async () => {
    calls.outcomes = ['lost', 'ok']
    const w = await open({})
    await type(w, 'rp-amount', '100')
    await w.get('[data-test=rp-submit]').trigger('click')
    await flushPromises()
    expect(w.get('[data-test=rp-message]').text()).toBe('网络连接失败')
    await w.get('[data-test=rp-cover]').setValue('新年快乐') // editing the wish clears the message
    await w.get('[data-test=rp-submit]').trigger('click')
    await flushPromises()
    expect(calls.create).toHaveLength(2)
    expect(calls.create[0]).toMatchObject({ conversationId: 'c1', amount: 100, count: 1 })
    expect(calls.create[1].idempotencyKey).toBe(calls.create[0].idempotencyKey)
    expect(w.emitted('sent')).toHaveLength(1)

    await w.setProps({ visible: false })
    await w.setProps({ visible: true })
    await type(w, 'rp-amount', '10')
    await w.get('[data-test=rp-submit]').trigger('click')
    await flushPromises()
    expect(calls.create[2].idempotencyKey).not.toBe(calls.create[0].idempotencyKey)
  })

  it('keeps the digits of "12a", says so and cannot send', async () => {
    const w = await open({})
    await type(w, 'rp-amount', '12a')
    expect((w.get('[data-test=rp-amount]').element as HTMLInputElement).value).toBe('12')
    expect(w.get('[data-test=rp-message]').text()).toBe('红包金额须为正整数')
    expect(w.get('[data-test=rp-submit]').attributes('disabled')).toBeDefined()
  })

  it('bounds a group: a count above the claimable members is capped, a lucky total below the count refused', async () => {
    const w = await open({ isGroup: true, claimableMemberCount: 5 })
    await type(w, 'rp-count', '9')
    expect((w.get('[data-test=rp-count]').element as HTMLInputElement).value).toBe('5')
    expect(w.get('[data-test=rp-message]').text()).toBe('红包个数最多为 5 个')
    await w.get('[data-test=rp-mode-lucky]').trigger('click')
    await type(w, 'rp-total', '3')
    expect(w.get('[data-test=rp-message]').text()).toBe('总金额不能小于红包个数')
    expect(w.get('[data-test=rp-submit]').attributes('disabled')).toBeDefined()
    // The configured maximum (500) clamps the total as it is typed.
    await type(w, 'rp-total', '900')
    expect((w.get('[data-test=rp-total]').element as HTMLInputElement).value).toBe('500')
  })
})
