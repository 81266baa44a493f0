import { describe, expect, it, vi } from 'vitest'
import type { NativePlatform, PushPermissionStatus } from '@/platform/nativeBridge'
import { permissionSections, readPermissionStates, requestPermission, type PermissionHost, type PermKind } from './permissionStates'

function fakeHost(platform: NativePlatform, o: { inShell?: boolean; push?: PushPermissionStatus | null | Error; notification?: string } = {}) {
  const calls: string[] = []
  const host: PermissionHost = {
    platform,
    inShell: o.inShell ?? false,
    checkPushPermission: async () => {
      calls.push('checkPush')
      if (o.push instanceof Error) throw o.push
      return o.push ?? null
    },
    notificationPermission: () => o.notification,
    queryPermission: async () => 'prompt',
    checkMedia: async () => ({ audio: 'granted', video: 'denied' }),
    askNotification: vi.fn(async () => calls.push('ask')),
    openNotificationSettings: vi.fn(async () => calls.push('notificationSettings')),
    openAppSettings: vi.fn(() => void calls.push('appSettings')),
    requestDisableBatteryOptimization: vi.fn(async () => calls.push('battery')),
    openAutoStartSettings: vi.fn(async () => calls.push('autoStart')),
  }
  return { host, calls }
}

describe('permission states', () => {
  it('shows the background section on Android only', () => {
    expect(permissionSections('android').map(([title]) => title)).toEqual(['settings.permBasic', 'settings.permMedia', 'settings.permAndroidExtra'])
    for (const p of ['ios', 'web', 'macos'] as const) expect(permissionSections(p).map(([title]) => title)).toEqual(['settings.permBasic', 'settings.permMedia'])
  })

  it.each([
    ['all fine', { notificationEnabled: true, batteryOptimized: false, needAutoStart: false }, { notification: 'granted', battery: 'granted', autoStart: 'granted' }],
    ['all refused', { notificationEnabled: false, batteryOptimized: true, needAutoStart: true }, { notification: 'denied', battery: 'denied', autoStart: 'denied' }],
    ['no answer', null, { notification: 'unknown', battery: 'unknown', autoStart: 'unknown' }],
    ['a failing bridge', new Error('gone'), { notification: 'unknown', battery: 'unknown', autoStart: 'unknown' }],
  ] as const)('reads Android from the push-permission check: %s', async (_what, push, expected) => {
    const { host } = fakeHost('android', { push, notification: 'granted' })
    expect(await readPermissionStates(host)).toEqual({ ...expected, location: 'prompt', microphone: 'granted', camera: 'denied' })
  })

  it('reads the page notification permission elsewhere, "default" as prompt, and never asks the bridge', async () => {
    const { host, calls } = fakeHost('ios', { notification: 'default' })
    expect(await readPermissionStates(host)).toMatchObject({ notification: 'prompt', battery: 'unknown', autoStart: 'unknown' })
    expect(calls).toEqual([])
  })

  it.each<[string, NativePlatform, boolean, PermKind, string, string, string[]]>([
    ['Android notification', 'android', true, 'notification', 'denied', 'done', ['notificationSettings']],
    ['Android microphone', 'android', true, 'microphone', 'denied', 'done', ['appSettings']],
    ['Android location', 'android', true, 'location', 'prompt', 'done', ['appSettings']],
    ['Android battery', 'android', true, 'battery', 'denied', 'done', ['battery']],
    ['Android auto start', 'android', true, 'autoStart', 'denied', 'done', ['autoStart']],
    ['a shell elsewhere', 'ios', true, 'camera', 'denied', 'notifications.manualOpen', []],
    ['a browser asking for notifications', 'web', false, 'notification', 'prompt', 'done', ['ask']],
    ['a browser with notifications refused', 'web', false, 'notification', 'denied', 'settings.permWebHint', []],
    ['a browser and the microphone', 'web', false, 'microphone', 'prompt', 'settings.permWebHint', []],
  ])('requests: %s', async (_what, platform, inShell, kind, current, outcome, calls) => {
    const h = fakeHost(platform, { inShell })
    expect(await requestPermission(kind, current as never, h.host)).toBe(outcome)
    expect(h.calls).toEqual(calls)
  })
})
