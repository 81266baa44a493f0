// The permission states the panel lists, from the browser's permission query.
import type { PermissionEntry, PermissionStatus } from './report'

export const PERMISSIONS: [name: string, label: string][] = [
  ['notifications', '通知'],
  ['camera', '摄像头'],
  ['microphone', '麦克风'],
  ['geolocation', '定位'],
  ['clipboard-read', '剪贴板读取'],
  ['clipboard-write', '剪贴板写入'],
  ['persistent-storage', '持久化存储'],
]

export interface PermissionSources {
  query?: (name: string) => Promise<{ state: string }>
  /** Notification.permission where the page has it. */
  notificationPermission?: string
}

function statusOf(state: string): PermissionStatus {
  if (state === 'granted') return 'granted'
  if (state === 'denied') return 'denied'
  if (state === 'prompt' || state === 'default') return 'prompt'
  return 'unavailable'
}

export async function queryPermissions(src: PermissionSources): Promise<PermissionEntry[]> {
  return Promise.all(
    PERMISSIONS.map(async ([name, label]): Promise<PermissionEntry> => {
      if (name === 'notifications' && src.notificationPermission) return { name, label, status: statusOf(src.notificationPermission) }
      try {
        if (!src.query) throw new Error('no permission query')
        const result = await src.query(name)
        return { name, label, status: statusOf(result.state) }
      } catch {
        return { name, label, status: 'unavailable' }
      }
    }),
  )
}

export function browserPermissionSources(): PermissionSources {
  const perms = typeof navigator !== 'undefined' ? navigator.permissions : undefined
  const notification = typeof Notification !== 'undefined' ? Notification.permission : undefined
  return {
    query: perms ? (name) => perms.query({ name } as unknown as PermissionDescriptor) : undefined,
    notificationPermission: notification,
  }
}
