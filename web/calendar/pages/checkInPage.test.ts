import { beforeEach, describe, expect, it, vi } from 'vitest'
import { computed, ref } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { flushPromises, mount } from '@vue/test-utils'
import { createI18n } from 'vue-i18n'
import { createMemoryHistory, createRouter } from 'vue-router'
import { catalogues } from '@/core/i18n'
import { dateKeyInZone } from '@/core/formatTime'

const api = vi.hoisted(() => ({ getServerTime: vi.fn(), checkIn: vi.fn(), getMyRecords: vi.fn(), getMyStats: vi.fn() }))
vi.mock('../api', () => ({ checkInAPI: api }))
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }))
vi.mock('@/core/toast', () => ({ toast }))
// The enterprise list is the enterprise feature's; here the user belongs to one.
vi.mock('../useEnterpriseReady', () => ({
  useEnterpriseReady: () => ({ current: computed(() => ({ id: 'e1', name: 'Acme' })), loading: ref(false), ensure: async () => {}, choose: () => {} }),
}))
const { default: CheckIn } = await import('./CheckIn.vue')

const ok = (data: unknown) => ({ success: true, data, message: '' })
const punch = (type: 'in' | 'out', checkedAt: string, dateKey: string) => ({ id: type + checkedAt, type, checkedAt, dateKey })

async function open() {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:rest(.*)*', component: CheckIn }] })
  await router.push('/checkIn')
  const i18n = createI18n({ legacy: false, locale: 'zh-CN', messages: catalogues as never, missingWarn: false, fallbackWarn: false })
  const w = mount(CheckIn, { global: { plugins: [router, i18n] }, attachTo: document.body })
  await flushPromises()
  return w
}

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  vi.clearAllMocks()
  api.getServerTime.mockImplementation(async () => ok({ serverNowMs: Date.now(), settings: { crossDayMinutes: 0 } }))
  api.getMyRecords.mockResolvedValue(ok({ records: [], daily: [] }))
  api.getMyStats.mockResolvedValue(ok({ totalDays: 3, currentStreak: 2, today: { status: 'normal', workMinutes: 0 } }))
})

describe('CheckIn page', () => {
  it('refuses "out" before any "in" today and keeps "in"', async () => {
    const w = await open()
    const outOption = w.findAll('.check-in__types button').find((b) => b.text().includes('结束签到'))!
    await outOption.trigger('click')
    expect(toast.warning).toHaveBeenCalledWith('请先开始签到')
    expect(w.find('[data-testid=punch]').text()).toContain('开始签到')
    w.unmount()
  })

  it('locks the button for a minute after a punch and stores the lock', async () => {
    const at = new Date().toISOString()
    api.checkIn.mockResolvedValue(ok({ type: 'in', checkedAt: at, isNew: true }))
    const w = await open()
    expect(api.getServerTime).toHaveBeenCalledTimes(1)
    await w.find('[data-testid=punch]').trigger('click')
    await flushPromises()
    expect(api.checkIn).toHaveBeenCalledWith('e1', 'in')
    expect(toast.success).toHaveBeenCalledWith('签到成功')
    expect(Number(localStorage.getItem('checkIn_lockUntil_e1'))).toBe(Date.parse(at) + 60_000)
    const button = w.find('[data-testid=punch]')
    expect(button.attributes('disabled')).toBeDefined()
    expect(button.text()).toMatch(/请 (59|60) 秒后再试/)
    // Clock, records and statistics are read again after the punch.
    expect(api.getServerTime).toHaveBeenCalledTimes(2)
    expect(api.getMyStats).toHaveBeenCalledTimes(2)
    w.unmount()
  })

  it('keeps a lock when the cross-day setting from the service moves the working day after midnight', async () => {
    // 01:00 local: under the default cross-day minutes the working day is still yesterday's, and
    // the service's setting of 0 makes it today's. That is no new day, so the lock stays.
    vi.useFakeTimers({ toFake: ['Date'] })
    try {
      vi.setSystemTime(new Date(2026, 0, 10, 1, 0, 0))
      const until = Date.now() + 30_000
      localStorage.setItem('checkIn_lockUntil_e1', String(until))
      const w = await open()
      expect(localStorage.getItem('checkIn_lockUntil_e1')).toBe(String(until))
      expect(w.find('[data-testid=punch]').attributes('disabled')).toBeDefined()
      w.unmount()
    } finally {
      vi.useRealTimers()
    }
  })

  it('sets no lock when the punch fails, and ignores a stored lock that is no number', async () => {
    localStorage.setItem('checkIn_lockUntil_e1', 'later')
    api.checkIn.mockResolvedValue({ success: false, message: '只有圈子成员可以签到' })
    const w = await open()
    const button = w.find('[data-testid=punch]')
    expect(button.attributes('disabled')).toBeUndefined()
    await button.trigger('click')
    await flushPromises()
    expect(toast.error).toHaveBeenCalledWith('只有圈子成员可以签到')
    expect(localStorage.getItem('checkIn_lockUntil_e1')).toBe('later')
    expect(w.find('[data-testid=punch]').attributes('disabled')).toBeUndefined()
    w.unmount()
  })

  it('suggests "out" after an "in" today and counts the open span', async () => {
    const now = Date.now()
    const today = dateKeyInZone(now)
    api.getMyRecords.mockResolvedValue(ok({ records: [punch('in', new Date(now - 3_600_000).toISOString(), today)], daily: [] }))
    const w = await open()
    expect(w.find('[data-testid=punch]').text()).toContain('结束签到')
    expect(w.find('.check-in__grid').text()).toMatch(/00:59:5\d|01:00:0\d/)
    w.unmount()
  })
})
