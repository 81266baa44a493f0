import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { flushPromises, mount } from '@vue/test-utils'
import { createI18n } from 'vue-i18n'
import { createMemoryHistory, createRouter } from 'vue-router'
import { catalogues } from '@/core/i18n'

const api = vi.hoisted(() => ({
  getTemplates: vi.fn(),
  getTemplate: vi.fn(),
  getApprovalDetail: vi.fn(),
  createApproval: vi.fn(),
  updateApproval: vi.fn(),
  submitApproval: vi.fn(),
}))
vi.mock('../api', () => ({ approvalAPI: api }))
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }))
vi.mock('@/core/toast', () => ({ toast }))
// The gate has its own tests; here the user has a usable enterprise.
vi.mock('../useEnterpriseGate', () => ({ useEnterpriseGate: () => async () => true }))
const { default: ApprovalsNew } = await import('./ApprovalsNew.vue')

const ok = (data: unknown) => ({ success: true, code: 200, data })
const makeupTemplate = { id: 't-mk', name: '', category: 'checkin_makeup', formSchema: { fields: [{ key: 'reason', label: '原因', type: 'textarea', required: false }] } }

async function open(url: string) {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/approvals/new', component: ApprovalsNew },
      { path: '/:rest(.*)*', component: { template: '<div />' } },
    ],
  })
  await router.push(url)
  const i18n = createI18n({ legacy: false, locale: 'zh-CN', messages: catalogues as never, missingWarn: false, fallbackWarn: false })
  const w = mount(ApprovalsNew, { global: { plugins: [router, i18n] }, attachTo: document.body })
  await flushPromises()
  return { w, router }
}

const titleInput = (w: Awaited<ReturnType<typeof open>>['w']) => w.find('[data-test=field-title] input').element as HTMLInputElement

beforeEach(() => {
  setActivePinia(createPinia())
  vi.clearAllMocks()
  api.getTemplates.mockResolvedValue(ok([makeupTemplate, { id: 't-leave', category: 'leave' }]))
  api.getTemplate.mockImplementation(async (id: string) => ok(id === 't-mk' ? makeupTemplate : { id, category: 'leave', formSchema: { fields: [] } }))
})

describe('new-approval form', () => {
  it('opens a check-in make-up at step 2, titled with the preset day, the preset in the form values', async () => {
    const preset = JSON.stringify({ enterpriseId: 'e1', enterpriseName: 'Acme', date: '2027-01-14', dateKey: '2027-01-14', punchType: 'out' })
    const { w } = await open(`/approvals/new?templateCategory=checkin_makeup&preset=${encodeURIComponent(preset)}`)
    expect(api.getTemplate).toHaveBeenCalledWith('t-mk')
    expect(titleInput(w).value).toBe('补签申请-2027-01-14')
    expect(w.find('[data-field=reason]').exists()).toBe(true)
    w.unmount()
  })

  it('leaves a draft that is no longer a draft for its detail page', async () => {
    api.getApprovalDetail.mockResolvedValue(ok({ id: 'a9', status: 'pending', title: 'T' }))
    const { w, router } = await open('/approvals/new?id=a9')
    expect(toast.info).toHaveBeenCalledWith('该审批不再是草稿，已跳转详情')
    expect(router.currentRoute.value.fullPath).toBe('/approval/a9')
    w.unmount()
  })

  it('copies a rejected parallel request and submits it as a new one: create, then submit', async () => {
    api.getApprovalDetail.mockResolvedValue(
      ok({
        id: 'old',
        status: 'rejected',
        title: 'Trip',
        category: 'expense',
        templateId: 'custom',
        steps: [{ type: 'parallel_all', approvers: [{ id: '2', username: 'bob' }, { id: '3', username: 'cy' }] }],
      }),
    )
    api.createApproval.mockResolvedValue(ok({ id: 'new1' }))
    api.submitApproval.mockRejectedValueOnce(new Error('service busy')).mockResolvedValueOnce(ok({}))
    const { w, router } = await open('/approvals/new?resubmitFrom=old')
    expect(titleInput(w).value).toBe('Trip')
    expect(w.findAll('[data-test=approver-list] li').map((li) => li.text())).toEqual(['bob', 'cy'])

    await w.find('[data-test=submit]').trigger('click')
    await flushPromises()
    expect(api.createApproval).toHaveBeenCalledWith(expect.objectContaining({ templateId: 'custom', approvalType: 'parallel', approvers: [{ id: '2', username: 'bob' }, { id: '3', username: 'cy' }] }))
    expect(toast.error).toHaveBeenCalledWith('service busy')

    // The draft made by the failed try is PATCHed, not created again.
    api.updateApproval.mockResolvedValue(ok({}))
    await w.find('[data-test=submit]').trigger('click')
    await flushPromises()
    expect(api.createApproval).toHaveBeenCalledTimes(1)
    expect(api.updateApproval).toHaveBeenCalledWith('new1', expect.objectContaining({ title: 'Trip' }))
    expect(api.submitApproval).toHaveBeenLastCalledWith('new1')
    expect(toast.success).toHaveBeenCalledWith('审批已提交')
    expect(router.currentRoute.value.fullPath).toBe('/approvals')
    w.unmount()
  })

  it('sends nothing without approvers and says what is missing', async () => {
    const { w } = await open('/approvals/new')
    await w.find('[data-test=type-custom]').trigger('click')
    await w.find('[data-test=continue]').trigger('click')
    await w.find('[data-test=save-draft]').trigger('click')
    expect(toast.warning).toHaveBeenLastCalledWith('请填写标题和类别')
    await w.find('[data-test=field-title] input').setValue('Laptop')
    await w.find('[data-test=save-draft]').trigger('click')
    expect(toast.warning).toHaveBeenLastCalledWith('请指定审批人')
    expect(api.createApproval).not.toHaveBeenCalled()
    w.unmount()
  })
})
