import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { reactive } from 'vue'
import { createI18n } from 'vue-i18n'
import { createMemoryHistory, createRouter } from 'vue-router'
import { catalogues } from '@/core/i18n'

type Item = { id: string; type: string; body?: string; readAt?: string | null; payload?: Record<string, unknown> }

// The inbox as the service keeps it: three unread approval notices and a join application.
const inbox = vi.hoisted(() => ({ items: [] as Item[] }))
const home = vi.hoisted(() => ({
  inboxNotificationsAPI: {
    list: vi.fn(async () => ({ success: true, data: { items: inbox.items.map((i) => ({ ...i })), pagination: { total: inbox.items.length, pages: 1 } } })),
    markRead: vi.fn(async () => ({ success: true })),
  },
  clearInboxBadge: vi.fn(),
  inboxBadgeClearPatches: { approvals: () => ({ approvals: { unreadApprovalNotifications: 0 } }) },
}))
vi.mock('@/home', () => home)
const badge = vi.hoisted(() => ({ store: null as null | { summary: { approvals: { unreadApprovalNotifications: number } }; fetchSummary: ReturnType<typeof vi.fn> } }))
vi.mock('@/badges', () => ({ useBadgeSummaryStore: () => badge.store }))
const api = vi.hoisted(() => ({ readApprovalNotification: vi.fn(async () => ({ success: true })) }))
vi.mock('../api', () => ({ approvalAPI: api }))
vi.mock('@/realtime', () => ({ wsClient: { on: vi.fn(), off: vi.fn() } }))
const { default: ApprovalNotifications } = await import('./ApprovalNotifications.vue')

async function open() {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:rest(.*)*', component: { template: '<div />' } }] })
  await router.push('/approval-notifications')
  const i18n = createI18n({ legacy: false, locale: 'zh-CN', messages: catalogues as never, missingWarn: false, fallbackWarn: false })
  const w = mount(ApprovalNotifications, { global: { plugins: [router, i18n] } })
  await flushPromises()
  return { w, router }
}

beforeEach(() => {
  vi.clearAllMocks()
  inbox.items = [
    { id: 'n1', type: 'approval.update', body: '审批「Trip」已通过', payload: { metadata: { decision: 'approved' } } },
    { id: 'n2', type: 'approval.turn', payload: { metadata: { requestTitle: 'Desk', applicantName: 'Amy', requestId: 'r2', notificationId: 'an2' } } },
    { id: 'n3', type: 'approval.update', payload: { metadata: { kind: 'applicant_update' } } },
    { id: 'j1', type: 'approval.turn', payload: { kind: 'enterprise.join_application' } },
  ]
  badge.store = reactive({ summary: { approvals: { unreadApprovalNotifications: 3 } }, fetchSummary: vi.fn(async () => undefined) })
  home.clearInboxBadge.mockImplementation(async () => {
    inbox.items = inbox.items.map((i) => ({ ...i, readAt: '2027-01-01T00:00:00Z' }))
    badge.store!.summary.approvals.unreadApprovalNotifications = 0
  })
})

describe('approval notices page', () => {
  it('marks all read at once when the badge counted unread ones, and shows them read after the reload', async () => {
    const { w } = await open()
    expect(home.clearInboxBadge).toHaveBeenCalledTimes(1)
    expect(home.clearInboxBadge).toHaveBeenCalledWith({ markAllRead: { bucket: 'approvals' }, syncApprovalNotifications: true, patch: { approvals: { unreadApprovalNotifications: 0 } } })
    expect(w.findAll('[data-test=approval-notice]')).toHaveLength(3)
    expect(w.findAll('[data-test=unread-dot]')).toHaveLength(0)
    expect(w.findAll('[data-test=notice-message]').map((m) => m.text())).toEqual(['审批「Trip」已全部通过', 'Amy 发起了审批：Desk', '您的审批进度已更新'])
    expect(w.find('[data-test=mark-all]').attributes('disabled')).toBeDefined()
    w.unmount()
  })

  it('leaves notices alone when nothing is unread, and a tap marks one read on both sides before opening it', async () => {
    badge.store!.summary.approvals.unreadApprovalNotifications = 0
    const { w, router } = await open()
    expect(home.clearInboxBadge).not.toHaveBeenCalled()
    expect(w.findAll('[data-test=unread-dot]')).toHaveLength(3)
    await w.findAll('[data-test=approval-notice]')[1].trigger('click')
    await flushPromises()
    expect(home.inboxNotificationsAPI.markRead).toHaveBeenCalledWith('n2')
    expect(api.readApprovalNotification).toHaveBeenCalledWith('an2')
    expect(router.currentRoute.value.fullPath).toBe('/approval/r2')
    w.unmount()
  })
})
