// The cipher of enciphered catalogue values (AES, OpenSSL's salted format). Loaded with the text
// key, which few screens need, so its code stays out of the start.
import AES from 'crypto-js/aes'
import Utf8 from 'crypto-js/enc-utf8'
import NoPadding from 'crypto-js/pad-nopadding'

export function decryptText(value: string, key: string): string {
  if (!value || !key) return ''
  try {
    // The padding is checked here in full: the library reads only its last byte, so a wrong key
    // would pass now and then and show garbage.
    const plain = AES.decrypt(value, key, { padding: NoPadding })
    const n = plain.sigBytes
    const byteAt = (i: number) => (plain.words[i >>> 2] >>> (24 - (i % 4) * 8)) & 0xff
    const pad = n > 0 ? byteAt(n - 1) : 0
    if (pad < 1 || pad > 16 || pad > n) return ''
    for (let i = n - pad; i < n; i++) if (byteAt(i) !== pad) return ''
    plain.sigBytes = n - pad
    return plain.toString(Utf8) || ''
  } catch {
    // Wrong key: the bytes are not UTF-8.
    return ''
  }
}
