// The public-group search the discover list runs (the search service's group search with
// `allowMemberSearch`).
import { silentRequest } from '@/core/request'
import { failureText, isEnvelopeSuccess, type ApiEnvelope } from '@/core/apiResult'

type Rec = Record<string, unknown>

export const searchAPI = {
  async searchPublicGroups(keyword: string): Promise<{ success: boolean; list: Rec[]; message: string }> {
    try {
      const reply = await silentRequest<ApiEnvelope<Rec>>({ url: '/search/groups', method: 'POST', data: { keyword, allowMemberSearch: true, page: 1, limit: 20 } })
      const data = (reply?.data ?? {}) as Rec
      const list = Array.isArray(data.data) ? data.data : Array.isArray(data.list) ? data.list : Array.isArray(data.items) ? data.items : Array.isArray(data.groups) ? data.groups : Array.isArray(data) ? data : []
      return { success: isEnvelopeSuccess(reply), list: (list as unknown[]).filter((x): x is Rec => !!x && typeof x === 'object'), message: '' }
    } catch (error) {
      return { success: false, list: [], message: failureText(error, '搜索群组失败') }
    }
  },
}
