// Fetch through the shell's HTTP plug-in (the web view's own network stack is bound by the
// content policy; the plug-in reaches the service under its URL scope).
//
// Plug-in protocol: `fetch` {url, method, headers, body (base64), connectTimeout, timeout}
// prepares a request and answers its resource id; `send` {rid} answers the response head
// {status, statusText, url, headers: [name, value][], rid}; `read_body` {rid} answers the next
// piece {data (base64), done}; `cancel` {rid} aborts.
import { getShellBridge } from './host'

export interface ShellHttpRequest {
  url: string
  method: string
  headers: [string, string][]
  body?: Uint8Array | null
  /** Connect time-out in milliseconds. */
  connectTimeout: number
  /** Total deadline in milliseconds (0 = none). */
  timeout?: number
}

export interface ShellHttpResponse {
  status: number
  statusText: string
  url: string
  headers: [string, string][]
  body: Uint8Array
}

interface SendAnswer {
  status: number
  statusText?: string
  url?: string
  headers?: [string, string][] | Record<string, string>
  rid?: number
}

export function bytesToBase64(bytes: Uint8Array): string {
  let bin = ''
  const step = 0x8000
  for (let i = 0; i < bytes.length; i += step) bin += String.fromCharCode(...bytes.subarray(i, i + step))
  return btoa(bin)
}

export function base64ToBytes(text: string): Uint8Array {
  if (!text) return new Uint8Array()
  const bin = atob(text)
  const out = new Uint8Array(bin.length)
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i)
  return out
}

function headerPairs(h: SendAnswer['headers']): [string, string][] {
  if (!h) return []
  if (Array.isArray(h)) return h.map(([k, v]) => [String(k), String(v)])
  return Object.entries(h).map(([k, v]) => [k, String(v)])
}

function concat(parts: Uint8Array[]): Uint8Array {
  const size = parts.reduce((n, p) => n + p.length, 0)
  const out = new Uint8Array(size)
  let at = 0
  for (const p of parts) {
    out.set(p, at)
    at += p.length
  }
  return out
}

export async function shellHttpFetch(req: ShellHttpRequest, signal?: AbortSignal): Promise<ShellHttpResponse> {
  const bridge = getShellBridge()
  if (!bridge) throw new Error('shell HTTP plug-in unavailable')
  const rid = await bridge.invoke<number>('plugin:http|fetch', {
    url: req.url,
    method: req.method,
    headers: req.headers,
    ...(req.body && req.body.length ? { body: bytesToBase64(req.body) } : {}),
    connectTimeout: req.connectTimeout,
    ...(req.timeout ? { timeout: req.timeout } : {}),
  })
  let current = rid
  const onAbort = () => {
    void bridge.invoke('plugin:http|cancel', { rid: current }).catch(() => {})
  }
  signal?.addEventListener('abort', onAbort, { once: true })
  try {
    const head = await bridge.invoke<SendAnswer>('plugin:http|send', { rid })
    current = head.rid ?? rid
    const parts: Uint8Array[] = []
    for (;;) {
      if (signal?.aborted) throw new Error('request cancelled')
      const piece = await bridge.invoke<{ data?: string; done?: boolean }>('plugin:http|read_body', { rid: current })
      const bytes = base64ToBytes(piece?.data ?? '')
      if (bytes.length) parts.push(bytes)
      if (piece?.done || !bytes.length) break
    }
    return {
      status: Number(head.status) || 0,
      statusText: head.statusText ?? '',
      url: head.url ?? req.url,
      headers: headerPairs(head.headers),
      body: concat(parts),
    }
  } finally {
    signal?.removeEventListener('abort', onAbort)
  }
}
