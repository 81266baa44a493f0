// Chat routes carry conversation ids scrambled (XOR with a fixed key, UTF-8, base64url) so that
// ids do not stand in plain sight in addresses. Links stay valid only while the key is unchanged.

const ROUTE_KEY = 'Qv7#mK2p!xWe'
const PLAIN_QUERY_KEYS = new Set(['focusMessageId', 'messageId'])

function xorWithKey(value: string): string {
  let out = ''
  for (let i = 0; i < value.length; i++) out += String.fromCharCode(value.charCodeAt(i) ^ ROUTE_KEY.charCodeAt(i % ROUTE_KEY.length))
  return out
}

function bytesToBase64Url(bytes: Uint8Array): string {
  let binary = ''
  for (const b of bytes) binary += String.fromCharCode(b)
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')
}

function base64UrlToBytes(text: string): Uint8Array {
  if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) throw new Error('not base64url')
  const b64 = text.replace(/-/g, '+').replace(/_/g, '/') + '='.repeat((4 - (text.length % 4)) % 4)
  const binary = atob(b64)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  // Only the canonical form counts: stray bits in the last character mean it was never ours.
  if (bytesToBase64Url(bytes) !== text) throw new Error('not canonical base64url')
  return bytes
}

export function encodeChatRouteId(value: unknown): string {
  const id = value === null || value === undefined ? '' : String(value)
  if (!id) return ''
  return bytesToBase64Url(new TextEncoder().encode(xorWithKey(id)))
}

/** The id behind a route segment; the segment itself when it does not decode. */
export function decodeChatRouteId(value: unknown): string {
  const segment = value === null || value === undefined ? '' : String(value)
  if (!segment) return ''
  try {
    const decoded = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(base64UrlToBytes(segment))
    return xorWithKey(decoded)
  } catch {
    return segment
  }
}

export type ChatRouteQuery = Record<string, string>

function encodeQuery(query: Record<string, unknown> | null | undefined): ChatRouteQuery | undefined {
  if (!query) return undefined
  const out: ChatRouteQuery = {}
  for (const [key, value] of Object.entries(query)) {
    if (value === null || value === undefined || value === '') continue
    const text = String(value)
    out[key] = PLAIN_QUERY_KEYS.has(key) ? text : encodeChatRouteId(text)
  }
  return Object.keys(out).length ? out : undefined
}

export interface ChatRoute {
  path: string
  query?: ChatRouteQuery
}

export function buildChatRoute(conversationId: unknown, query?: Record<string, unknown> | null): ChatRoute {
  const route: ChatRoute = { path: `/chat/${encodeChatRouteId(conversationId)}` }
  const q = encodeQuery(query)
  if (q) route.query = q
  return route
}

export function buildChatRoutePath(conversationId: unknown, query?: Record<string, unknown> | null): string {
  const route = buildChatRoute(conversationId, query)
  if (!route.query) return route.path
  const pairs = Object.entries(route.query).map(([k, v]) => `${k}=${encodeURIComponent(v)}`)
  return `${route.path}?${pairs.join('&')}`
}

/** A route query with every scrambled value decoded; message ids were never scrambled. */
export function decodeChatRouteQuery(query: Record<string, unknown> | null | undefined): Record<string, unknown> {
  const out: Record<string, unknown> = {}
  if (!query) return out
  for (const [key, value] of Object.entries(query)) {
    const decode = (v: unknown) => (typeof v === 'string' && v !== '' && !PLAIN_QUERY_KEYS.has(key) ? decodeChatRouteId(v) : v)
    out[key] = Array.isArray(value) ? value.map(decode) : decode(value)
  }
  return out
}
