// Transport inside a shell: axios requests sent through the shell's HTTP plug-in.
import { AxiosError, AxiosHeaders, type AxiosAdapter, type AxiosResponse, type InternalAxiosRequestConfig } from 'axios'
import { shellHttpFetch } from '@/platform/shellHttp'

const ADAPTER_DEFAULT_TIMEOUT = 30_000


function joinUrl(base: string | undefined, url: string | undefined): string {
  const u = url ?? ''
  if (/^[a-z][a-z0-9+.-]*:\/\//i.test(u) || !base) return u
  return `${base.replace(/\/+$/, '')}/${u.replace(/^\/+/, '')}`
}

function appendParams(url: string, params: unknown): string {
  if (!params || typeof params !== 'object') return url
  const parts: string[] = []
  for (const [k, v] of Object.entries(params as Record<string, unknown>)) {
    if (v === null || v === undefined) continue
    parts.push(`${encodeURIComponent(k)}=${encodeURIComponent(String(v))}`)
  }
  if (!parts.length) return url
  return url + (url.includes('?') ? '&' : '?') + parts.join('&')
}

function isEmptyObject(v: unknown): boolean {
  return !!v && typeof v === 'object' && Object.getPrototypeOf(v) === Object.prototype && !Object.keys(v).length
}

async function encodeBody(data: unknown): Promise<{ bytes: Uint8Array | null; contentType?: string }> {
  if (data === undefined || data === null) return { bytes: null }
  if (typeof FormData !== 'undefined' && data instanceof FormData) {
    // Let the platform serialise multipart form data with its boundary.
    const res = new Response(data)
    return { bytes: new Uint8Array(await res.arrayBuffer()), contentType: res.headers.get('content-type') ?? undefined }
  }
  if (typeof Blob !== 'undefined' && data instanceof Blob) return { bytes: new Uint8Array(await data.arrayBuffer()) }
  if (data instanceof ArrayBuffer) return { bytes: new Uint8Array(data) }
  if (ArrayBuffer.isView(data)) return { bytes: new Uint8Array(data.buffer, data.byteOffset, data.byteLength) }
  if (typeof data === 'string') return { bytes: new TextEncoder().encode(data) }
  if (isEmptyObject(data)) return { bytes: null }
  return { bytes: new TextEncoder().encode(JSON.stringify(data)) }
}

function timeoutError(config: InternalAxiosRequestConfig, ms: number): AxiosError {
  return new AxiosError(`timeout of ${ms}ms exceeded`, 'ECONNABORTED', config)
}

/** Transport inside a shell: the HTTP plug-in, with a total deadline that fails as a time-out. */
export const nativeHttpAdapter: AxiosAdapter = async (config) => {
  const started = Date.now()
  const method = (config.method || 'get').toUpperCase()
  const url = appendParams(joinUrl(config.baseURL, config.url), config.params)
  const headers: [string, string][] = []
  const raw = AxiosHeaders.from(config.headers as never).toJSON()
  for (const [k, v] of Object.entries(raw)) {
    if (v === null || v === undefined || typeof v === 'boolean') continue
    headers.push([k, Array.isArray(v) ? v.join(', ') : String(v)])
  }
  let body: Uint8Array | null = null
  if (method !== 'GET' && method !== 'HEAD') {
    // axios has already turned objects into JSON text; recover the empty-object case.
    let data: unknown = config.data
    if (typeof data === 'string' && data === '{}') data = {}
    const encoded = await encodeBody(data)
    body = encoded.bytes
    if (encoded.contentType) {
      const i = headers.findIndex(([k]) => k.toLowerCase() === 'content-type')
      if (i >= 0) headers.splice(i, 1)
      headers.push(['Content-Type', encoded.contentType])
    }
  }
  const timeout = config.timeout && config.timeout > 0 ? config.timeout : ADAPTER_DEFAULT_TIMEOUT
  const abort = new AbortController()
  let timer: ReturnType<typeof setTimeout> | undefined
  const deadline = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      abort.abort()
      reject(timeoutError(config, timeout))
    }, timeout)
  })
  let res
  try {
    res = await Promise.race([
      shellHttpFetch({ url, method, headers, body, connectTimeout: timeout, timeout }, abort.signal),
      deadline,
    ])
  } catch (e) {
    console.warn(`[http] ${method} ${url} failed after ${Date.now() - started}ms:`, e instanceof Error ? e.message : String(e))
    if (e instanceof AxiosError) throw e
    const message = e instanceof Error ? e.message : String(e)
    // The plug-in's own deadline may fire first; it is the same time-out. Bridge errors are
    // display texts without a code, so its wording is what tells a time-out apart.
    if (/timed out/i.test(message)) throw timeoutError(config, timeout)
    throw new AxiosError(message, 'ERR_NETWORK', config)
  } finally {
    clearTimeout(timer)
  }
  console.info(`[http] ${method} ${url} ${res.status} ${Date.now() - started}ms`)
  const responseHeaders: Record<string, string> = {}
  for (const [k, v] of res.headers) responseHeaders[k.toLowerCase()] = v
  let data: unknown
  const contentType = responseHeaders['content-type'] ?? ''
  if (config.responseType === 'blob') data = new Blob([res.body as BlobPart], { type: contentType })
  else if (config.responseType === 'arraybuffer') data = res.body.buffer.slice(res.body.byteOffset, res.body.byteOffset + res.body.byteLength)
  else {
    const textBody = new TextDecoder().decode(res.body)
    if (contentType.includes('application/json')) {
      data = textBody ? JSON.parse(textBody) : null
    } else {
      try {
        data = JSON.parse(textBody)
      } catch {
        data = textBody
      }
    }
  }
  const response: AxiosResponse = {
    data,
    status: res.status,
    statusText: res.statusText,
    headers: responseHeaders,
    config,
    request: null,
  }
  if (res.status < 200 || res.status > 299) {
    throw new AxiosError(`Request failed with status code ${res.status}`, 'ERR_BAD_RESPONSE', config, null, response)
  }
  return response
}
