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

type Cipher = typeof import('./textCipher')
let cipher: Cipher | null = null

/** Loads the cipher; the key is published only once it is in, so a held key can always decipher. */
export async function loadTextCipher(): Promise<void> {
  cipher ??= await import('./textCipher')
}

/** The plain text of an enciphered value, or '' for a wrong key (or before the cipher has loaded). */
export function decryptText(value: string, key: string): string {
  return cipher ? cipher.decryptText(value, key) : ''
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
      await loadTextCipher()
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
