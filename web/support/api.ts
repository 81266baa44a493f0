// The customer-service operations the home pages call: my domain memberships, my receiving
// status and my visitor conversations.
import type { ApiResult } from '@/core/apiResult'
import { callApi } from '@/core/request'

type Rec = Record<string, unknown>

export type ReceivingStatus = 'receiving' | 'paused' | 'idle'

export const customerServiceAPI = {
  listDomains(): Promise<ApiResult<{ items?: Rec[] }>> {
    return callApi({ url: '/me/cs/domains', method: 'GET' }, '', '获取客服域失败')
  },
  setReceivingStatus(domainId: string, receivingStatus: ReceivingStatus): Promise<ApiResult> {
    return callApi({ url: '/me/cs/receiving/status', method: 'POST', data: { domainId, receivingStatus } }, '', '设置接待状态失败')
  },
  /** A customer-service visitor of the caller's domains, for the contact card. */
  getVisitor(visitorId: string): Promise<ApiResult<Rec>> {
    return callApi({ url: `/me/cs/visitors/${encodeURIComponent(visitorId)}`, method: 'GET' }, '', '获取访客信息失败')
  },
  listConversations(query: { domainId?: string; limit?: number } = {}): Promise<ApiResult<{ items?: Rec[] }>> {
    return callApi({ url: '/me/cs/conversations', method: 'GET', params: query }, '', '获取会话失败')
  },
}
