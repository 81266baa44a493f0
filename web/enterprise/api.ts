// The enterprise operations the home pages call: my enterprises, the members of one (join
// applications are members with status "applying") and my invitations.
import type { ApiResult } from '@/core/apiResult'
import { callApi } from '@/core/request'

type Rec = Record<string, unknown>
const seg = (v: string) => encodeURIComponent(v)

export function listOf(data: unknown): Rec[] {
  const pick = (v: unknown): Rec[] | null => (Array.isArray(v) ? v.filter((x): x is Rec => !!x && typeof x === 'object') : null)
  if (pick(data)) return pick(data)!
  const d = (data ?? {}) as Rec
  return pick(d.list) ?? pick(d.items) ?? []
}

export const enterpriseAPI = {
  async getMyEnterprises(): Promise<ApiResult<Rec[]>> {
    const r = await callApi<unknown>({ url: '/enterprises/my', method: 'GET' }, '', '获取圈子列表失败')
    return { ...r, data: r.success ? listOf(r.data) : [] }
  },
  async getEmployees(enterpriseId: string, params: Rec = {}): Promise<ApiResult<Rec[]>> {
    const r = await callApi<unknown>({ url: `/enterprises/${seg(enterpriseId)}/employees`, method: 'GET', params }, '', '获取成员列表失败')
    return { ...r, data: r.success ? listOf(r.data) : [] }
  },
  async getMyInvitations(): Promise<ApiResult<Rec[]>> {
    const r = await callApi<unknown>({ url: '/enterprises/invitations', method: 'GET' }, '', '获取邀请失败')
    return { ...r, data: r.success ? listOf(r.data) : [] }
  },
}
