import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createI18n } from 'vue-i18n'
import { catalogues } from '@/core/i18n'

const check = vi.fn()
vi.mock('@/calls', () => ({ checkCallMediaPermissions: () => check() }))
const bridge = vi.hoisted(() => ({ platform: 'web', push: null as unknown }))
vi.mock('@/platform/nativeBridge', () => ({
  nativeBridge: {
    getPlatform: () => bridge.platform,
    checkPushPermission: async () => bridge.push,
  },
}))

import SettingsPermissions from './SettingsPermissions.vue'

const i18n = () => createI18n({ legacy: false, locale: 'zh-CN', fallbackLocale: 'zh-CN', messages: catalogues as never, missingWarn: false, fallbackWarn: false })

async function shown(): Promise<Record<string, string>> {
  const w = mount(SettingsPermissions, { global: { plugins: [i18n()] } })
  await flushPromises()
  const out: Record<string, string> = {}
  for (const k of ['microphone', 'camera']) out[k] = w.get(`[data-test=perm-${k}]`).text()
  w.unmount()
  return out
}

describe('permissions page', () => {
  afterEach(() => check.mockReset())

  it('shows the microphone and camera as the calls check reads them, unknown when it fails', async () => {
    check.mockResolvedValue({ audio: 'denied', video: 'granted' })
    expect(await shown()).toEqual({ microphone: '已拒绝', camera: '已授权' })
    check.mockResolvedValue({ audio: 'prompt', video: 'prompt' })
    expect(await shown()).toEqual({ microphone: '未授权', camera: '未授权' })
    check.mockRejectedValue(new Error('bridge gone'))
    expect(await shown()).toEqual({ microphone: '未知', camera: '未知' })
  })

  it('on Android shows the background section from the push-permission check', async () => {
    check.mockResolvedValue({ audio: 'granted', video: 'granted' })
    bridge.platform = 'android'
    bridge.push = { notificationEnabled: true, batteryOptimized: true, needAutoStart: false }
    try {
      const w = mount(SettingsPermissions, { global: { plugins: [i18n()] } })
      await flushPromises()
      expect(['notification', 'battery', 'autoStart'].map((k) => w.get(`[data-test=perm-${k}]`).text())).toEqual(['已授权', '已拒绝', '已授权'])
      expect(w.find('[data-test=perm-request-battery]').exists()).toBe(true)
      w.unmount()
      bridge.platform = 'web'
      const plain = mount(SettingsPermissions, { global: { plugins: [i18n()] } })
      await flushPromises()
      expect(plain.find('[data-test=perm-battery]').exists()).toBe(false)
      plain.unmount()
    } finally {
      bridge.platform = 'web'
    }
  })
})
