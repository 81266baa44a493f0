// The report page over fakes at the feature boundaries: the target header by kind, the author it
// reports, and what a success does (the time mark, the blacklist refresh when the service also
// blocked, going back).
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createI18n } from 'vue-i18n'
import { RouterView, createMemoryHistory, createRouter } from 'vue-router'
import { defineComponent, h } from 'vue'
import { catalogues } from '@/core/i18n'

const fake = vi.hoisted(() => ({
  moment: null as Record<string, unknown> | null,
  article: null as Record<string, unknown> | null,
  reply: { success: true, data: {} as Record<string, unknown>, message: '' },
  sent: [] as Record<string, unknown>[],
  blacklistReads: 0,
}))
vi.mock('@/core/publicConfig', () => ({ getPublicConfigs: async () => ({}) }))
vi.mock('@/moments', () => ({
  momentAPI: { getMomentDetail: async () => (fake.moment ? { success: true, data: fake.moment, message: '' } : { success: false, message: 'x', status: 404 }) },
  contentAPI: { getArticleDetail: async () => (fake.article ? { success: true, data: fake.article, message: '' } : { success: false, message: 'x' }) },
}))
vi.mock('../feedbackAPI', async (original) => {
  const real = await original<typeof import('../feedbackAPI')>()
  return {
    ...real,
    feedbackAPI: {
      ...real.feedbackAPI,
      createModerationReport: async (body: Record<string, unknown>) => {
        fake.sent.push(body)
        return fake.reply
      },
    },
  }
})
vi.mock('@/contacts', async (original) => {
  const real = await original<typeof import('@/contacts')>()
  return {
    ...real,
    useContactStore: () => ({
      fetchBlacklist: async () => {
        fake.blacklistReads += 1
        return []
      },
    }),
  }
})

import Report from './Report.vue'

const Blank = defineComponent({ render: () => h('div') })

async function open(path: string) {
  setActivePinia(createPinia())
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/report/:id', component: Report }, { path: '/:p(.*)*', component: Blank }] })
  await router.push('/before')
  await router.push(path)
  const i18n = createI18n({ legacy: false, locale: 'zh-CN', fallbackLocale: 'zh-CN', messages: catalogues as never, missingWarn: false, fallbackWarn: false })
  const w = mount(RouterView, { global: { plugins: [i18n, router] } })
  await flushPromises()
  return { w, router }
}

beforeEach(() => {
  fake.moment = null
  fake.article = null
  fake.reply = { success: true, data: {}, message: '' }
  fake.sent = []
  fake.blacklistReads = 0
  localStorage.clear()
})

describe('Report page', () => {
  it('shows a moment, reports its author and, when the service also blocked, refreshes the blacklist', async () => {
    fake.moment = { id: 'm1', authorId: 'u-author', author: '阿明', content: '周末去爬山', images: ['https://cdn.test/1.png', 'https://cdn.test/2.png'] }
    fake.reply = { success: true, data: { id: 'r1', autoBlocked: true }, message: '' }
    const { w, router } = await open('/report/m1?kind=moment')
    expect(w.get('[data-testid=report-target-name]').text()).toBe('阿明')
    expect(w.get('[data-testid=report-target-excerpt]').text()).toBe('周末去爬山')
    expect(w.findAll('[data-testid=report-target] img')).toHaveLength(2)
    await w.get('[data-testid=report-reason-spam] input').setValue(true)
    await w.get('[data-testid=report-submit]').trigger('click')
    await flushPromises()
    expect(fake.sent[0]).toMatchObject({ targetType: 'moment', targetId: 'm1', reportedUserId: 'u-author', context: { momentId: 'm1' } })
    expect(fake.blacklistReads).toBe(1)
    expect(localStorage.getItem('report_last_active_at')).toMatch(/^\d{4}-\d\d-\d\dT/)
    await flushPromises()
    expect(router.currentRoute.value.path).toBe('/before')
  })

  it('names the article of a reported comment and reports no author; no block, no blacklist read', async () => {
    fake.article = { id: 'a1', title: '山里的一天', author: { id: 'u-writer' } }
    fake.reply = { success: true, data: { id: 'r2', autoBlocked: false }, message: '' }
    const { w } = await open('/report/c9?kind=comment&articleId=a1')
    expect(w.get('[data-testid=report-target-context]').text()).toBe('所属文章：《山里的一天》')
    await w.get('[data-testid=report-reason-fraud] input').setValue(true)
    await w.get('[data-testid=report-submit]').trigger('click')
    await flushPromises()
    expect(fake.sent[0]).toMatchObject({ targetType: 'article_comment', context: { articleId: 'a1', commentId: 'c9' } })
    expect(fake.sent[0]).not.toHaveProperty('reportedUserId')
    expect(fake.blacklistReads).toBe(0)
  })

  it('leaves the header without a name when the target fails to load', async () => {
    const { w } = await open('/report/gone?kind=moment')
    expect(w.find('[data-testid=report-target-name]').exists()).toBe(false)
    expect(w.get('[data-testid=report-target]').text()).toContain('举报动态')
  })
})
