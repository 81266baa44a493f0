// The text key as devservice serves it: the frame's fetch obtains it and deciphers a catalogue
// value that was enciphered with the same passphrase in the OpenSSL format.
import { createCipheriv, createHash, randomBytes } from 'node:crypto'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startDevService, type DevService } from '../support/devservice'
import { decryptText, fetchTextKey, getCachedTextKey, resetTextKeyForTests, resolveEncryptedText } from '../../web/core/textKey'

function opensslEncrypt(plain: string, passphrase: string): string {
  const salt = randomBytes(8)
  let derived = Buffer.alloc(0)
  let block = Buffer.alloc(0)
  while (derived.length < 48) {
    block = createHash('md5').update(Buffer.concat([block, Buffer.from(passphrase, 'utf8'), salt])).digest()
    derived = Buffer.concat([derived, block])
  }
  const c = createCipheriv('aes-256-cbc', derived.subarray(0, 32), derived.subarray(32, 48))
  return Buffer.concat([Buffer.from('Salted__'), salt, c.update(plain, 'utf8'), c.final()]).toString('base64')
}

describe('text key from devservice', () => {
  let svc: DevService
  beforeAll(async () => {
    svc = await startDevService({ web: false })
    await svc.hooks.setTextKey('w1-test-passphrase')
  })
  afterAll(async () => {
    await svc?.stop()
  })

  it('fetches the served key once and deciphers values made with it', async () => {
    resetTextKeyForTests()
    const value = opensslEncrypt('积分余额', 'w1-test-passphrase')
    await svc.hooks.resetRequestCounts()
    const [a, b] = await Promise.all([fetchTextKey(svc.apiUrl), fetchTextKey(`${svc.apiUrl}/`)])
    expect(a).toBe('w1-test-passphrase')
    expect(b).toBe(a)
    expect(getCachedTextKey()).toBe(a)
    expect(await svc.hooks.requestCount('/encrypted-text/key', 'GET')).toBe(1)
    expect(decryptText(value, a)).toBe('积分余额')
    expect(resolveEncryptedText(value, 'another-key')).toBe('')
  })
})
