import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { flushPromises, mount } from '@vue/test-utils'
import { createI18n } from 'vue-i18n'
import { createMemoryHistory, createRouter } from 'vue-router'
import { catalogues } from '@/core/i18n'

const api = vi.hoisted(() => ({ getApprovals: vi.fn(), getMyApprovals: vi.fn(), getCcApprovals: vi.fn(), decideApproval: vi.fn(), cancelApproval: vi.fn() }))
vi.mock('../api', () => ({ approvalAPI: api }))
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }))
vi.mock('@/core/toast', () => ({ toast }))
const dialogs = vi.hoisted(() => ({ showPrompt: vi.fn(), showConfirm: vi.fn() }))
vi.mock('@/ui', async (real) => ({ ...(await real<Record<string, unknown>>()), ...dialogs }))
vi.mock('@/badges', () => ({ useBadgeSummaryStore: () => ({ fetchSummary: vi.fn(async () => undefined) }) }))
const { default: ApprovalList } = await import('./ApprovalList.vue')

const page = (n: number, size: number) => Array.from({ length: size }, (_, i) => ({ id: `p${n}-${i}`, title: `T${n}-${i}`, status: 'pending', applicant: { username: 'amy' } }))

async function open(kind: 'pending' | 'my' | 'cc') {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:rest(.*)*', component: { template: '<div />' } }] })
  await router.push('/approvals/pending')
  const i18n = createI18n({ legacy: false, locale: 'zh-CN', messages: catalogues as never, missingWarn: false, fallbackWarn: false })
  const w = mount(ApprovalList, { props: { kind }, global: { plugins: [router, i18n] }, attachTo: document.body })
  await flushPromises()
  return w
}

/** Scrolls the list's content to its end (happy-dom lays nothing out, so the sizes are set). */
async function scrollToEnd(w: Awaited<ReturnType<typeof open>>, now: number) {
  const el = w.find('.ap-body').element as HTMLElement
  Object.defineProperty(el, 'clientHeight', { configurable: true, value: 500 })
  Object.defineProperty(el, 'scrollHeight', { configurable: true, value: 560 })
  vi.setSystemTime(now)
  el.dispatchEvent(new Event('scroll'))
  await flushPromises()
}

beforeEach(() => {
  setActivePinia(createPinia())
  vi.clearAllMocks()
  vi.useFakeTimers({ toFake: ['Date'] })
})

afterEach(() => vi.useRealTimers())

describe('full approval lists', () => {
  it('keeps loading pages while each comes back full when the service sends no pagination', async () => {
    api.getMyApprovals.mockImplementation(async ({ page: p }: { page: number }) => ({ success: true, data: { items: page(p, p < 3 ? 20 : 7) } }))
    const w = await open('my')
    expect(w.findAll('[data-test=approval-card]')).toHaveLength(20)
    // The end is in view: page 2 comes back full, so page 3 follows; page 3 is short and ends it.
    await scrollToEnd(w, 10_000)
    expect(w.findAll('[data-test=approval-card]')).toHaveLength(47)
    await scrollToEnd(w, 10_500)
    expect(api.getMyApprovals).toHaveBeenCalledTimes(3)
    expect(api.getMyApprovals.mock.calls.map((c) => c[0])).toEqual([
      { page: 1, limit: 20, status: undefined },
      { page: 2, limit: 20, status: undefined },
      { page: 3, limit: 20, status: undefined },
    ])
    expect(w.find('[data-test=no-more]').exists()).toBe(true)
    w.unmount()
  })

  it('refuses a blank rejection reason on the pending list and sends the reason given', async () => {
    api.getApprovals.mockResolvedValue({ success: true, data: { items: page(1, 1), pagination: { total: 1, pages: 1, page: 1 } } })
    api.decideApproval.mockResolvedValue({ success: true, data: {} })
    let validator: ((v: string) => unknown) | undefined
    dialogs.showPrompt.mockImplementation(async (_m: string, _t: string, o: { inputValidator?: (v: string) => unknown }) => {
      validator = o.inputValidator
      return '  wrong dates '
    })
    const w = await open('pending')
    await w.find('[data-test=card-reject]').trigger('click')
    await flushPromises()
    expect(validator?.('   ')).toBe('拒绝理由为必填项')
    expect(validator?.('ok')).toBe(true)
    expect(api.decideApproval).toHaveBeenCalledWith('p1-0', { decision: 'rejected', comment: 'wrong dates' })
    expect(toast.success).toHaveBeenCalledWith('已拒绝')
    // The list reloads from page 1 after a decision.
    expect(api.getApprovals).toHaveBeenLastCalledWith({ page: 1, limit: 20, status: 'pending' })
    w.unmount()
  })

  it('does nothing when the approve dialog is dismissed', async () => {
    api.getApprovals.mockResolvedValue({ success: true, data: { items: page(1, 1), pagination: { pages: 1 } } })
    dialogs.showPrompt.mockRejectedValue(Object.assign(new Error('cancel'), { action: 'cancel' }))
    const w = await open('pending')
    await w.find('[data-test=card-approve]').trigger('click')
    await flushPromises()
    expect(api.decideApproval).not.toHaveBeenCalled()
    expect(toast.error).not.toHaveBeenCalled()
    w.unmount()
  })
})
