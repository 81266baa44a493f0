// The one HTTP client of the web application. Every service call goes through `request`,
// `silentRequest` or `callApi`; API modules are thin objects of named operations on top of them.
// What a session means (its token, how it is refreshed and cleared) is registered at start-up by
// the feature that owns it; this layer only runs the roads.
import { nextTick } from 'vue'
import axios, { AxiosHeaders, type AxiosError, type AxiosInstance, type AxiosRequestConfig, type AxiosResponse, type InternalAxiosRequestConfig } from 'axios'
import { getDeviceInfo, toDeviceHeaders } from '@/platform/device'
import { isDesktopShell } from '@/platform/host'
import { getApiBaseUrl } from './apiBase'
import {
  ApiError,
  envelopeErrorCode,
  envelopeText,
  failureResult,
  isEnvelopeSuccess,
  replyText,
  type ApiEnvelope,
  type ApiResult,
} from './apiResult'
import { appEvents } from './events'
import { currentLocale, translate } from './i18n'
import { currentRoute, replaceRoute } from './navigation'
import { heldAccessToken, requestSession } from './session'
import { nativeHttpAdapter } from './shellTransport'
import { isArticleUrl, noResponseText, statusEffect } from './statusTable'
import { toast } from './toast'

export const DEFAULT_TIMEOUT = 60_000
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

// ---- the client ------------------------------------------------------------------------------

