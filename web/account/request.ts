// The one HTTP client of the web application. Every service call goes through `request` or
// `silentRequest`; API modules are thin objects of named operations on top of them.
import axios, {
  AxiosError,
  AxiosHeaders,
  type AxiosAdapter,
  type AxiosInstance,
  type AxiosRequestConfig,
  type AxiosResponse,
  type InternalAxiosRequestConfig,
} from 'axios'
import { getDeviceInfo, toDeviceHeaders } from '@/platform/device'
import { isDesktopShell, isMobileShell, probeShellEnv } from '@/platform/host'
import { shellHttpFetch } from '@/platform/shellHttp'
import { getAccountInstallIdHeader } from './accountSessions'
import {
  brandApiOrigin,
  brandApiV1Base,
  currentLocale,
  currentRoute,
  replaceRoute,
  toastError,
  translate,
  waitForViewUpdate,
} from './requestUi'
import { getToken, isAccountListSupported, removeToken, setToken } from './tokens'

export { getToken, setToken, removeToken, isDesktopShell, isMobileShell, probeShellEnv }

export const DEFAULT_TIMEOUT = 60_000
const ADAPTER_DEFAULT_TIMEOUT = 30_000
const EXPIRED_TOAST_LATCH_MS = 3_000
export const EXPIRED_TEXT = '登录已过期，请重新登录'

/** Options of one call: axios options plus the two flags of this layer. */
export interface RequestOptions extends AxiosRequestConfig {
  silentErrorMessage?: boolean
  skipAuthRefresh?: boolean
}

interface LayerConfig extends InternalAxiosRequestConfig {
  silentErrorMessage?: boolean
  skipAuthRefresh?: boolean
  _retry?: boolean
}

export interface ApiEnvelope<T = unknown> {
  code?: number | string
  success?: boolean
  message?: unknown
  data?: T
  error?: { message?: string; details?: unknown }
  meta?: { errorCode?: string }
  [key: string]: unknown
}

/** An error of this layer: the display text as message, the reply body (if any) as data. */
export interface RequestError extends Error {
  data?: unknown
  status?: number
  code?: string
  response?: AxiosResponse
  config?: AxiosRequestConfig
}

// ---- API base and URLs -----------------------------------------------------------------------

export function getApiBaseUrl(): string {
  const configured = String(import.meta.env.API_URL ?? '').trim()
  if (configured) return configured.replace(/\/+$/, '')
  const brandBase = brandApiV1Base()
  if (brandBase) return brandBase
  return '/api/v1'
}

const DEFAULT_SERVICE_ORIGIN = 'http://127.0.0.1:4100'

export function getApiOrigin(): string {
  const base = getApiBaseUrl()
  if (/^http/i.test(base)) {
    try {
      return new URL(base).origin
    } catch {
      /* fall through */
    }
  }
  if (typeof window !== 'undefined' && window.location?.origin && window.location.origin !== 'null') {
    return window.location.origin
  }
  return brandApiOrigin() || DEFAULT_SERVICE_ORIGIN
}

