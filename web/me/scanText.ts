// The client's own QR payloads: `velnor://scan?v=1&type=<type>&payload=<base64url JSON>` and the
// older join links. Parsing never throws; what it cannot read is "unknown" with the trimmed text.

export type ScanKind = 'add_friend' | 'join_group' | 'enterprise_join' | 'open_url' | 'unknown'

export interface ScanResult {
  kind: ScanKind
  rawText: string
  userId?: string
  code?: string
  token?: string
  url?: string
}

export type ScanPayloadType = 'add_friend' | 'join_group' | 'enterprise_join' | 'open_url'

const SCHEME = 'velnor://'
const HTTP_RE = /^https?:\/\//i
const USER_ID_RE = /^[0-9a-f]{24}$/i

function toBase64Url(bytes: Uint8Array): string {
  let bin = ''
  for (const b of bytes) bin += String.fromCharCode(b)
  return btoa(bin).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')
}

/** Decodes a base64url JSON payload; anything unreadable gives null. */
export function decodeScanPayload(data: string): Record<string, unknown> | null {
  try {
    let b64 = data.replace(/-/g, '+').replace(/_/g, '/')
    while (b64.length % 4) b64 += '='
    const bin = atob(b64)
    const bytes = Uint8Array.from(bin, (c) => c.charCodeAt(0))
    const parsed: unknown = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes))
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : null
  } catch {
    return null
  }
}

export function encodeScanPayload(value: Record<string, unknown>): string {
  return toBase64Url(new TextEncoder().encode(JSON.stringify(value)))
}

/** The scan link of a payload, e.g. the own add-friend code. */
export function buildScanLink(type: ScanPayloadType, value: Record<string, unknown>): string {
  return `${SCHEME}scan?v=1&type=${type}&payload=${encodeScanPayload(value)}`
}

function schemeParams(text: string): URLSearchParams | null {
  if (!text.startsWith(SCHEME)) return null
  try {
    return new URL('https://' + text.slice(SCHEME.length)).searchParams
  } catch {
    return null
  }
}

const trimmed = (v: unknown): string => (typeof v === 'string' ? v.trim() : '')

function fromScanLink(text: string, rawText: string): ScanResult | null {
  const params = schemeParams(text)
  if (!params) return null
  const payload = decodeScanPayload(params.get('payload') ?? '')
  if (!payload) return null
  switch (params.get('type')) {
    case 'add_friend': {
      const userId = trimmed(payload.userId)
      return USER_ID_RE.test(userId) ? { kind: 'add_friend', userId, rawText } : null
    }
    case 'open_url': {
      const url = trimmed(payload.url)
      return HTTP_RE.test(url) ? { kind: 'open_url', url, rawText } : null
    }
    case 'enterprise_join': {
      const token = trimmed(payload.token)
      return token ? { kind: 'enterprise_join', token, rawText } : null
    }
    case 'join_group': {
      const code = trimmed(payload.code)
      return code ? { kind: 'join_group', code, rawText } : null
    }
    default:
      return null
  }
}

export function parseScanText(text: string): ScanResult {
  const rawText = (typeof text === 'string' ? text : '').trim()
  if (!rawText) return { kind: 'unknown', rawText: '' }
  if (HTTP_RE.test(rawText)) return { kind: 'open_url', url: rawText, rawText }
  if (rawText.startsWith(`${SCHEME}scan`)) {
    const hit = fromScanLink(rawText, rawText)
    if (hit) return hit
  }
  if (rawText.startsWith(`${SCHEME}join-group`)) {
    const code = trimmed(schemeParams(rawText)?.get('code'))
    if (code) return { kind: 'join_group', code, rawText }
  }
  if (rawText.startsWith(`${SCHEME}enterprise/join`)) {
    const token = trimmed(schemeParams(rawText)?.get('token'))
    if (token) return { kind: 'enterprise_join', token, rawText }
  }
  if (rawText.includes('join-group') && rawText.includes('code=')) {
    const after = rawText.slice(rawText.indexOf('code=') + 5)
    const code = after.split('&')[0].trim()
    if (code) return { kind: 'join_group', code, rawText }
  }
  return { kind: 'unknown', rawText }
}
