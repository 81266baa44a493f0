import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'

import { appEvents } from '@/core/events'
import { service } from '@/core/request'
import { securityLog, SECURITY_LOG_KEY } from './securityLog'
import { defaultSettings, mergeSettings, minutesOfDay, normalizeDndTime, toLocalNotificationPrefs, useSettingsStore } from './settingsStore'
import { fakeService, ok } from '@/core/testSupport'
import { resetAuthModeForTests } from './tokens'
import { encodeHeaderValue, toDeviceHeaders } from '@/platform/device'

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  resetAuthModeForTests(true)
})

describe('settings merge', () => {
  it('sections merge field by field; other sections are replaced whole', () => {
    const current = { ...defaultSettings(), moments: { a: 1, b: 2 } }
    const merged = mergeSettings(current, {
      theme: 'dark',
      privacy: { showEmail: true },
      moments: { c: 3 },
    })
    expect(merged.theme).toBe('dark')
    expect(merged.privacy).toEqual({ ...defaultSettings().privacy, showEmail: true })
    expect(merged.notifications).toEqual(defaultSettings().notifications)
    expect(merged.moments).toEqual({ c: 3 })
    expect(current.privacy.showEmail).toBe(false)
  })

  it.each([
    ['22：30', '22:30'],
    ['7:05', '07:05'],
    ['7:5', null],
    ['25:70', '23:59'],
    ['2024-05-01T09:15:00', '09:15'],
    ['08:00:30', '08:00'],
    ['soon', null],
  ])('do-not-disturb time %j', (input, expected) => {
    expect(normalizeDndTime(input)).toBe(expected)
  })

  it('reads minutes of the day', () => {
    expect(minutesOfDay('22:30')).toBe(1350)
    expect(minutesOfDay('x')).toBeNull()
  })

  it('local notification preferences: absent vibration is off, absent sound is on', () => {
    expect(toLocalNotificationPrefs({})).toEqual({ enabled: true, sound: true, desktop: true, vibrate: false })
    expect(toLocalNotificationPrefs({ messageNotification: false, vibration: true })).toMatchObject({ enabled: false, vibrate: true })
  })
})

describe('settings store', () => {
  it('loads from /users/me, keeps defaults for missing sections, normalises times and hands notifications on', async () => {
    const applied = vi.fn()
    const off = appEvents.on('notificationPrefsChanged', applied)
    service.defaults.adapter = fakeService(() =>
      ok({ id: '1', settings: { notifications: { doNotDisturbStart: '22：30', sound: false }, chat: { enterToSend: false } } }),
    ).adapter
    const store = useSettingsStore()
    await store.loadSettings()
    expect(store.isLoaded).toBe(true)
    expect(store.settings.notifications.doNotDisturbStart).toBe('22:30')
    expect(store.settings.notifications.doNotDisturbEnd).toBe('08:00')
    expect(store.chatSettings.enterToSend).toBe(false)
    expect(store.settings.privacy.allowSearch).toBe(true)
    expect(applied).toHaveBeenCalledWith({ enabled: true, sound: false, desktop: true, vibrate: true })
    off()
  })

  it('a failed load keeps the previous values', async () => {
    service.defaults.adapter = fakeService(() => ({ status: 500, body: {} })).adapter
    const store = useSettingsStore()
    await store.loadSettings()
    expect(store.isLoaded).toBe(false)
    expect(store.settings).toEqual(defaultSettings())
  })

  it('the optimistic storage setter keeps its value when the service refuses', async () => {
    service.defaults.adapter = fakeService(() => ({ status: 500, body: {} })).adapter
    const store = useSettingsStore()
    await store.setStoragePolicyNumber('retentionDays', 7)
    expect(store.storageSettings.retentionDays).toBe(7)
  })

  it('a chat setting the service does not confirm throws', async () => {
    service.defaults.adapter = fakeService(() => ({ status: 200, body: { data: {} } })).adapter
    await expect(useSettingsStore().setChatSetting('enterToSend', false)).rejects.toThrow('update chat settings failed')
  })

  it('reset returns to the defaults and drops the stored copy', () => {
    const store = useSettingsStore()
    store.settings = { ...store.settings, theme: 'dark' }
    store.isLoaded = true
    localStorage.setItem('settings', '{}')
    store.reset()
    expect(store.settings.theme).toBe('auto')
    expect(store.isLoaded).toBe(false)
    expect(localStorage.getItem('settings')).toBeNull()
  })
})

describe('security log', () => {
  it('keeps the newest 200, newest first', () => {
    for (let i = 0; i < 201; i++) securityLog.append({ type: 'blocked:message:incoming', messageId: String(i) })
    const list = securityLog.list()
    expect(list).toHaveLength(200)
    expect(list[0].messageId).toBe('200')
    expect(list[199].messageId).toBe('1')
    expect(list[0].id).toMatch(/^\d+_[0-9a-f]+$/)
  })

  it('unreadable storage reads as empty and clear removes the key', () => {
    localStorage.setItem(SECURITY_LOG_KEY, 'nope')
    expect(securityLog.list()).toEqual([])
    securityLog.append({ type: 'blocked:search:result', keyword: 'k' })
    securityLog.clear()
    expect(localStorage.getItem(SECURITY_LOG_KEY)).toBeNull()
  })
})

describe('device headers', () => {
  it('percent-encodes values that are not ASCII and keeps ASCII ones', () => {
    expect(encodeHeaderValue('Linux 6.1')).toBe('Linux 6.1')
    const h = toDeviceHeaders({ platform: 'linux', arch: 'x86_64', version: '6.1', deviceName: '张三的电脑 - Orvane', osDisplay: 'Linux 6.1', source: 'shell' })
    expect(h['X-Device-Name']).toBe(encodeURIComponent('张三的电脑 - Orvane'))
    expect(h['X-Device-Platform']).toBe('linux')
    expect(h['X-Device-Id']).toMatch(/^[0-9a-f]{32}$/)
  })

  it('a short stored device id is replaced', () => {
    localStorage.setItem('velnor_device_id', '0123456789')
    const id = toDeviceHeaders()['X-Device-Id']
    expect(id).toMatch(/^[0-9a-f]{32}$/)
    expect(toDeviceHeaders()['X-Device-Id']).toBe(id)
  })
})