export const service: AxiosInstance = axios.create({
  baseURL: getApiBaseUrl(),
  timeout: DEFAULT_TIMEOUT,
  withCredentials: false,
  ...(isDesktopShell() ? { adapter: nativeHttpAdapter } : {}),
})
export default service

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
  const token = heldAccessToken()
  if (token && !headers.has('Authorization')) headers.set('Authorization', `Bearer ${token}`)
  const isForm = typeof FormData !== 'undefined' && config.data instanceof FormData
  if (!headers.has('Content-Type') && !isForm) headers.set('Content-Type', 'application/json')
  const locale = currentLocale()
  if (locale) headers.set('X-Locale', locale)
  try {
    for (const [k, v] of Object.entries(requestSession()?.headers?.(config.url ?? '') ?? {})) headers.set(k, v)
  } catch {
    /* session headers are advisory */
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

// Calls whose reply the caller reads itself travel with the same headers over the same
// transport, without the reply handling below (envelope test, toasts, the 401 road).
const plainClient: AxiosInstance = axios.create({ timeout: DEFAULT_TIMEOUT, withCredentials: false })
plainClient.interceptors.request.use(prepareRequest)

// ---- 401 road state --------------------------------------------------------------------------

let refreshInFlight: Promise<unknown> | null = null
let signingOut = false
let expiredToastUntil = 0

function showExpiredToast(text?: string): void {
  const now = Date.now()
  if (now < expiredToastUntil) return
  expiredToastUntil = now + EXPIRED_TOAST_LATCH_MS
  toast.error(text || EXPIRED_TEXT)
}

/** One refresh for every 401 that arrives while it runs. */
export function sharedRefresh(): Promise<unknown> {
  if (refreshInFlight) return refreshInFlight
  refreshInFlight = (async () => {
    const session = requestSession()
    if (!session) throw new Error('Token刷新失败')
    return session.refresh()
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
    await requestSession()?.clear()
    await nextTick()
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

/** True while a local sign-out runs. */
export function isSigningOut(): boolean {
  return signingOut
}

async function enterpriseRecovery(text: string): Promise<void> {
  await appEvents.emit('enterpriseAccessLost', { text })
  try {
    localStorage.removeItem('currentEnterpriseId')
  } catch {
    /* best effort */
  }
  const route = await currentRoute()
  if (route && String(route.path ?? '').startsWith('/enterprise')) await replaceRoute('/enterprise/overview')
}

function asApiError(error: AxiosError, message: string): ApiError {
  const response = error.response
  return new ApiError(message, {
    status: response?.status,
    errorCode: envelopeErrorCode(response?.data),
    code: error.code,
    data: response?.data,
    response: response ? { status: response.status, data: response.data } : undefined,
    config: error.config,
  })
}

service.interceptors.response.use(
  (response: AxiosResponse) => {
    const config = response.config as LayerConfig
    if (config.responseType === 'blob') return response
    const body = response.data
    if (body && typeof body === 'object' && !isEnvelopeSuccess(body)) {
      let text = envelopeText(body) || '请求失败'
      // Article replies carry no error code; their refusals are told apart by their wording.
      if (isArticleUrl(config.url) && /不存在|not found|deleted/i.test(text)) {
        text = translate('articles.detail.notFound', '文章不存在')
      }
      if (!config.silentErrorMessage) toast.error(text)
      return Promise.reject(
        new ApiError(text, { data: body, status: response.status, errorCode: envelopeErrorCode(body), response: { status: response.status, data: body }, config }),
      )
    }
    return body
  },
  async (error: AxiosError) => {
    const config = (error.config ?? {}) as LayerConfig
    const response = error.response
    if (!response) {
      console.warn('[request] no response:', config.url, error.code, error.message)
      if (!config.silentErrorMessage) toast.error(noResponseText(error))
      return Promise.reject(asApiError(error, error.message))
    }
    const serviceText = envelopeText(response.data)
    const failure = asApiError(error, serviceText || error.message)
    const effect = statusEffect(response.status, serviceText, config.url, failure.errorCode)
    if (effect.kind === 'auth') return handleUnauthorized(failure, config, serviceText)
    if (effect.kind === 'enterprise-recovery') {
      await enterpriseRecovery(effect.text)
      if (!config.silentErrorMessage) toast.error(effect.text)
    } else if (effect.kind === 'toast' && !config.silentErrorMessage) {
      toast.error(effect.text)
    }
    return Promise.reject(failure)
  },
)

async function handleUnauthorized(failure: ApiError, config: LayerConfig, serviceText: string): Promise<unknown> {
  if (config.skipAuthRefresh) return Promise.reject(failure)
  if ((config.url ?? '').includes('/auth/refresh')) {
    showExpiredToast(serviceText)
    await localSignOut()
    return Promise.reject(failure)
  }
  if (!config._retry) {
    config._retry = true
    // A refusal of a token that has been replaced since the call left (its answer came after
    // another call's refresh) needs no refresh of its own: the call goes again with the new one.
    const sentWith = String(AxiosHeaders.from(config.headers as never).get('Authorization') ?? '').replace(/^Bearer\s+/i, '')
    const current = heldAccessToken()
    let token = sentWith && current && current !== sentWith && !refreshInFlight ? current : ''
    if (!token) {
      try {
        await sharedRefresh()
        token = heldAccessToken()
      } catch (e) {
        console.warn('Token刷新失败:', e instanceof Error ? e.message : String(e))
      }
    }
    if (token) {
      const headers = AxiosHeaders.from(config.headers as never)
      headers.set('Authorization', `Bearer ${token}`)
      config.headers = headers
      return service.request(config)
    }
  }
  showExpiredToast(serviceText)
  await localSignOut()
  return Promise.reject(failure)
}

// ---- public calls ----------------------------------------------------------------------------

/** Sends a call; resolves the reply body, rejects with an `ApiError` (toasting unless silent). */
export function request<T = ApiEnvelope>(options: RequestOptions): Promise<T> {
  const token = heldAccessToken()
  const defaults: RequestOptions = {
    headers: {
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
      'Content-Type': 'application/json',
    },
    timeout: DEFAULT_TIMEOUT,
    baseURL: getApiBaseUrl(),
  }
  // A body only where the method has one: GET and HEAD carry none.
  const method = String(options.method ?? 'get').toLowerCase()
  if (method !== 'get' && method !== 'head') defaults.data = {}
  return service.request({ ...defaults, ...options }) as Promise<T>
}

export function silentRequest<T = ApiEnvelope>(options: RequestOptions): Promise<T> {
  return request<T>({ ...options, silentErrorMessage: true })
}

/**
 * The shape of every API operation: sends silently and never throws. Success follows the one
 * envelope test; texts are the reply's, else the operation's fixed ones.
 */
export async function callApi<T = unknown>(options: RequestOptions, okText: string, failText: string): Promise<ApiResult<T>> {
  try {
    const reply = await silentRequest<ApiEnvelope<T>>(options)
    const success = isEnvelopeSuccess(reply)
    return {
      success,
      data: (reply as ApiEnvelope<T>)?.data,
      message: success ? replyText(reply, okText) : replyText(reply, failText),
    }
  } catch (error) {
    return failureResult<T>(error, failText)
  }
}

/** A reply as it came: the status and the decoded body. */
export interface RawReply<T = unknown> {
  status: number
  data: T
}

/**
 * Sends a call with every header of the layer (bearer, locale, session and device headers) over
 * its transport (the shell's HTTP plug-in inside a shell) and hands back the status and body as
 * they came: no envelope test, no toast, no refresh. Rejects only when no reply arrived.
 */
export async function rawRequest<T = unknown>(options: AxiosRequestConfig): Promise<RawReply<T>> {
  try {
    const reply = await plainClient.request<T>({ ...options, adapter: service.defaults.adapter, validateStatus: () => true })
    return { status: reply.status, data: reply.data }
  } catch (error) {
    const response = axios.isAxiosError(error) ? error.response : undefined
    if (response) return { status: response.status, data: response.data as T }
    throw error
  }
}

/** Test seam: clear the layer's latches. */
export function resetRequestStateForTests(): void {
  refreshInFlight = null
  signingOut = false
  expiredToastUntil = 0
}