export function resolveApiUrl(path: string): string {
  if (!path || /^https?:\/\//i.test(path)) return path
  const p = path.startsWith('/') ? path : `/${path}`
  if (p.startsWith('/api/')) return getApiOrigin() + p
  return getApiBaseUrl().replace(/\/+$/, '') + p
}

// ---- envelope --------------------------------------------------------------------------------

/** The one success test for every reply body. */
export function isEnvelopeSuccess(body: unknown): boolean {
  if (body === null || typeof body !== 'object' || Array.isArray(body)) return true
  if (typeof Blob !== 'undefined' && body instanceof Blob) return true
  if (body instanceof ArrayBuffer || ArrayBuffer.isView(body)) return true
  const env = body as ApiEnvelope
  const hasCode = env.code !== undefined && env.code !== null
  const hasSuccess = env.success !== undefined && env.success !== null
  if (!hasCode && !hasSuccess) return true
  if (env.success === true) return true
  const code = Number(env.code)
  return hasCode && (code === 200 || code === 201 || code === 0)
}

function envelopeText(body: unknown): string {
  if (!body || typeof body !== 'object') return ''
  const env = body as ApiEnvelope
  if (env.error && typeof env.error.message === 'string' && env.error.message) return env.error.message
  if (typeof env.message === 'string' && env.message) return env.message
  return ''
}

const ARTICLE_URL = /^\/?articles\/[^/?#]+\/?(?:[?#].*)?$/
function isArticleUrl(url: string | undefined): boolean {
  if (!url) return false
  const path = url.replace(/^https?:\/\/[^/]+/i, '').replace(/^\/api\/v1/, '')
  return ARTICLE_URL.test(path)
}

// ---- status table ----------------------------------------------------------------------------

const STATUS_TEXT: Record<number, string> = {
  403: '权限不足，无法访问该资源',
  404: '请求的资源不存在',
  422: '请求参数错误',
  500: '服务器内部错误，请稍后重试',
  502: '网关错误，请检查网络连接',
  503: '服务暂时不可用，请稍后重试',
}

const ENTERPRISE_DENIED = ['无权限访问该圈子', '无权限访问该社群', '无权限访问该企业']
const QUIET_403 = ['无权限查看此群组', '已不在该群', 'not_in_group', 'not_participant']

export type StatusEffect =
  | { kind: 'auth' }
  | { kind: 'toast'; text: string }
  | { kind: 'enterprise-recovery'; text: string }
  | { kind: 'quiet' }

/** What an error status does; `text` is the service's own text when it gave one. */
export function statusEffect(status: number, serviceText: string, url?: string): StatusEffect {
  if (status === 401) return { kind: 'auth' }
  if (status === 403) {
    if (ENTERPRISE_DENIED.some((s) => serviceText.includes(s))) {
      return { kind: 'enterprise-recovery', text: serviceText }
    }
    const lower = serviceText.toLowerCase()
    if (QUIET_403.some((s) => lower.includes(s.toLowerCase()))) return { kind: 'quiet' }
  }
  if (status === 404 && isArticleUrl(url)) return { kind: 'toast', text: translate('articles.detail.notFound', '文章不存在') }
  return { kind: 'toast', text: serviceText || STATUS_TEXT[status] || `请求失败 (${status})` }
}

/** Toast key and text for a failure that got no response. */
export function noResponseText(error: { code?: string; message?: string }): string {
  if (error.code === 'ECONNABORTED') return translate('common.toast.requestTimeout', '请求超时，请检查网络连接')
  if (error.message === 'Network Error') {
    return translate('common.toast.networkDisconnected', '网络连接失败，请检查网络设置')
  }
  return translate('common.toast.networkError', '网络错误，请稍后重试')
}

// ---- shell transport -------------------------------------------------------------------------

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
    // The plug-in's own deadline may fire first; it is the same time-out.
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

// ---- the client ------------------------------------------------------------------------------

export const service: AxiosInstance = axios.create({
  baseURL: getApiBaseUrl(),
  timeout: DEFAULT_TIMEOUT,
  withCredentials: false,
  ...(isDesktopShell() ? { adapter: nativeHttpAdapter } : {}),
})
export default service

/** Reads the store's token when storage lost it (set by the user store at load). */
let storeTokenReader: (() => string | null | undefined) | null = null
export function registerStoreTokenReader(fn: () => string | null | undefined): void {
  storeTokenReader = fn
}

async function prepareRequest(config: InternalAxiosRequestConfig): Promise<InternalAxiosRequestConfig> {
  try {
    return await addLayerHeaders(config)
  } catch (error) {
    console.error('请求发送失败:', error instanceof Error ? error.message : String(error))
    throw error
  }
}

async function addLayerHeaders(config: InternalAxiosRequestConfig): Promise<InternalAxiosRequestConfig> {
  const headers = AxiosHeaders.from(config.headers as never)
  config.headers = headers
  let token = getToken()
  if (!token && storeTokenReader) {
    const held = storeTokenReader()
    if (held) {
      token = held
      setToken(held)
    }
  }
  if (token && !headers.has('Authorization')) headers.set('Authorization', `Bearer ${token}`)
  const isForm = typeof FormData !== 'undefined' && config.data instanceof FormData
  if (!headers.has('Content-Type') && !isForm) headers.set('Content-Type', 'application/json')
  const locale = currentLocale()
  if (locale) headers.set('X-Locale', locale)
  if (!/^\/?auth\//.test(config.url ?? '')) {
    try {
      if (isAccountListSupported()) {
        for (const [k, v] of Object.entries(getAccountInstallIdHeader())) headers.set(k, v)
      }
    } catch {
      /* the install id is advisory */
    }
  }
  try {
    const info = isDesktopShell() ? await getDeviceInfo() : null
    for (const [k, v] of Object.entries(toDeviceHeaders(info))) headers.set(k, v)
  } catch (e) {
    if (isDesktopShell()) console.warn('[request] device headers unavailable:', e instanceof Error ? e.message : '')
  }
  return config
}

service.interceptors.request.use(prepareRequest)

// ---- 401 road state --------------------------------------------------------------------------

let refreshInFlight: Promise<unknown> | null = null
let signingOut = false
let expiredToastUntil = 0

function showExpiredToast(text?: string): void {
  const now = Date.now()
  if (now < expiredToastUntil) return
  expiredToastUntil = now + EXPIRED_TOAST_LATCH_MS
  toastError(text || EXPIRED_TEXT)
}

async function userStoreModule() {
  return import('./userStore')
}

/** One refresh for every 401 that arrives while it runs. */
export function sharedRefresh(): Promise<unknown> {
  if (refreshInFlight) return refreshInFlight
  refreshInFlight = (async () => {
    const { useUserStore } = await userStoreModule()
    const result = await useUserStore().refreshAccessToken()
    if (!result.success) throw new Error(result.message || 'Token刷新失败')
    return result
  })().finally(() => {
    refreshInFlight = null
  })
  return refreshInFlight
}

/** Clears the session locally and returns to the sign-in page; one at a time. */
export async function localSignOut(): Promise<void> {
  if (signingOut) return
  signingOut = true
  try {
    const { useUserStore } = await userStoreModule()
    await useUserStore().clearLocalSession({ resetStores: false })
    await waitForViewUpdate()
    const route = await currentRoute()
    if (route && route.name !== 'Login' && !String(route.path ?? '').startsWith('/login')) {
      await replaceRoute({ name: 'Login' })
    }
  } catch (e) {
    console.warn('[request] local sign-out failed:', e instanceof Error ? e.message : String(e))
  } finally {
    signingOut = false
  }
}

/** True while a local sign-out runs (the user store uses it to tell a normal sign-out apart). */
export function isSigningOut(): boolean {
  return signingOut
}

function makeError(message: string, extra: Partial<RequestError>): RequestError {
  const err = new Error(message) as RequestError
  Object.assign(err, extra)
  return err
}

async function enterpriseRecovery(): Promise<void> {
  try {
    const { runEnterpriseAccessRecovery } = await import('./enterpriseRecovery')
    await runEnterpriseAccessRecovery()
  } catch {
    /* recovery is best effort */
  }
  try {
    localStorage.removeItem('currentEnterpriseId')
  } catch {
    /* best effort */
  }
  const route = await currentRoute()
  if (route && String(route.path ?? '').startsWith('/enterprise')) await replaceRoute('/enterprise/overview')
}

service.interceptors.response.use(
  (response: AxiosResponse) => {
    const config = response.config as LayerConfig
    if (config.responseType === 'blob') return response
    const body = response.data
    if (body && typeof body === 'object' && !isEnvelopeSuccess(body)) {
      let text = envelopeText(body) || '请求失败'
      if (isArticleUrl(config.url) && /不存在|not found|deleted/i.test(text)) {
        text = translate('articles.detail.notFound', '文章不存在')
      }
      if (!config.silentErrorMessage) toastError(text)
      return Promise.reject(makeError(text, { data: body, status: response.status, response, config }))
    }
    return body
  },
  async (error: AxiosError) => {
    const config = (error.config ?? {}) as LayerConfig
    const response = error.response
    if (!response) {
      console.warn('[request] no response:', config.url, error.code, error.message)
      if (!config.silentErrorMessage) toastError(noResponseText(error))
      return Promise.reject(error)
    }
    const status = response.status
    const serviceText = envelopeText(response.data)
    if (serviceText) error.message = serviceText
    const effect = statusEffect(status, serviceText, config.url)
    if (effect.kind === 'auth') return handleUnauthorized(error, config, serviceText)
    if (effect.kind === 'enterprise-recovery') {
      await enterpriseRecovery()
      if (!config.silentErrorMessage) toastError(effect.text)
    } else if (effect.kind === 'toast' && !config.silentErrorMessage) {
      toastError(effect.text)
    }
    return Promise.reject(error)
  },
)

async function handleUnauthorized(error: AxiosError, config: LayerConfig, serviceText: string): Promise<unknown> {
  if (config.skipAuthRefresh) return Promise.reject(error)
  if ((config.url ?? '').includes('/auth/refresh')) {
    showExpiredToast(serviceText)
    await localSignOut()
    return Promise.reject(error)
  }
  if (!config._retry) {
    config._retry = true
    let refreshed = false
    try {
      await sharedRefresh()
      refreshed = true
    } catch (e) {
      console.warn('Token刷新失败:', e instanceof Error ? e.message : String(e))
    }
    const token = refreshed ? getToken() : null
    if (token) {
      const headers = AxiosHeaders.from(config.headers as never)
      headers.set('Authorization', `Bearer ${token}`)
      config.headers = headers
      return service.request(config)
    }
  }
  showExpiredToast(serviceText)
  await localSignOut()
  return Promise.reject(error)
}

// ---- public calls ----------------------------------------------------------------------------

export function request<T = ApiEnvelope>(options: RequestOptions): Promise<T> {
  const token = getToken()
  const defaults: RequestOptions = {
    headers: {
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
      'Content-Type': 'application/json',
    },
    timeout: DEFAULT_TIMEOUT,
    baseURL: getApiBaseUrl(),
    data: {},
  }
  return service.request({ ...defaults, ...options }) as Promise<T>
}

export function silentRequest<T = ApiEnvelope>(options: RequestOptions): Promise<T> {
  return request<T>({ ...options, silentErrorMessage: true })
}

/** Test seam: clear the layer's latches. */
export function resetRequestStateForTests(): void {
  refreshInFlight = null
  signingOut = false
  expiredToastUntil = 0
}
