// Texts of the one-time notification-permission dialog inside a shell.
export const NOTIFICATION_ASKED_KEY = 'notification-permission-asked'

export type GuidePlatform = 'android' | 'ios' | 'macos' | 'linux' | 'other'

/** Linux desktops get their own line; any other desktop gets the macOS line. */
export function notificationPlatform(userAgent: string): GuidePlatform {
  if (/android/i.test(userAgent)) return 'android'
  if (/iphone|ipad|ipod/i.test(userAgent)) return 'ios'
  if (/linux|x11|cros/i.test(userAgent)) return 'linux'
  if (/mac os|macintosh/i.test(userAgent)) return 'macos'
  return 'other'
}

export function notificationGuideMessage(platform: GuidePlatform, brandName: string): string {
  const head = '需要开启系统通知权限才能显示消息提醒。'
  let line: string
  if (platform === 'android') line = `Android：设置 → 应用 → ${brandName} → 通知 → 开启`
  else if (platform === 'ios') line = `iOS：设置 → ${brandName} → 通知 → 开启"允许通知"`
  else if (platform === 'linux') line = `Linux：系统设置 → 通知 → 找到 "${brandName}" → 打开"允许通知"`
  else line = `macOS：系统设置 → 通知 → 找到 "${brandName}" → 打开"允许通知"`
  return `${head}\n\n${line}`
}
