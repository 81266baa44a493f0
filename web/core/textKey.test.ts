import { describe, it, expect, beforeAll, beforeEach, vi, afterEach } from 'vitest'
import { createCipheriv, createHash, randomBytes } from 'node:crypto'
import {
  decryptText,
  fetchTextKey,
  getCachedTextKey,
  isEncryptedText,
  loadTextCipher,
  onTextKey,
  resetTextKeyForTests,
  resolveEncryptedText,
} from './textKey'
import { setLocale } from './i18n'
import { request, service } from './request'
import { registerRequestSession } from './session'
import { fakeService, ok, type FakeHandler } from './testSupport'

/** `openssl enc -aes-256-cbc -md md5 -a` with a passphrase, made independently of the code under test. */
function opensslEncrypt(plain: string, passphrase: string, salt: Buffer = randomBytes(8)): string {
  let derived = Buffer.alloc(0)
  let block = Buffer.alloc(0)
  while (derived.length < 48) {
    block = createHash('md5').update(Buffer.concat([block, Buffer.from(passphrase, 'utf8'), salt])).digest()
    derived = Buffer.concat([derived, block])
  }
  const cipher = createCipheriv('aes-256-cbc', derived.subarray(0, 32), derived.subarray(32, 48))
  const body = Buffer.concat([cipher.update(plain, 'utf8'), cipher.final()])
  return Buffer.concat([Buffer.from('Salted__'), salt, body]).toString('base64')
}

describe('enciphered values', () => {
  beforeAll(loadTextCipher)
  const key = 'test-passphrase-42'
  const value = opensslEncrypt('积分钱包 · {count} 笔', key)

  it('recognises the marker and deciphers the OpenSSL passphrase format as UTF-8', () => {
    expect(isEncryptedText(value)).toBe(true)
    expect(value.startsWith('U2FsdGVkX1')).toBe(true)
    expect(decryptText(value, key)).toBe('积分钱包 · {count} 笔')
  })

  it('gives an empty text for a wrong key or garbage', () => {
    expect(decryptText(value, 'wrong-key')).toBe('')
    expect(decryptText('U2FsdGVkX1garbage', key)).toBe('')
    expect(decryptText(value, '')).toBe('')
  })

  it('does not pass off what a wrong key yields as text, even for a short value', () => {
    // A fixed salt keeps this deterministic. Short values leave a long padding run, which a
    // check of the last byte alone accepts about once in sixteen wrong keys.
    const short = opensslEncrypt('N', key, Buffer.from('0123456789abcdef', 'hex'))
    expect(decryptText(short, key)).toBe('N')
    const accepted = Array.from({ length: 400 }, (_, i) => `wrong-${i}`).filter((k) => decryptText(short, k) !== '')
    expect(accepted).toEqual([])
  })

  it.each([
    ['', 'k', ''],
    ['plain text', 'k', 'plain text'],
    ['plain text', '', 'plain text'],
    ['<cipher>', '', ''],
    ['<cipher>', key, '积分钱包 · {count} 笔'],
  ])('resolveEncryptedText(%j, %j) → %j', (input, k, expected) => {
    expect(resolveEncryptedText(input === '<cipher>' ? value : input, k)).toBe(expected)
  })
})

