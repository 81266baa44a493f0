// The approval operations. Every call is silent: it resolves the reply envelope and rejects with
// the request layer's error (its message is the service's text) when the service refuses.
import type { ApiEnvelope } from '@/core/apiResult'
import { silentRequest } from '@/core/request'

type Rec = Record<string, unknown>
export type ApprovalEnvelope = ApiEnvelope & Rec

const seg = (v: string | number) => encodeURIComponent(String(v))
const one = (id: string | number) => `/messages/approvals/${seg(id)}`

const get = (url: string, params?: Rec) => silentRequest<ApprovalEnvelope>({ url, method: 'GET', ...(params ? { params } : {}) })
const post = (url: string, data: unknown = {}) => silentRequest<ApprovalEnvelope>({ url, method: 'POST', data })
const patch = (url: string, data: unknown) => silentRequest<ApprovalEnvelope>({ url, method: 'PATCH', data })

/** Drops the query values that are absent, so "all" filters send nothing. */
function query(q: Rec = {}): Rec {
  const out: Rec = {}
  for (const [k, v] of Object.entries(q)) if (v !== undefined && v !== null && v !== '') out[k] = v
  return out
}

export interface ListQuery {
  status?: string
  page?: number
  limit?: number
}

export interface DashboardQuery {
  period: string
  status?: string
  category?: string
}

export const approvalAPI = {
  getSummary: () => get('/messages/approvals/summary'),
  getApprovals: (q: ListQuery = {}) => get('/messages/approvals', query({ ...q })),
  decideApproval: (id: string | number, body: { decision: 'approved' | 'rejected'; comment: string }) => post(`${one(id)}/decision`, body),
  getTemplates: () => get('/messages/approval-templates'),
  getTemplate: (id: string | number) => get(`/messages/approval-templates/${seg(id)}`),
  createApproval: (body: Rec) => post('/messages/approvals', body),
  updateApproval: (id: string | number, body: Rec) => patch(one(id), body),
  submitApproval: (id: string | number) => post(`${one(id)}/submit`),
  cancelApproval: (id: string | number) => post(`${one(id)}/cancel`),
  getMyApprovals: (q: ListQuery = {}) => get('/messages/approvals/my', query({ ...q })),
  getCcApprovals: (q: ListQuery = {}) => get('/messages/approvals/cc', query({ ...q })),
  getEnterpriseApprovalStats: () => get('/messages/approvals/enterprise/stats'),
  getApprovalDetail: (id: string | number) => get(one(id)),
  getDashboardStats: (q: DashboardQuery) => get('/messages/approvals/dashboard/stats', query({ ...q })),
  getApprovalNotificationSummary: () => get('/messages/approvals/notifications/summary'),
  listApprovalNotifications: (q: Rec = {}) => get('/messages/approvals/notifications', query(q)),
  readApprovalNotification: (notificationId: string | number) => post(`/messages/approvals/notifications/${seg(notificationId)}/read`),
  readAllApprovalNotifications: () => post('/messages/approvals/notifications/read-all'),
}

export type ApprovalAPI = typeof approvalAPI
