// The customer-service operations under /me/cs: domains and receiving status, visitor chats and
// what agents do with them, agents, quick replies, visitors and tickets. Every operation is a
// silent call that never throws; path parts are encoded.
import type { ApiResult } from '@/core/apiResult'
import { callApi } from '@/core/request'

type Rec = Record<string, unknown>

export type ReceivingStatus = 'receiving' | 'paused' | 'idle'

export interface CsResult<T = Rec> extends ApiResult<T> {
  /** The HTTP status of a failed claim or escalation. */
  code?: number
}

export interface CloseRequest {
  reason?: string
  issueCategoryCode: string
  resolutionStatus: string
}

export interface TicketDraft {
  conversationId: string
  title: string
  description: string
  category: string
  priority: string
}

export interface TicketQuery {
  scope?: 'mine' | 'unassigned'
  domainId?: string
  status?: string
  conversationId?: string
  limit?: number
}

const FAIL = 'request failed'
const seg = encodeURIComponent

function get<T = Rec>(url: string, params?: Rec): Promise<CsResult<T>> {
  return callApi<T>({ url, method: 'GET', params }, '', FAIL)
}
function post<T = Rec>(url: string, data: unknown = {}): Promise<CsResult<T>> {
  return callApi<T>({ url, method: 'POST', data }, '', FAIL)
}
async function withStatus<T>(run: Promise<CsResult<T>>): Promise<CsResult<T>> {
  const r = await run
  if (!r.success && typeof r.status === 'number') r.code = r.status
  return r
}

const conv = (id: string, verb: string) => `/me/cs/conversations/${seg(id)}/${verb}`
const ticket = (id: string, verb = '') => `/me/cs/tickets/${seg(id)}${verb ? `/${verb}` : ''}`
const visitor = (id: string, verb = '') => `/me/cs/visitors/${seg(id)}${verb ? `/${verb}` : ''}`
type TagChange = { add: string[] } | { remove: string[] }

export const customerServiceAPI = {
  listDomains: () => get<{ items?: Rec[] }>('/me/cs/domains'),
  setDefaultDomain: (domainId: string) => post(`/me/cs/domains/${seg(domainId)}/default`),
  setReceivingStatus: (domainId: string, receivingStatus: ReceivingStatus) => post('/me/cs/receiving/status', { domainId, receivingStatus }),
  listConversations: (query: { domainId?: string; limit?: number } = {}) => get<{ items?: Rec[] }>('/me/cs/conversations', query),
  claimConversation: (id: string) => withStatus(post(conv(id, 'claim'))),
  transferConversation: (id: string, toUserId: string) => post(conv(id, 'transfer'), { toUserId }),
  escalateConversation: (id: string, reason = '') => withStatus(post<{ targetCount?: number }>(conv(id, 'escalate'), { reason })),
  closeConversation: (id: string, body: CloseRequest) => post(conv(id, 'close'), body),
  requestSatisfaction: (id: string) => post(conv(id, 'request-satisfaction')),
  joinConversation: (id: string) => post(conv(id, 'join')),
  listDomainTags: (domainId: string) => get<{ items?: string[] }>(`/me/cs/domains/${seg(domainId)}/tags`),
  updateConversationTags: (id: string, change: TagChange) => post(conv(id, 'tags'), change),
  reopenConversation: (id: string) => post(conv(id, 'reopen')),
  pinConversation: (id: string) => post(conv(id, 'pin')),
  unpinConversation: (id: string) => post(conv(id, 'unpin')),
  listDomainAgents: (domainId: string) => get<{ items?: Rec[] }>(`/me/cs/domains/${seg(domainId)}/agents`),
  listQuickReplies: (domainId: string) => get<{ items?: Rec[] }>('/me/cs/quick-replies', { domainId }),
  markQuickReplyUsed: (id: string) => post(`/me/cs/quick-replies/${seg(id)}/use`),
  getVisitor: (id: string) => get(visitor(id)),
  updateVisitorLabels: (id: string, change: TagChange) => post(visitor(id, 'labels'), change),
  updateVisitorRemark: (id: string, remark: string) => post(visitor(id, 'remark'), { remark }),
  blockVisitor: (id: string) => post(visitor(id, 'block')),
  createTicket: (draft: TicketDraft) => post('/me/cs/tickets', draft),
  listMyTickets: (query: TicketQuery = {}) => get<{ items?: Rec[] }>('/me/cs/tickets', query as Rec),
  getTicket: (id: string) => get(ticket(id)),
  listTicketComments: (id: string) => get<{ items?: Rec[]; viewerCanInternal?: boolean }>(ticket(id, 'comments')),
  createTicketComment: (id: string, body: string, visibility: 'internal' | 'public') => post(ticket(id, 'comments'), { body, visibility }),
  claimTicket: (id: string) => post(ticket(id, 'claim')),
  resolveTicket: (id: string, summary = '') => post(ticket(id, 'resolve'), { summary }),
  closeTicket: (id: string) => post(ticket(id, 'close')),
  reopenTicket: (id: string) => post(ticket(id, 'reopen')),
  changeTicketStatus: (id: string, to: string) => post(ticket(id, 'status'), { to }),
  transferTicket: (id: string, toUserId: string, reason = '') => post(ticket(id, 'transfer'), { toUserId, reason }),
  updateTicket: (id: string, changes: Rec) => callApi<Rec>({ url: ticket(id), method: 'PATCH', data: changes }, '', FAIL) as Promise<CsResult>,
}
