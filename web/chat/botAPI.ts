// Requests to the service's bot layer made from the conversation view.

import { silentRequest, type RequestOptions } from '@/core/request'
import type { ApiEnvelope, ApiResult } from '@/core/apiResult'

export interface InlineCallbackInput {
  conversationId: string
  messageId: string
  callbackData: string
}

type Send = (options: RequestOptions) => Promise<unknown>
let send: Send = (options) => silentRequest(options)

/** Test seam: replace the transport. */
export function setBotTransportForTests(fn: Send | null): void {
  send = fn ?? ((options) => silentRequest(options))
}

function callbackSucceeded(reply: ApiEnvelope | null | undefined): boolean {
  if (!reply || typeof reply !== 'object') return false
  if (reply.success !== undefined && reply.success !== null) return reply.success === true
  return Number(reply.code) === 200
}

/** A bot route's result: never throws, the failure text is the reply's or the error's. */
async function botCall(url: string, data: Record<string, unknown>): Promise<ApiResult> {
  try {
    const reply = (await send({ url, method: 'POST', data })) as ApiEnvelope | null
    const success = callbackSucceeded(reply)
    const message = typeof reply?.message === 'string' ? reply.message : ''
    const inner = reply?.data as { data?: unknown } | undefined
    return { success, data: inner && typeof inner === 'object' && 'data' in inner ? inner.data : reply?.data, message }
  } catch (error) {
    const body = (error as { response?: { data?: ApiEnvelope } })?.response?.data
    const fromBody = body && typeof body.message === 'string' ? body.message : ''
    const fromError = error instanceof Error ? error.message : ''
    return { success: false, message: fromBody || fromError || '请求失败' }
  }
}

export const botAPI = {
  /** Presses an inline button. */
  invokeInlineCallback(input: InlineCallbackInput): Promise<ApiResult> {
    return botCall('/bots/callback', { conversation_id: input.conversationId, message_id: input.messageId, callback_data: input.callbackData })
  },
  /** Asks an inline bot; the results come later as `bot_inline_query_answered`. */
  postInlineQueryDraft(body: { conversation_id: string; bot_username: string; query: string; offset: string }): Promise<ApiResult> {
    return botCall('/bots/inline-query', body)
  },
}
