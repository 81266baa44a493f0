import { describe, it, expect, beforeEach } from 'vitest'
import { createCipheriv, createHash, randomBytes } from 'node:crypto'
import { fillBraces, translateDecrypted } from './useDecryptedI18n'
import { i18n, setLocale } from './i18n'
import { catalogues } from './i18n'
import { notificationGuideMessage, notificationPlatform } from './notificationGuide'

function opensslEncrypt(plain: string, passphrase: string): string {
  const salt = randomBytes(8)
  let derived = Buffer.alloc(0)
  let block = Buffer.alloc(0)
  while (derived.length < 48) {
    block = createHash('md5').update(Buffer.concat([block, Buffer.from(passphrase), salt])).digest()
    derived = Buffer.concat([derived, block])
  }
  const c = createCipheriv('aes-256-cbc', derived.subarray(0, 32), derived.subarray(32, 48))
  return Buffer.concat([Buffer.from('Salted__'), salt, c.update(plain, 'utf8'), c.final()]).toString('base64')
}

describe('td', () => {
  beforeEach(() => {
    setLocale('zh-CN')
    ;(catalogues['zh-CN'] as Record<string, unknown>).probeTd = {
      plain: '你好 {name}，{missing}余额 {n_1}',
      secret: opensslEncrypt('余额 {amount} 积分', 'k-test'),
    }
  })

  it('behaves like t on plain texts with its own brace substitution; a missing parameter becomes empty', () => {
    expect(translateDecrypted('probeTd.plain', '', { name: '甲', n_1: 5 })).toBe('你好 甲，余额 5')
    expect(fillBraces("{'@'} stays", {})).toBe("{'@'} stays")
  })

  it('deciphers marked texts with the key and is empty without one', () => {
    expect(translateDecrypted('probeTd.secret', 'k-test', { amount: 12 })).toBe('余额 12 积分')
    expect(translateDecrypted('probeTd.secret', '')).toBe('')
    expect(translateDecrypted('probeTd.secret', 'wrong')).toBe('')
    expect(translateDecrypted('probeTd.none', 'k-test')).toBe('')
  })

  it('follows the locale with zh-CN as fallback', () => {
    ;(catalogues['en-US'] as Record<string, unknown>).probeTd = { plain: 'Hello {name}' }
    setLocale('en-US')
    expect(translateDecrypted('probeTd.plain', '', { name: 'A' })).toBe('Hello A')
    expect(translateDecrypted('probeTd.secret', 'k-test', { amount: 1 })).toBe('余额 1 积分')
    expect(i18n.global.locale.value).toBe('en-US')
  })
})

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
