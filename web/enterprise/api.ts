// The enterprise operations. Every call is silent and rejects with the service's message, except
// `inviteMember` (the request layer toasts its refusal) and `acceptInvitation`, which never throws.
// Replies are read leniently: lists and totals may sit at several depths (see listReading.ts).
import { ApiError, type ApiEnvelope } from '@/core/apiResult'
import { request, silentRequest } from '@/core/request'
import { listAndTotal, normaliseRank, unwrapNested, withSortKeys, type Rec } from './listReading'

export { listOf } from './listReading'
export type { Rec } from './listReading'

const seg = (v: string | number) => encodeURIComponent(String(v))
const base = (id: string | number) => `/enterprises/${seg(id)}`
type Env = ApiEnvelope & Rec

const get = (url: string, params?: Rec) => silentRequest<Env>({ url, method: 'GET', ...(params ? { params } : {}) })
const post = (url: string, data: unknown = {}) => silentRequest<Env>({ url, method: 'POST', data })
const put = (url: string, data: unknown) => silentRequest<Env>({ url, method: 'PUT', data })
const del = (url: string, extra: Rec = {}) => silentRequest<Env>({ url, method: 'DELETE', ...extra })

const okOf = (r: Env, zeroToo = false) => r?.success === true || Number(r?.code) === 200 || (zeroToo && Number(r?.code) === 0)
const textOf = (r: Env) => (typeof r?.message === 'string' ? r.message : '')
const arr = (v: unknown): Rec[] => (Array.isArray(v) ? (v as Rec[]) : [])

/** {success, data, message} of an envelope. */
function result(r: Env, zeroToo = false) {
  return { success: okOf(r, zeroToo), data: r?.data, message: textOf(r) }
}