describe('fetchTextKey', () => {
  const transport = service.defaults.adapter
  let urls: string[]
  beforeEach(() => {
    resetTextKeyForTests()
    registerRequestSession(null)
    vi.useFakeTimers()
    vi.spyOn(console, 'warn').mockImplementation(() => {})
  })
  afterEach(() => {
    service.defaults.adapter = transport
    registerRequestSession(null)
    vi.useRealTimers()
  })

  /** The service behind the request layer's transport; key requests are recorded with their time. */
  function serve(handler: FakeHandler) {
    urls = []
    const svc = fakeService((c) => {
      urls.push(c.url)
      return handler(c)
    })
    service.defaults.adapter = svc.adapter
    return svc
  }

  it('tries three times, 400 ms then 800 ms apart, and resolves to an empty key', async () => {
    const calls: number[] = []
    const start = Date.now()
    serve(() => {
      calls.push(Date.now() - start)
      return { status: 503, body: {} }
    })
    const p = fetchTextKey('http://svc.test/api/v1/')
    await vi.advanceTimersByTimeAsync(399)
    expect(calls).toEqual([0])
    await vi.advanceTimersByTimeAsync(1)
    expect(calls).toEqual([0, 400])
    await vi.advanceTimersByTimeAsync(800)
    expect(calls).toEqual([0, 400, 1200])
    await expect(p).resolves.toBe('')
    expect(getCachedTextKey()).toBe('')
    expect(console.warn).toHaveBeenCalledTimes(3)
    expect(console.warn).toHaveBeenCalledWith('[textKey] attempt 1 failed:', 'HTTP 503')
  })

  it('a later call tries again after all attempts failed', async () => {
    let n = 0
    serve(() => (++n <= 3 ? { status: 500, body: {} } : ok({ key: 'k1' })))
    const first = fetchTextKey('http://svc.test')
    await vi.advanceTimersByTimeAsync(1200)
    await expect(first).resolves.toBe('')
    await expect(fetchTextKey('http://svc.test')).resolves.toBe('k1')
    expect(n).toBe(4)
  })

  it('shares one request between callers, caches the key and tells listeners (late ones at once)', async () => {
    serve(() => ok({ key: 'secret-k' }))
    const early = vi.fn()
    const failing = vi.fn(() => {
      throw new Error('listener boom')
    })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    onTextKey(failing)
    onTextKey(early)
    const [a, b] = await Promise.all([fetchTextKey('http://svc.test/api/v1//'), fetchTextKey('http://svc.test/api/v1')])
    expect(a).toBe('secret-k')
    expect(b).toBe('secret-k')
    expect(urls).toEqual(['http://svc.test/api/v1/encrypted-text/key'])
    expect(early).toHaveBeenCalledWith('secret-k')
    const late = vi.fn()
    onTextKey(late)
    expect(late).toHaveBeenCalledWith('secret-k')
    await fetchTextKey()
    expect(urls).toHaveLength(1)
  })

  it('an empty key in the reply counts as a failed attempt', async () => {
    let n = 0
    serve(() => (++n === 1 ? ok({ key: '' }) : ok({ key: 'k2' })))
    const p = fetchTextKey('http://svc.test')
    await vi.advanceTimersByTimeAsync(400)
    await expect(p).resolves.toBe('k2')
    expect(n).toBe(2)
  })

  it('carries the headers of every service call: bearer, locale, session and device headers', async () => {
    setLocale('en-US')
    registerRequestSession({
      accessToken: () => 'tok-9',
      refresh: async () => undefined,
      clear: () => {},
      headers: () => ({ 'X-Account-Install-Id': 'install-1' }),
    })
    const svc = serve(() => ok({ key: 'k3' }))
    await request({ url: '/users/me' })
    await expect(fetchTextKey('http://svc.test/api/v1')).resolves.toBe('k3')
    const [me, key] = svc.calls
    expect(key.url).toBe('http://svc.test/api/v1/encrypted-text/key')
    expect(key.method).toBe('GET')
    expect(key.headers).toMatchObject({
      authorization: 'Bearer tok-9',
      'content-type': 'application/json',
      'x-locale': 'en-US',
      'x-account-install-id': 'install-1',
    })
    for (const name of Object.keys(me.headers).filter((h) => h.startsWith('x-'))) {
      expect(key.headers[name], name).toBe(me.headers[name])
    }
    expect(key.headers['x-device-id']).toMatch(/^[0-9a-f]{32}$/)
    setLocale('zh-CN')
  })

  it('sends an empty bearer without a token and takes no refresh road on a refusal', async () => {
    const refresh = vi.fn(async () => undefined)
    registerRequestSession({ accessToken: () => '', refresh, clear: () => {} })
    const svc = serve(() => ({ status: 401, body: { success: false, message: 'no' } }))
    const p = fetchTextKey('http://svc.test')
    await vi.advanceTimersByTimeAsync(1200)
    await expect(p).resolves.toBe('')
    // "Bearer " with nothing after it; header values lose trailing white space on the wire.
    expect(svc.calls.map((c) => c.headers.authorization)).toEqual(['Bearer', 'Bearer', 'Bearer'])
    expect(refresh).not.toHaveBeenCalled()
    expect(svc.calls.some((c) => c.url.includes('/auth/refresh'))).toBe(false)
  })
})
