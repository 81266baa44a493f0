// `fetch` for the whole app: inside a shell, absolute http(s) URLs go through the shell's HTTP
// plug-in (the web view's own stack is bound by the content policy); everything else is the
// browser's fetch.
import { isDesktopShell } from './host'
import { shellHttpFetch } from './shellHttp'

export const APP_FETCH_CONNECT_TIMEOUT = 60_000

const NULL_BODY_STATUS = new Set([101, 103, 204, 205, 304])

function urlOf(input: RequestInfo | URL): string {
  if (typeof input === 'string') return input.trim()
  if (input instanceof URL) return input.href
  return String((input as Request).url ?? '').trim()
}

function headerPairs(h: HeadersInit | undefined): [string, string][] {
  if (!h) return []
  if (typeof Headers !== 'undefined' && h instanceof Headers) {
    const out: [string, string][] = []
    h.forEach((v, k) => out.push([k, v]))
    return out
  }
  const pairs: [string, string][] = Array.isArray(h)
    ? h.map((p) => [String(p[0]), String(p[1] ?? '')])
    : Object.entries(h as Record<string, string>).map(([k, v]) => [k, v == null ? '' : String(v)])
  return pairs.filter(([, v]) => v !== '')
}

async function bodyBytes(body: BodyInit | null | undefined): Promise<{ bytes: Uint8Array | null; type: string | null }> {
  if (body == null) return { bytes: null, type: null }
  if (typeof body === 'string') return { bytes: new TextEncoder().encode(body), type: null }
  if (body instanceof Uint8Array) return { bytes: body, type: null }
  if (body instanceof ArrayBuffer) return { bytes: new Uint8Array(body), type: null }
  if (ArrayBuffer.isView(body)) return { bytes: new Uint8Array(body.buffer, body.byteOffset, body.byteLength), type: null }
  // Blob, FormData, URLSearchParams, streams: let the platform serialise them (with their type).
  const r = new Response(body)
  return { bytes: new Uint8Array(await r.arrayBuffer()), type: r.headers.get('content-type') }
}

export async function appFetch(input: RequestInfo | URL, init: RequestInit = {}): Promise<Response> {
  const url = urlOf(input)
  if (!isDesktopShell() || !/^https?:\/\//i.test(url)) return fetch(input, init)

  const req = typeof Request !== 'undefined' && input instanceof Request ? input : null
  const method = String(init.method ?? req?.method ?? 'GET').toUpperCase()
  const headers = headerPairs(init.headers ?? req?.headers)
  let body: Uint8Array | null = null
  if (method !== 'GET' && method !== 'HEAD') {
    const source = init.body !== undefined ? init.body : req ? await req.clone().arrayBuffer() : null
    const encoded = await bodyBytes(source)
    body = encoded.bytes
    if (encoded.type && !headers.some(([k]) => k.toLowerCase() === 'content-type')) headers.push(['Content-Type', encoded.type])
  }
  const res = await shellHttpFetch(
    { url, method, headers, body, connectTimeout: APP_FETCH_CONNECT_TIMEOUT },
    init.signal ?? req?.signal ?? undefined,
  )
  const status = res.status >= 200 && res.status <= 599 ? res.status : 502
  const out = new Response(NULL_BODY_STATUS.has(status) || method === 'HEAD' ? null : (res.body as BodyInit), {
    status,
    statusText: res.statusText,
    headers: res.headers,
  })
  Object.defineProperty(out, 'url', { value: res.url })
  return out
}
