// The wallet's service operations. They go through the request layer that toasts failures, and
// each answers {success, data, message} without throwing, so pages only add their own texts.
import { envelopeText, failureResult, type ApiEnvelope, type ApiResult } from '@/core/apiResult'
import { request, type RequestOptions } from '@/core/request'

type Rec = Record<string, unknown>
const seg = (v: string) => encodeURIComponent(v)

export interface TransferBody {
  toUserId: string
  amount: number
  remark?: string
  idempotencyKey: string
}

export interface CryptoRechargeBody {
  channelId: string
  onchainAmount: number
  memo?: string
  proofFileIds: string[]
  userNote?: string
}

/** One call through the toasting request layer, answered as a result. */
export async function toastedCall<T = Rec>(options: RequestOptions): Promise<ApiResult<T>> {
  try {
    const reply = await request<ApiEnvelope<T>>(options)
    const success = reply?.success === true || Number(reply?.code) === 200
    return { success, data: reply?.data, message: envelopeText(reply) }
  } catch (error) {
    return failureResult<T>(error, '')
  }
}

export const walletAPI = {
  getBalance: () => toastedCall({ url: '/wallet/balance', method: 'GET' }),
  getTransactions: (params: { page?: number; limit?: number; type?: string } = {}) => toastedCall({ url: '/wallet/transactions', method: 'GET', params }),
  getTransactionDetail: (id: string) => toastedCall({ url: `/wallet/transactions/${seg(id)}`, method: 'GET' }),
  getStats: () => toastedCall({ url: '/wallet/stats', method: 'GET' }),
  requestRecharge: (body: Rec) => toastedCall({ url: '/wallet/recharge/request', method: 'POST', data: body }),
  listRechargeChannels: () => toastedCall({ url: '/wallet/recharge/channels', method: 'GET' }),
  getRechargeEstimate: (params: { channelId: string; onchainAmount: number }) => toastedCall({ url: '/wallet/recharge/estimate', method: 'GET', params }),
  createCryptoRechargeOrder: (body: CryptoRechargeBody) => toastedCall({ url: '/wallet/recharge/crypto-orders', method: 'POST', data: body }),
  listMyCryptoRechargeOrders: (params: { page?: number; limit?: number } = {}) => toastedCall({ url: '/wallet/recharge/crypto-orders', method: 'GET', params }),
  listWithdrawalAddresses: () => toastedCall({ url: '/wallet/withdrawal/addresses', method: 'GET' }),
  createWithdrawalAddress: (body: { asset: string; network: string; address: string; label?: string }) =>
    toastedCall({ url: '/wallet/withdrawal/addresses', method: 'POST', data: body }),
  updateWithdrawalAddress: (id: string, patch: Rec) => toastedCall({ url: `/wallet/withdrawal/addresses/${seg(id)}`, method: 'PATCH', data: patch }),
  deleteWithdrawalAddress: (id: string) => toastedCall({ url: `/wallet/withdrawal/addresses/${seg(id)}`, method: 'DELETE' }),
  createPointsWithdrawalOrder: (body: { withdrawalAddressId: string; pointsAmount: number }) =>
    toastedCall({ url: '/wallet/withdrawal/orders', method: 'POST', data: body }),
  listMyPointsWithdrawalOrders: (params: { page?: number; limit?: number } = {}) => toastedCall({ url: '/wallet/withdrawal/orders', method: 'GET', params }),
  transferPointsToFriend: (body: TransferBody) => toastedCall({ url: '/wallet/transfer/friend', method: 'POST', data: body }),
}
