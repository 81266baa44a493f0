import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'

vi.mock('@/badges/api', () => ({ badgeSummaryAPI: { getSummary: vi.fn().mockResolvedValue({ data: null }), getLinkedSummaries: vi.fn(), getSummaryBatch: vi.fn() } }))
vi.mock('../notices/api', async (original) => ({
  ...(await original<typeof import('../notices/api')>()),
  inboxNotificationsAPI: { list: vi.fn(), markRead: vi.fn(), markAllRead: vi.fn() },
}))
vi.mock('@/support', async (original) => ({ ...(await original<typeof import('@/support')>()), submitModerationAppeal: vi.fn() }))
vi.mock('@/platform/notifications', async (original) => ({
  ...(await original<typeof import('@/platform/notifications')>()),
  showLocalNotification: vi.fn(),
  requestNotificationPermission: vi.fn(),
}))
vi.mock('@/core/toast', () => ({ toast: { success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() } }))
import { useBadgeSummaryStore } from '@/badges'
import { i18n, setLocale } from '@/core/i18n'
import { toast } from '@/core/toast'
import { submitModerationAppeal } from '@/support'
import { showLocalNotification } from '@/platform/notifications'
import { inboxNotificationsAPI } from '../notices/api'
import SystemNotifications from './SystemNotifications.vue'

const list = vi.mocked(inboxNotificationsAPI.list)
const markAllRead = vi.mocked(inboxNotificationsAPI.markAllRead)
const appeal = vi.mocked(submitModerationAppeal)

const ban = (id: string, caseId: string, readAt: string | null = null) => ({
  id,
  type: 'moderation.ban',
  title: '',
  body: '',
  payload: { metadata: { caseId } },
  status: 'open',
  readAt,
  createdAt: new Date().toISOString(),
})

async function mountPage() {
  const w = mount(SystemNotifications, { global: { plugins: [i18n] }, attachTo: document.body })
  await flushPromises()
  return w
}

beforeAll(() => {
  setLocale('zh-CN')
  // No layout here: give every element a size so the virtual list shows its rows.
  HTMLElement.prototype.getBoundingClientRect = function () {
    return { x: 0, y: 0, top: 0, left: 0, right: 400, bottom: 600, width: 400, height: 600, toJSON: () => ({}) } as DOMRect
  }
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 600 })
  Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: () => 400 })
})
beforeEach(() => {
  setActivePinia(createPinia())
  useBadgeSummaryStore().reset()
  vi.clearAllMocks()
  markAllRead.mockResolvedValue({ code: 200, success: true, data: { updated: 1 } })
  document.body.innerHTML = ''
})

describe('system notices page', () => {
  it('mark-all-read acts on an unread listed item even while the count reads 0', async () => {
    list.mockResolvedValue({ code: 200, data: { items: [ban('a', 'c1'), ban('b', 'c1')], pagination: { total: 2, page: 1 } } })
    const w = await mountPage()
    expect(markAllRead).not.toHaveBeenCalled() // count 0: nothing cleared on open
    await w.find('[data-test=mark-all-read]').trigger('click')
    await flushPromises()
    expect(markAllRead).toHaveBeenCalledWith({ bucket: 'system', status: 'open' })
    expect(toast.success).toHaveBeenCalledWith('已全部标记为已读')
    // Nothing unread is left and the count is 0: a second press does nothing.
    await w.find('[data-test=mark-all-read]').trigger('click')
    await flushPromises()
    expect(markAllRead).toHaveBeenCalledTimes(1)
    w.unmount()
  })

  it('an appeal that fails keeps the dialog and its text; one that succeeds shows as submitted', async () => {
    list.mockResolvedValue({ code: 200, data: { items: [ban('a', 'c9', '2026-01-01T00:00:00Z')], pagination: { total: 1, page: 1 } } })
    const w = await mountPage()
    await w.find('[data-test=appeal]').trigger('click')
    await flushPromises()
    const area = document.querySelector('[data-test=appeal-reason]') as HTMLTextAreaElement
    area.value = '  理由  '
    area.dispatchEvent(new Event('input'))
    await flushPromises()
    appeal.mockResolvedValueOnce({ success: false, message: '该处置已提交过申诉' })
    ;(document.querySelector('[data-test=appeal-submit]') as HTMLButtonElement).click()
    await flushPromises()
    expect(appeal).toHaveBeenCalledWith('c9', '理由')
    expect(toast.error).toHaveBeenCalledWith('该处置已提交过申诉')
    expect((document.querySelector('[data-test=appeal-reason]') as HTMLTextAreaElement | null)?.value).toBe('  理由  ')

    appeal.mockResolvedValueOnce({ success: true, message: '申诉提交成功' })
    ;(document.querySelector('[data-test=appeal-submit]') as HTMLButtonElement).click()
    await flushPromises()
    expect(w.find('[data-test=appeal-state]').text()).toBe('已申诉')
    expect(w.find('[data-test=appeal]').exists()).toBe(false)
    w.unmount()
  })

  it('shows one row per moderation case and service texts as text', async () => {
    list.mockResolvedValue({
      code: 200,
      data: {
        notifications: [ban('a', 'c1'), ban('b', 'c1'), { id: 'x', type: 'system.notification', title: '<img src=x onerror=alert(1)>', body: 'b', payload: {} }],
        pagination: { total: 3, page: 1 },
      },
    })
    const w = await mountPage()
    expect(w.findAll('.notice-row')).toHaveLength(2)
    expect(w.find('img').exists()).toBe(false)
    expect(w.text()).toContain('<img src=x onerror=alert(1)>')
    w.unmount()
  })
})

