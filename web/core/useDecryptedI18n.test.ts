import { describe, it, expect, beforeAll, beforeEach } from 'vitest'
import { createCipheriv, createHash, randomBytes } from 'node:crypto'
import { fillBraces, translateDecrypted } from './useDecryptedI18n'
import { i18n, setLocale } from './i18n'
import { catalogues } from './i18n'
import { loadTextCipher } from './textKey'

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
  // Keys given here directly, not through the key request that loads the cipher with them.
  beforeAll(loadTextCipher)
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
