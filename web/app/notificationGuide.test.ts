import { describe, it, expect } from 'vitest'
import { notificationGuideMessage, notificationPlatform } from './notificationGuide'

describe('notification guide', () => {
  it.each([
    ['Mozilla/5.0 (Linux; Android 14) Chrome/120', 'android', 'Android：设置 → 应用 → Orvane → 通知 → 开启'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', 'ios', 'iOS：设置 → Orvane → 通知 → 开启"允许通知"'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'linux', 'Linux：系统设置 → 通知 → 找到 "Orvane" → 打开"允许通知"'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 'macos', 'macOS：系统设置 → 通知 → 找到 "Orvane" → 打开"允许通知"'],
  ])('%s', (ua, platform, line) => {
    expect(notificationPlatform(ua)).toBe(platform)
    expect(notificationGuideMessage(notificationPlatform(ua), 'Orvane')).toBe(`需要开启系统通知权限才能显示消息提醒。\n\n${line}`)
  })
})
