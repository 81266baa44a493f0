// The service's badge endpoints. The linked and batch calls carry other accounts' tokens: they
// go out silently and a 401 comes back to the caller instead of refreshing this session's token.
import { request, silentRequest } from '@/core/request'

export interface LinkedAccountCredentials {
  userId: string
  accessToken: string
}

export const badgeSummaryAPI = {
  getSummary(): Promise<unknown> {
    return request({ url: '/badges/summary', method: 'GET' })
  },
  getLinkedSummaries(installId: string): Promise<unknown> {
    return silentRequest({
      url: '/badges/summary/linked',
      method: 'GET',
      params: { installId },
      headers: { 'X-Account-Install-Id': installId },
      skipAuthRefresh: true,
    })
  },
  getSummaryBatch(accounts: LinkedAccountCredentials[]): Promise<unknown> {
    return silentRequest({ url: '/badges/summary/batch', method: 'POST', data: { accounts }, skipAuthRefresh: true })
  },
}