export const enterpriseAPI = {
  async getMyEnterprises(): Promise<Rec[]> {
    return arr((await get('/enterprises/my'))?.data)
  },
  async createEnterprise(body: Rec): Promise<Rec> {
    return ((await post('/enterprises', body))?.data ?? {}) as Rec
  },
  async getEnterpriseById(id: string): Promise<Rec> {
    return ((await get(base(id)))?.data ?? {}) as Rec
  },
  async updateEnterprise(id: string, body: Rec): Promise<Rec> {
    return ((await put(base(id), body))?.data ?? {}) as Rec
  },
  async deleteEnterprise(id: string, body: { operationToken: string; reason?: string }) {
    const r = await del(base(id), { data: body })
    return { success: okOf(r), message: textOf(r) }
  },
  async createCancellationApplication(id: string, body: string | { reason: string }) {
    return result(await post(`${base(id)}/cancellation-applications`, typeof body === 'string' ? { reason: body } : body))
  },
  async getCancellationApplication(id: string) {
    return result(await get(`${base(id)}/cancellation-applications/latest`))
  },
  async cancelCancellationApplication(id: string) {
    const r = await post(`${base(id)}/cancellation-applications/cancel`)
    return { success: okOf(r), message: textOf(r) }
  },
  async quitEnterprise(id: string, newOwnerId?: string) {
    const r = await post(`${base(id)}/quit`, newOwnerId ? { newOwnerId } : {})
    return { success: okOf(r), message: textOf(r) }
  },

  // ---- members ----
  async getEmployees(id: string, params: Rec = {}): Promise<{ data: Rec[]; total: number }> {
    const { list, total } = listAndTotal(await get(`${base(id)}/employees`, params))
    return { data: list, total }
  },
  async inviteMember(id: string, body: Rec): Promise<Rec> {
    return ((await request<Env>({ url: `${base(id)}/employees`, method: 'POST', data: body }))?.data ?? {}) as Rec
  },
  async updateMember(id: string, memberId: string, body: Rec): Promise<Rec> {
    return ((await put(`${base(id)}/employees/${seg(memberId)}`, body))?.data ?? {}) as Rec
  },
  async removeEmployee(id: string, memberId: string): Promise<void> {
    await del(`${base(id)}/employees/${seg(memberId)}`)
  },
  async resignEmployee(id: string, memberId: string, body: { resignDate: string; reason: string }): Promise<void> {
    await post(`/admin${base(id)}/employees/${seg(memberId)}/resign`, body)
  },
  async createJoinLink(id: string): Promise<{ token: string }> {
    const d = ((await post(`${base(id)}/join-links`))?.data ?? {}) as Rec
    return { token: String(d.token ?? '') }
  },
  async getJoinLinkInfo(token: string): Promise<Rec> {
    return ((await get(`/enterprises/join-links/${seg(token)}/info`))?.data ?? {}) as Rec
  },
  async applyJoinLink(token: string): Promise<Rec> {
    return ((await post(`/enterprises/join-links/${seg(token)}/apply`))?.data ?? {}) as Rec
  },
  async approveJoinApplication(id: string, memberId: string): Promise<Rec> {
    return ((await post(`${base(id)}/employees/${seg(memberId)}/approve`, {}))?.data ?? {}) as Rec
  },
  async rejectJoinApplication(id: string, memberId: string, reason?: string): Promise<Rec> {
    return ((await post(`${base(id)}/employees/${seg(memberId)}/reject`, reason ? { reason } : {}))?.data ?? {}) as Rec
  },

  // ---- departments, positions, ranks ----
  async getDepartments(id: string, params: Rec = {}): Promise<{ data: Rec[] }> {
    const { list } = listAndTotal(await get(`${base(id)}/departments`, params))
    return { data: list.map(withSortKeys) }
  },
  async createDepartment(id: string, body: Rec): Promise<Rec> {
    const sort = withSortKeys(body)
    const r = await post(`${base(id)}/departments`, { ...body, sortOrder: sort.sortOrder, order: sort.order })
    return withSortKeys((r?.data ?? {}) as Rec)
  },
  async updateDepartment(id: string, deptId: string, body: Rec): Promise<Rec> {
    const numeric = typeof body.sortOrder === 'number' || typeof body.order === 'number'
    const sort = withSortKeys(body)
    const r = await put(`${base(id)}/departments/${seg(deptId)}`, numeric ? { ...body, sortOrder: sort.sortOrder, order: sort.order } : body)
    return withSortKeys((r?.data ?? {}) as Rec)
  },
  async deleteDepartment(id: string, deptId: string, force = false): Promise<void> {
    await del(`${base(id)}/departments/${seg(deptId)}`, force ? { params: { force: 'true' } } : {})
  },
  async getPositions(id: string, params: Rec = {}): Promise<{ data: Rec[]; total: number }> {
    const { list, total } = listAndTotal(await get(`${base(id)}/positions`, params))
    return { data: list, total }
  },
  async createPosition(id: string, body: Rec): Promise<Rec> {
    return ((await post(`${base(id)}/positions`, body))?.data ?? {}) as Rec
  },
  async updatePosition(id: string, posId: string, body: Rec): Promise<Rec> {
    return ((await put(`${base(id)}/positions/${seg(posId)}`, body))?.data ?? {}) as Rec
  },
  async deletePosition(id: string, posId: string): Promise<void> {
    await del(`${base(id)}/positions/${seg(posId)}`)
  },
  async getRanks(id: string, params: Rec = {}): Promise<{ data: Rec[]; total: number }> {
    const { data, total } = unwrapNested(await get(`${base(id)}/ranks`, params))
    const inner = !Array.isArray(data) && data && typeof data === 'object' ? (data as Rec) : null
    const raw = Array.isArray(data) ? data : Array.isArray(inner?.data) ? (inner!.data as Rec[]) : arr(inner?.list ?? inner?.items)
    const list = raw.map((r) => normaliseRank(r as Rec, id))
    const own = inner && typeof inner.total === 'number' ? inner.total : undefined
    return { data: list, total: own ?? total ?? list.length }
  },
  async createRank(id: string, body: Rec): Promise<Rec> {
    return normaliseRank(innerRecord(unwrapNested(await post(`${base(id)}/ranks`, body)).data), id)
  },
  async updateRank(id: string, rankId: string, body: Rec): Promise<Rec> {
    return normaliseRank(innerRecord(unwrapNested(await put(`${base(id)}/ranks/${seg(rankId)}`, body)).data), id, rankId)
  },
  async deleteRank(id: string, rankId: string): Promise<void> {
    unwrapNested(await del(`${base(id)}/ranks/${seg(rankId)}`))
  },

  // ---- invitations ----
  async getMyInvitations() {
    const r = await get('/enterprises/invitations')
    return { success: okOf(r), data: arr(r?.data) }
  },
  /** Never throws: a refusal comes back with `shouldReject` when the service asks to decline it. */
  async acceptInvitation(_enterpriseId: string, invitationId: string): Promise<{ success: boolean; data?: unknown; message: string; shouldReject?: boolean }> {
    try {
      return result(await post(`/enterprises/invitations/${seg(invitationId)}/accept`))
    } catch (e) {
      const body = (e instanceof ApiError ? e.data : undefined) as Rec | undefined
      const inner = body && typeof body.data === 'object' && body.data ? (body.data as Rec) : undefined
      const shouldReject = body?.shouldReject === true || inner?.shouldReject === true
      const message = (typeof body?.message === 'string' && body.message) || (e instanceof Error && e.message) || '接受邀请失败'
      return { success: false, data: { ...(inner ?? body ?? {}), shouldReject }, shouldReject, message }
    }
  },
  async rejectInvitation(_enterpriseId: string, invitationId: string, reason?: string) {
    const r = await post(`/enterprises/invitations/${seg(invitationId)}/reject`, reason ? { reason } : {})
    return { success: okOf(r, true), data: r?.data }
  },
  async cancelInvitation(id: string, memberId: string, reason?: string) {
    return result(await post(`${base(id)}/invitations/${seg(memberId)}/cancel`, reason ? { reason } : {}), true)
  },

  // ---- statistics and transfers ----
  async getStatistics(id: string): Promise<Rec> {
    let { data } = unwrapNested(await get(`${base(id)}/statistics`))
    if (data && typeof data === 'object' && !Array.isArray(data) && (data as Rec).data && typeof (data as Rec).data === 'object') data = (data as Rec).data
    const out: Rec = {}
    const d = (data ?? {}) as Rec
    for (const k of ['memberCount', 'departmentCount', 'positionCount', 'rankCount', 'activeCount', 'recentJoined']) {
      const n = Number(d[k])
      if (d[k] !== null && d[k] !== undefined && d[k] !== '' && Number.isFinite(n)) out[k] = n
    }
    return out
  },
  async getEnterpriseAdmins(id: string) {
    const r = await get(`${base(id)}/admins`)
    return { success: okOf(r), data: arr(r?.data) }
  },
  async initiateTransfer(id: string, body: Rec) {
    return result(await post(`${base(id)}/transfer`, body))
  },
  async getTransferStatus(id: string) {
    const r = await get(`${base(id)}/transfer`)
    return { success: okOf(r), data: (r?.data ?? null) as Rec | null }
  },
  async cancelTransfer(id: string) {
    const r = await post(`${base(id)}/transfer/cancel`)
    return { success: okOf(r), message: textOf(r) }
  },
  async acceptTransfer(id: string) {
    const r = await post(`${base(id)}/transfer/accept`)
    return { success: okOf(r), message: textOf(r) }
  },
  async rejectTransfer(id: string, reason?: string) {
    const r = await post(`${base(id)}/transfer/reject`, { reason: reason ?? '' })
    return { success: okOf(r), message: textOf(r) }
  },
  async getPendingTransfers() {
    const r = await get('/enterprises/transfers/pending')
    return { success: okOf(r), data: arr(r?.data) }
  },
}

function innerRecord(data: unknown): Rec {
  if (data && typeof data === 'object' && !Array.isArray(data)) {
    const d = data as Rec
    if (d.data && typeof d.data === 'object' && !Array.isArray(d.data)) return d.data as Rec
    return d
  }
  return {}
}

export type EnterpriseAPI = typeof enterpriseAPI