describe('notification settings page', () => {
  it('hides the only-mentioned row while group notifications are off, and saves the whole section on a switch', async () => {
    const { useSettingsStore } = await import('@/account')
    const NotificationSettings = (await import('./NotificationSettings.vue')).default
    const settings = useSettingsStore()
    settings.isLoaded = true
    settings.settings = { ...settings.settings, notifications: { ...settings.settings.notifications, groupNotification: false, desktop: false } }
    const update = vi.spyOn(settings, 'updateNotificationSettings').mockResolvedValue({ success: true, message: '' } as never)
    const w = mount(NotificationSettings, { global: { plugins: [i18n] } })
    await flushPromises()
    expect(w.find('[data-row=onlyMentioned]').exists()).toBe(false)
    await w.find('[data-setting=groupNotification]').trigger('click')
    await flushPromises()
    expect(w.find('[data-row=onlyMentioned]').exists()).toBe(true)
    expect(update).toHaveBeenCalledWith(expect.objectContaining({ groupNotification: true, desktop: false, sound: true, doNotDisturbStart: '22:00' }))
    expect(toast.success).toHaveBeenCalledWith('设置已保存')
    w.unmount()
  })
})

describe('test notification and the permission guide', () => {
  const local = vi.mocked(showLocalNotification)
  async function mountSettings() {
    const { useSettingsStore } = await import('@/account')
    useSettingsStore().isLoaded = true
    const NotificationSettings = (await import('./NotificationSettings.vue')).default
    const w = mount(NotificationSettings, { global: { plugins: [i18n] }, attachTo: document.body })
    await flushPromises()
    return w
  }

  it.each([
    [{ ok: true, channel: 'web' }, 'success', '测试通知已发送（web）', false],
    [{ ok: false, channel: 'none', reason: 'permission-denied' }, 'warning', '请手动打开系统"通知"设置并启用', true],
    [{ ok: false, channel: 'web', reason: 'send-failed' }, 'error', '通知发送失败：send-failed', false],
  ] as const)('%j → %s toast, guide %s', async (result, kind, text, guide) => {
    local.mockResolvedValueOnce(result as never)
    const w = await mountSettings()
    await w.find('[data-test=send-test]').trigger('click')
    await flushPromises()
    expect(local).toHaveBeenCalledWith({ title: '测试通知', body: '收到这条通知，说明通知功能一切正常。' })
    expect(vi.mocked(toast[kind])).toHaveBeenCalledWith(expect.stringContaining(text))
    expect(!!document.querySelector('[data-test=permission-guide]')).toBe(guide)
    w.unmount()
  })

  it('outside a mobile shell, opening the system settings shows the manual hint', async () => {
    local.mockResolvedValueOnce({ ok: false, channel: 'none', reason: 'permission-denied' })
    const w = await mountSettings()
    await w.find('[data-test=send-test]').trigger('click')
    await flushPromises()
    vi.mocked(toast.info).mockClear()
    ;(document.querySelector('[data-test=open-system-settings]') as HTMLButtonElement).click()
    await flushPromises()
    expect(toast.info).toHaveBeenCalledWith(expect.stringContaining('请手动打开系统"通知"设置并启用'))
    w.unmount()
  })
})
