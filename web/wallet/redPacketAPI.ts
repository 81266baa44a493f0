// Red packets on the service. Silent requests: each answers the reply's data, and a failure is
// thrown as an Error carrying the service's message for the dialog to show.
import { envelopeText, failureText, isEnvelopeSuccess, type ApiEnvelope } from '@/core/apiResult'
import { silentRequest, type RequestOptions } from '@/core/request'

type Rec = Record<string, unknown>

async function call(options: RequestOptions): Promise<Rec> {
  let reply: ApiEnvelope<Rec>
  try {
    reply = await silentRequest<ApiEnvelope<Rec>>(options)
  } catch (error) {
    throw new Error(failureText(error, ''))
  }
  if (!isEnvelopeSuccess(reply)) throw new Error(envelopeText(reply))
  const data = reply?.data
  return data && typeof data === 'object' ? data : (reply as Rec)
}

export type RedPacketBody =
  | { conversationId: string; amount: number; count: 1; coverText: string; idempotencyKey?: string }
  | { conversationId: string; amount: number; count: number; coverText: string; idempotencyKey?: string }
  | { conversationId: string; type: 'lucky'; totalAmount: number; count: number; amount: number; coverText: string; idempotencyKey?: string }

export const redPacketAPI = {
  create: (body: RedPacketBody) => call({ url: '/redpackets', method: 'POST', data: body }),
  getDetail: (id: string) => call({ url: `/redpackets/${encodeURIComponent(id)}`, method: 'GET' }),
  claim: (id: string) => call({ url: `/redpackets/${encodeURIComponent(id)}/claim`, method: 'POST' }),
}
