import AES from 'crypto-js/aes'
import Utf8 from 'crypto-js/enc-utf8'
import NoPadding from 'crypto-js/pad-nopadding'
import { getApiBaseUrl } from './apiBase'
import { rawRequest } from './request'
import { heldAccessToken } from './session'

/** Base64 of the OpenSSL "Salted__" header: every enciphered catalogue value starts with it. */
export const ENCRYPTED_MARKER = 'U2FsdGVkX1'

let cachedKey = ''
let inFlight: Promise<string> | null = null
const listeners = new Set<(key: string) => void>()

export function getCachedTextKey(): string {
  return cachedKey
}

export function onTextKey(listener: (key: string) => void): () => void {
  listeners.add(listener)
  if (cachedKey) listener(cachedKey)
  return () => listeners.delete(listener)
}

export function isEncryptedText(value: unknown): value is string {
  return typeof value === 'string' && value.startsWith(ENCRYPTED_MARKER)
}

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

export function resolveEncryptedText(value: string | null | undefined, key: string | null | undefined): string {
  if (!value) return ''
  if (!isEncryptedText(value)) return value
  return key ? decryptText(value, key) : ''
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

// Through the request layer, so the key request carries the locale, session and device headers
// of every service call and travels over the shell's HTTP plug-in inside a shell.
async function attempt(url: string): Promise<string> {
  const res = await rawRequest<{ data?: { key?: unknown } } | null>({
    url,
    method: 'GET',
    headers: { Authorization: `Bearer ${heldAccessToken()}`, 'Content-Type': 'application/json' },
  })
  if (res.status < 200 || res.status > 299) throw new Error(`HTTP ${res.status}`)
  const key = res.data && typeof res.data === 'object' ? res.data.data?.key : undefined
  return typeof key === 'string' ? key : ''
}

export const TEXT_KEY_ATTEMPTS = 3
export const TEXT_KEY_RETRY_STEP_MS = 400

export function fetchTextKey(apiBase?: string): Promise<string> {
  if (cachedKey) return Promise.resolve(cachedKey)
  if (inFlight) return inFlight
  const url = `${(apiBase || getApiBaseUrl()).replace(/\/+$/, '')}/encrypted-text/key`
  inFlight = (async () => {
    let key = ''
    for (let i = 0; i < TEXT_KEY_ATTEMPTS && !key; i++) {
      if (i > 0) await sleep(TEXT_KEY_RETRY_STEP_MS * i)
      try {
        key = await attempt(url)
        if (!key) console.warn(`[textKey] attempt ${i + 1}: empty key`)
      } catch (e) {
        console.warn(`[textKey] attempt ${i + 1} failed:`, e instanceof Error ? e.message : String(e))
      }
    }
    if (key) {
      cachedKey = key
      for (const listener of [...listeners]) {
        try {
          listener(key)
        } catch (e) {
          console.error('[textKey] listener failed', e)
        }
      }
    }
    return key
  })().finally(() => {
    inFlight = null
  })
  return inFlight
}

/** Test seam: forget the key and any request in flight. */
export function resetTextKeyForTests(): void {
  cachedKey = ''
  inFlight = null
  listeners.clear()
}
