// The join QR card asks the service for a token only while public joining is on and the
// enterprise is active; otherwise it explains why and issues nothing.
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createI18n } from 'vue-i18n'

const requests: { url: string; method: string }[] = []
vi.mock('@/core/request', async (orig) => ({
  ...(await orig<object>()),
  silentRequest: vi.fn(async (o: { url: string; method: string }) => {
    requests.push(o)
    return { code: 200, data: { token: 'tok-1' } }
  }),
}))
const drawn: string[] = []
vi.mock('@/me', () => ({
  buildScanLink: (type: string, v: Record<string, unknown>) => `velnor://scan?type=${type}&token=${String(v.token)}`,
  generateBrandedQrCode: vi.fn(async (text: string) => {
    drawn.push(text)
    return 'data:image/png;base64,AAAA'
  }),
}))
const warnings: string[] = []
vi.mock('@/core/toast', () => ({ toast: { warning: (m: string) => warnings.push(m), error: vi.fn(), success: vi.fn(), info: vi.fn() } }))

import { catalogues } from '@/core/i18n'
import JoinQrCard from './JoinQrCard.vue'

const i18n = () => createI18n({ legacy: false, locale: 'zh-CN', messages: catalogues as never, missingWarn: false, fallbackWarn: false })
const mountCard = (enterprise: Record<string, unknown>) => mount(JoinQrCard, { props: { enterprise }, global: { plugins: [i18n()] } })

beforeEach(() => {
  setActivePinia(createPinia())
  requests.length = 0
  drawn.length = 0
  warnings.length = 0
})

describe('the join QR card', () => {
  it('with public joining off requests no join link and says how to turn it on', async () => {
    const w = mountCard({ id: 'e1', name: '星河', status: 'active', settings: { allowPublicJoin: false } })
    await flushPromises()
    expect(requests).toEqual([])
    expect(w.find('[data-test=join-qr-off]').text()).toContain('高级设置')
  })

  it.each(['suspended', 'pending', 'disabled'])('an enterprise %s issues no code and warns', async (status) => {
    const w = mountCard({ id: 'e1', name: '星河', status, settings: { allowPublicJoin: true } })
    await flushPromises()
    expect(requests).toEqual([])
    expect(warnings).toEqual(['圈子当前状态不可生成申请二维码'])
    expect(w.find('[data-test=join-qr-image]').exists()).toBe(false)
  })

  it('an active enterprise draws a fresh token on opening and again on regenerate', async () => {
    const w = mountCard({ id: 'e 1', name: '星河', status: 'active', settings: { allowPublicJoin: true } })
    await flushPromises()
    expect(requests.map((r) => [r.method, r.url])).toEqual([['POST', '/enterprises/e%201/join-links']])
    expect(drawn).toEqual(['velnor://scan?type=enterprise_join&token=tok-1'])
    expect(w.find('[data-test=join-qr-image]').exists()).toBe(true)
    await w.find('[data-test=join-qr-regenerate]').trigger('click')
    await flushPromises()
    expect(requests).toHaveLength(2)
  })
})
