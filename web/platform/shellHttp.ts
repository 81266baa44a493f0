// Fetch through the shell's HTTP plug-in (the web view's own network stack is bound by the
// content policy; the plug-in reaches the service under its URL scope).
//
// Plug-in protocol: `fetch` {url, method, headers, body (base64), connectTimeout, timeout,
// send: true, key} sends at once and answers the response head {status, statusText, url,
// headers: [name, value][], rid} with the body's start {data (base64), done}, so a small answer
// crosses in one call; `key` names the request for `cancel` {key} until it answers. `read_body`
// {rid} answers the next piece {data, done}; `cancel` {rid} aborts. A shell from before
// `send: true` answers `fetch` with the bare rid, and the request goes on through `send` {rid}.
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
  data?: string
  done?: boolean
}

// Keys only tell this page's requests in flight apart.
let nextKey = 1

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
  if (signal?.aborted) throw new Error('request cancelled')
  const key = nextKey++
  let rid: number | null = null
  const onAbort = () => {
    void bridge.invoke('plugin:http|cancel', rid === null ? { key } : { rid }).catch(() => {})
  }
  signal?.addEventListener('abort', onAbort, { once: true })
  try {
    const first = await bridge.invoke<number | SendAnswer>('plugin:http|fetch', {
      url: req.url,
      method: req.method,
      headers: req.headers,
      ...(req.body && req.body.length ? { body: bytesToBase64(req.body) } : {}),
      connectTimeout: req.connectTimeout,
      ...(req.timeout ? { timeout: req.timeout } : {}),
      send: true,
      key,
    })
    let head: SendAnswer
    const parts: Uint8Array[] = []
    let done = false
    if (typeof first === 'number') {
      rid = first
      if (signal?.aborted) onAbort()
      head = await bridge.invoke<SendAnswer>('plugin:http|send', { rid })
      rid = head.rid ?? rid
    } else {
      head = first
      rid = head.rid ?? null
      const bytes = base64ToBytes(head.data ?? '')
      if (bytes.length) parts.push(bytes)
      done = head.done === true || rid === null
    }
    while (!done) {
      if (signal?.aborted) {
        onAbort()
        throw new Error('request cancelled')
      }
      const piece = await bridge.invoke<{ data?: string; done?: boolean }>('plugin:http|read_body', { rid })
      const bytes = base64ToBytes(piece?.data ?? '')
      if (bytes.length) parts.push(bytes)
      done = piece?.done === true || !bytes.length
    }
    if (signal?.aborted) throw new Error('request cancelled')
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
