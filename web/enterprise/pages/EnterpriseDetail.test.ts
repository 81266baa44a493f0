// The detail page reads one enterprise without touching the console's current enterprise, and
// offers its owner a cancellation application only while the enterprise is active and none is pending.
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createI18n } from 'vue-i18n'
import { createMemoryHistory, createRouter } from 'vue-router'

let detail: Record<string, unknown> = {}
let latest: Record<string, unknown> | null = null
vi.mock('@/core/request', async (orig) => ({
  ...(await orig<object>()),
  silentRequest: vi.fn(async (o: { url: string }) => {
    if (o.url.endsWith('/cancellation-applications/latest')) return { code: 200, data: latest }
    return { code: 200, data: detail }
  }),
}))

import { catalogues } from '@/core/i18n'
import { useEnterpriseStore } from '../enterpriseStore'
import EnterpriseDetail from './EnterpriseDetail.vue'

const i18n = () => createI18n({ legacy: false, locale: 'zh-CN', messages: catalogues as never, missingWarn: false, fallbackWarn: false })

async function open(id: string) {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/enterprise/:id', component: EnterpriseDetail }] })
  await router.push(`/enterprise/${id}`)
  const w = mount(EnterpriseDetail, { global: { plugins: [i18n(), router] } })
  await flushPromises()
  return w
}

beforeEach(() => {
  setActivePinia(createPinia())
  latest = null
})

describe('the enterprise detail page', () => {
  it('leaves the current enterprise as it was', async () => {
    const store = useEnterpriseStore()
    store.enterprises = [{ id: 'cur', name: '当前圈子', role: 'owner' }]
    store.setCurrentEnterprise(store.enterprises[0])
    detail = { id: 'other', name: '别的圈子', status: 'active', myRole: 'employee', website: 'javascript:alert(1)' }
    const w = await open('other')
    expect(w.text()).toContain('别的圈子')
    expect(store.currentEnterprise?.id).toBe('cur')
    expect(w.find('a[href^="javascript"]').exists()).toBe(false)
    expect(w.find('[data-test=detail-apply-cancellation]').exists()).toBe(false)
  })

  it.each([
    ['active, none pending', 'active', null, true],
    ['active, the last one rejected', 'active', { status: 'rejected' }, true],
    ['active, one pending', 'active', { status: 'pending', reason: '不再经营了需要注销', createdAt: 1 }, false],
    ['disabled', 'disabled', null, false],
  ])('the owner of an enterprise %s may apply: %s', async (_n, status, app, offered) => {
    detail = { id: 'e1', name: '圈', status, myRole: 'owner' }
    latest = app
    const w = await open('e1')
    expect(w.find('[data-test=detail-apply-cancellation]').exists()).toBe(offered)
    expect(w.find('[data-test=detail-cancellation]').exists()).toBe(app?.status === 'pending')
  })
})
