import { describe, it, expect, beforeEach, vi } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import { createCipheriv, createHash, randomBytes } from 'node:crypto'
import EncryptedText from '../EncryptedText.vue'
import { resetTextKeyForTests } from '@/core/textKey'
import { service } from '@/core/request'
import { fakeService } from '@/core/testSupport'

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

describe('EncryptedText', () => {
  beforeEach(() => {
    resetTextKeyForTests()
    service.defaults.adapter = fakeService(() => ({ status: 503, body: {} })).adapter
  })

  it('exposes a plain text as an image with its text as the label', async () => {
    const w = mount(EncryptedText, { props: { text: '余额', block: true } })
    await flushPromises()
    const c = w.get('canvas')
    expect(c.attributes('role')).toBe('img')
    expect(c.attributes('aria-label')).toBe('余额')
    expect(c.classes()).toEqual(expect.arrayContaining(['encrypted-text', 'encrypted-text--block']))
  })

  it('deciphers a marked text with the given key; a wrong key leaves the display as it was', async () => {
    const value = opensslEncrypt('积分 100', 'k-1')
    const w = mount(EncryptedText, { props: { text: value, secretKey: 'k-1' } })
    // The cipher loads on the first enciphered text.
    await vi.waitFor(() => expect(w.get('canvas').attributes('aria-label')).toBe('积分 100'))
    await w.setProps({ secretKey: 'wrong' })
    await flushPromises()
    expect(w.get('canvas').attributes('aria-label')).toBe('积分 100')
    await w.setProps({ plain: true })
    await flushPromises()
    expect(w.get('canvas').attributes('aria-label')).toBe('')
  })
})
