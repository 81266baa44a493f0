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

export const botAPI = {
  /** Presses an inline button: never throws, the failure text is the reply's or the error's. */
  async invokeInlineCallback(input: InlineCallbackInput): Promise<ApiResult> {
    try {
      const reply = (await send({
        url: '/bots/callback',
        method: 'POST',
        data: { conversation_id: input.conversationId, message_id: input.messageId, callback_data: input.callbackData },
      })) as ApiEnvelope | null
      const success = callbackSucceeded(reply)
      const message = typeof reply?.message === 'string' ? reply.message : ''
      return { success, data: reply?.data, message }
    } catch (error) {
      const body = (error as { response?: { data?: ApiEnvelope } })?.response?.data
      const fromBody = body && typeof body.message === 'string' ? body.message : ''
      const fromError = error instanceof Error ? error.message : ''
      return { success: false, message: fromBody || fromError || '请求失败' }
    }
  },
}
