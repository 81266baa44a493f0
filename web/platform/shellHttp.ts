// Fetch through the shell's HTTP plug-in (the web view's own network stack is bound by the
// content policy; the plug-in reaches the service under its URL scope).
//
// Plug-in protocol: `fetch` opens a request and answers its resource id; `send` waits for the
// response head ({status, statusText, url, headers: [name, value][], rid}); `read_body` answers
// the whole body as bytes; `cancel` aborts an open request.
import { getShellBridge } from './host'

export interface ShellHttpRequest {
  url: string
  method: string
  headers: [string, string][]
  body?: Uint8Array | null
  /** Connect time-out in milliseconds. */
  connectTimeout: number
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

function toBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value
  if (value instanceof ArrayBuffer) return new Uint8Array(value)
  if (Array.isArray(value)) return Uint8Array.from(value as number[])
  if (typeof value === 'string') return new TextEncoder().encode(value)
  return new Uint8Array()
}

function headerPairs(h: SendAnswer['headers']): [string, string][] {
  if (!h) return []
  if (Array.isArray(h)) return h.map(([k, v]) => [String(k), String(v)])
  return Object.entries(h).map(([k, v]) => [k, String(v)])
}

export async function shellHttpFetch(req: ShellHttpRequest, signal?: AbortSignal): Promise<ShellHttpResponse> {
  const bridge = getShellBridge()
  if (!bridge) throw new Error('shell HTTP plug-in unavailable')
  const rid = await bridge.invoke<number>('plugin:http|fetch', {
    url: req.url,
    clientConfig: {
      method: req.method,
      url: req.url,
      headers: req.headers,
      data: req.body ? Array.from(req.body) : null,
      connectTimeout: req.connectTimeout,
    },
  })
  const onAbort = () => {
    void bridge.invoke('plugin:http|cancel', { rid }).catch(() => {})
  }
  signal?.addEventListener('abort', onAbort, { once: true })
  try {
    const head = await bridge.invoke<SendAnswer>('plugin:http|send', { rid })
    const bodyRid = head.rid ?? rid
    const body = await bridge.invoke<unknown>('plugin:http|read_body', { rid: bodyRid })
    return {
      status: Number(head.status) || 0,
      statusText: head.statusText ?? '',
      url: head.url ?? req.url,
      headers: headerPairs(head.headers),
      body: toBytes(body),
    }
  } finally {
    signal?.removeEventListener('abort', onAbort)
  }
}
