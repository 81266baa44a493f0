// The shapes every service call shares: the reply envelope, the one success test, the error the
// request layer rejects with, and the result API modules hand back without throwing.

export interface ApiEnvelope<T = unknown> {
  code?: number | string
  success?: boolean
  message?: unknown
  data?: T
  error?: { message?: string; details?: unknown } | string
  meta?: { errorCode?: string }
  [key: string]: unknown
}

/** What an API module returns: never thrown, the texts ready for the page. */
export interface ApiResult<T = unknown> {
  success: boolean
  data?: T
  message: string
  /** HTTP status of a failed call; absent when no reply came. */
  status?: number
  /** The service's own error code (`meta.errorCode`) of a failed call. */
  errorCode?: string
  [extra: string]: unknown
}

/**
 * The one error of the request layer: `message` is the display text, `status` the HTTP status,
 * `errorCode` the service's error code, `code` the transport's code (e.g. a time-out), `data`
 * the reply body when there was one.
 */
export class ApiError extends Error {
  status?: number
  errorCode?: string
  code?: string
  data?: unknown
  response?: { status: number; data?: unknown }
  config?: unknown

  constructor(message: string, fields: Partial<Pick<ApiError, 'status' | 'errorCode' | 'code' | 'data' | 'response' | 'config'>> = {}) {
    super(message)
    this.name = 'ApiError'
    Object.assign(this, fields)
  }
}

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

/** The text of a failing envelope: `error.message`, else `message`. */
export function envelopeText(body: unknown): string {
  if (!body || typeof body !== 'object') return ''
  const env = body as ApiEnvelope
  if (env.error && typeof env.error === 'object' && typeof env.error.message === 'string' && env.error.message) return env.error.message
  if (typeof env.message === 'string' && env.message) return env.message
  return ''
}

/** The service's error code: `meta.errorCode`, else `message.errorCode`, else `error.details.errorCode`. */
export function envelopeErrorCode(body: unknown): string | undefined {
  if (!body || typeof body !== 'object') return undefined
  const env = body as ApiEnvelope
  if (env.meta?.errorCode) return String(env.meta.errorCode)
  const m = env.message
  if (m && typeof m === 'object' && (m as { errorCode?: unknown }).errorCode) return String((m as { errorCode: unknown }).errorCode)
  const details = env.error && typeof env.error === 'object' ? (env.error.details as { errorCode?: unknown } | undefined) : undefined
  if (details && typeof details === 'object' && details.errorCode) return String(details.errorCode)
  return undefined
}

/** The reply body of a failed call, when the service sent one. */
export function errorBody(error: unknown): ApiEnvelope | undefined {
  const e = error as { response?: { data?: unknown }; data?: unknown }
  const body = e?.response?.data ?? e?.data
  return body && typeof body === 'object' ? (body as ApiEnvelope) : undefined
}

/** HTTP status of a failed call (undefined when no response came). */
export function errorStatus(error: unknown): number | undefined {
  const e = error as { response?: { status?: number }; status?: number }
  return e?.response?.status ?? e?.status
}

/** The service's error code of a failed call. */
export function errorCode(error: unknown): string | undefined {
  if (error instanceof ApiError && error.errorCode) return error.errorCode
  return envelopeErrorCode(errorBody(error))
}

/** The failure text: the reply's `message`, else the error's message, else the fixed text. */
export function failureText(error: unknown, fallback: string): string {
  const body = errorBody(error)
  if (body && typeof body.message === 'string' && body.message) return body.message
  if (error instanceof Error && error.message) return error.message
  return fallback
}

export function replyText(reply: unknown, fallback: string): string {
  const m = (reply as ApiEnvelope | null)?.message
  return typeof m === 'string' && m ? m : fallback
}

/** A failed call as a result: text by the failure rule, with its status and error code. */
export function failureResult<T = never>(error: unknown, fallback: string, message = failureText(error, fallback)): ApiResult<T> {
  const result: ApiResult<T> = { success: false, message }
  const status = errorStatus(error)
  if (status !== undefined) result.status = status
  const code = errorCode(error)
  if (code) result.errorCode = code
  return result
}
