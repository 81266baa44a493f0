// The permissions page's reading and requesting, apart from the page so each host's road can be
// tested with a fake host. On Android the native bridge answers for notifications, battery
// optimisation and auto start, and opens the system pages; elsewhere the browser's own
// permission state is read, and a shell (which has no system-settings address here) can only
// say how to open the settings.
import type { NativePlatform, PushPermissionStatus } from '@/platform/nativeBridge'

export type PermState = 'granted' | 'denied' | 'prompt' | 'unknown'
export type PermKind = 'notification' | 'location' | 'microphone' | 'camera' | 'battery' | 'autoStart'
export type PermStates = Record<PermKind, PermState>

export interface PermissionHost {
  /** The native bridge's platform. */
  platform: NativePlatform
  /** Inside any shell, desktop or mobile. */
  inShell: boolean
  checkPushPermission(): Promise<PushPermissionStatus | null>
  /** The page's notification permission ("default", "granted", "denied"), or nothing. */
  notificationPermission(): string | undefined
  queryPermission(name: string): Promise<string | undefined>
  checkMedia(): Promise<{ audio: string; video: string }>
  askNotification(): Promise<unknown>
  openNotificationSettings(): Promise<unknown>
  openAppSettings(): void
  requestDisableBatteryOptimization(): Promise<unknown>
  openAutoStartSettings(): Promise<unknown>
}

export const asPermState = (v: unknown): PermState =>
  v === 'granted' || v === 'denied' || v === 'prompt' ? v : v === 'default' ? 'prompt' : 'unknown'

const flag = (on: boolean | undefined, deniedWhen: boolean): PermState => (on === undefined ? 'unknown' : on === deniedWhen ? 'denied' : 'granted')

/** The sections the page shows: the background section on Android only. */
export function permissionSections(platform: NativePlatform): [string, PermKind[]][] {
  const sections: [string, PermKind[]][] = [
    ['settings.permBasic', ['notification', 'location']],
    ['settings.permMedia', ['microphone', 'camera']],
  ]
  if (platform === 'android') sections.push(['settings.permAndroidExtra', ['battery', 'autoStart']])
  return sections
}

export async function readPermissionStates(host: PermissionHost): Promise<PermStates> {
  const out: PermStates = { notification: 'unknown', location: 'unknown', microphone: 'unknown', camera: 'unknown', battery: 'unknown', autoStart: 'unknown' }
  if (host.platform === 'android') {
    const push = await host.checkPushPermission().catch(() => null)
    out.notification = flag(push?.notificationEnabled, false)
    out.battery = flag(push?.batteryOptimized, true)
    out.autoStart = flag(push?.needAutoStart, true)
  } else {
    out.notification = asPermState(host.notificationPermission())
  }
  out.location = asPermState(await host.queryPermission('geolocation').catch(() => undefined))
  try {
    const media = await host.checkMedia()
    out.microphone = asPermState(media.audio)
    out.camera = asPermState(media.video)
  } catch {
    /* both stay unknown */
  }
  return out
}

/** What a request did: asked or opened by the host, or the hint the page shows instead. */
export type RequestOutcome = 'done' | 'notifications.manualOpen' | 'settings.permWebHint'

export async function requestPermission(kind: PermKind, current: PermState, host: PermissionHost): Promise<RequestOutcome> {
  if (host.platform === 'android') {
    if (kind === 'notification') await host.openNotificationSettings()
    else if (kind === 'battery') await host.requestDisableBatteryOptimization()
    else if (kind === 'autoStart') await host.openAutoStartSettings()
    else host.openAppSettings()
    return 'done'
  }
  if (kind === 'battery' || kind === 'autoStart') return 'settings.permWebHint'
  if (host.inShell) return 'notifications.manualOpen'
  if (kind === 'notification' && current === 'prompt') {
    await host.askNotification()
    return 'done'
  }
  return 'settings.permWebHint'
}
