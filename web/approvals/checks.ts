// The tests the enterprise's transfer and cancellation run before they start: my open approvals
// in that enterprise, and any open approval of it.
import { approvalAPI, type ApprovalAPI } from './api'
import { approvalIdOf, listOf, str, type Rec } from './records'

const enterpriseIdIn = (reply: unknown): string => {
  const r = (reply ?? {}) as Rec
  const data = r.data && typeof r.data === 'object' ? (r.data as Rec) : null
  return str(data?.enterpriseId ?? r.enterpriseId).trim()
}

/** Pages through my pending approvals until one belongs to the enterprise. Failing list calls throw. */
export async function myPendingInEnterprise(enterpriseId: string, api: Pick<ApprovalAPI, 'getApprovals' | 'getApprovalDetail'> = approvalAPI): Promise<boolean> {
  const wanted = str(enterpriseId).trim()
  for (let page = 1; ; page++) {
    const { items, pagination } = listOf((await api.getApprovals({ status: 'pending', page, limit: 20 }))?.data)
    if (!items.length) return false
    if (items.some((a) => str(a.enterpriseId).trim() === wanted)) return true
    const details = await Promise.all(items.map((a) => api.getApprovalDetail(approvalIdOf(a)).catch(() => null)))
    if (details.some((d) => d && enterpriseIdIn(d) === wanted)) return true
    if (!(page < Number(pagination?.pages ?? 0))) return false
  }
}

/** Whether the enterprise has any open approval, from its statistics. */
export async function enterprisePending(_enterpriseId: string, api: Pick<ApprovalAPI, 'getEnterpriseApprovalStats'> = approvalAPI): Promise<boolean> {
  const r = (await api.getEnterpriseApprovalStats()) as Rec
  const data = r?.data && typeof r.data === 'object' ? (r.data as Rec) : null
  return Number(data?.pending ?? r?.pending ?? 0) > 0
}
