// How API modules turn the request layer's outcome into a result that never throws.
import { isEnvelopeSuccess, silentRequest, type ApiEnvelope, type RequestOptions } from './request'

export interface ApiResult<T = unknown> {
  success: boolean
  data?: T
  message: string
  [extra: string]: unknown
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

/** Sends silently; success follows the one envelope test. */
export async function callApi<T = unknown>(
  options: RequestOptions,
  okText: string,
  failText: string,
): Promise<ApiResult<T>> {
  try {
    const reply = await silentRequest<ApiEnvelope<T>>(options)
    const success = isEnvelopeSuccess(reply)
    return {
      success,
      data: (reply as ApiEnvelope<T>)?.data,
      message: success ? replyText(reply, okText) : replyText(reply, failText),
    }
  } catch (error) {
    return { success: false, message: failureText(error, failText), status: errorStatus(error) }
  }
}
