// The group API: every call through the silent request, each returning {success, data, message}
// and never throwing. Nested envelopes are peeled; a few operations judge success their own way.
import { silentRequest, type RequestOptions } from '@/core/request'
import { errorBody, errorStatus, failureText, isEnvelopeSuccess, type ApiEnvelope, type ApiResult } from '@/core/apiResult'

type Rec = Record<string, unknown>

const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const seg = (v: string) => encodeURIComponent(String(v))
const textOf = (v: unknown): string => (typeof v === 'string' ? v : '')

type SuccessRule = 'default' | 'remove' | 'acceptDataSuccess' | 'unlessFalse'

interface CallOptions {
  rule?: SuccessRule
  /** Peel nested envelopes while the outer one succeeds. */
  peelAll?: boolean
  /** Look at the reply's `error.message` first on failure. */
  errorFirst?: boolean
}

/** Success and result of a reply body by the operation's rule. */
export function readReply(reply: unknown, fallback: string, opts: CallOptions = {}): ApiResult {
  const env = (isRec(reply) ? reply : {}) as ApiEnvelope
  const rule = opts.rule ?? 'default'
  const outerOk = env.success === true || Number(env.code) === 200
  let data: unknown = env.data
  let message = textOf(env.message)
  let success: boolean
  if (rule === 'remove') {
    const code = Number(env.code)
    success = env.success === true && (code === 200 || code === 0) && !(isRec(data) && data.success === false)
  } else if (rule === 'unlessFalse') {
    success = env.success !== false && !(isRec(data) && data.success === false)
    if (isRec(data) && typeof data.success === 'boolean') data = data.data ?? data
  } else {
    success = outerOk || (rule === 'acceptDataSuccess' && isRec(data) && data.success === true)
    // A nested envelope decides for itself.
    let depth = 0
    while (isRec(data) && typeof data.success === 'boolean' && (depth === 0 || opts.peelAll)) {
      if (depth > 0 && !success) break
      success = data.success
      if (textOf(data.message)) message = textOf(data.message)
      data = data.data
      depth++
    }
  }
  if (!success && opts.errorFirst && isRec(env.error) && textOf(env.error.message)) message = textOf(env.error.message)
  return { success, data, message: message || (success ? '' : fallback) }
}

async function call<T = unknown>(options: RequestOptions, fallback: string, opts: CallOptions = {}): Promise<ApiResult<T>> {
  try {
    const reply = await silentRequest<unknown>(options)
    if (!isRec(reply)) return { success: isEnvelopeSuccess(reply), data: reply as T, message: '' }
    return readReply(reply, fallback, opts) as ApiResult<T>
  } catch (error) {
    const body = errorBody(error)
    const bodyError = isRec(body?.error) ? textOf(body.error.message) : ''
    const message = opts.errorFirst && bodyError ? bodyError : failureText(error, fallback)
    const result: ApiResult<T> = { success: false, message }
    const status = errorStatus(error)
    if (status !== undefined) result.status = status
    if (body && body.code !== undefined) result.code = body.code
    return result
  }
}

const G = (id: string) => `/groups/${seg(id)}`

export const groupAPI = {
  getGroups: (query: { search?: string } = {}) =>
    call<Rec>({ url: '/groups', method: 'GET', params: query.search ? { search: query.search } : {} }, '获取群组列表失败'),

  getGroupDetail(query: { conversationId?: string; groupId?: string }): Promise<ApiResult<Rec>> {
    const params: Record<string, string> = {}
    if (query.conversationId) params.conversationId = query.conversationId
    if (query.groupId) params.groupId = query.groupId
    if (!params.conversationId && !params.groupId) return Promise.resolve({ success: false, message: '需要提供 conversationId 或 groupId' })
    return call<Rec>({ url: '/groups/detail', method: 'GET', params }, '获取群详情失败')
  },

  getGroupInfo(groupId: string, options: { conversationId?: string; skipBrowsingHistory?: boolean } = {}) {
    return call<Rec>(
      {
        url: '/groups/getGroupInfo',
        method: 'GET',
        params: { groupId, conversationId: options.conversationId || groupId },
        headers: options.skipBrowsingHistory ? { 'X-Skip-Browsing-History': '1' } : {},
      },
      '获取群组信息失败',
    )
  },

  createGroup: (body: { name: string; description?: string; avatar?: string; memberIds: string[] }) =>
    call<Rec>({ url: '/groups', method: 'POST', data: { ...body, type: 'private' } }, '创建群组失败'),

  updateGroup: (groupId: string, patch: Rec) => call<Rec>({ url: G(groupId), method: 'PUT', data: patch }, '更新群组信息失败'),

  getGroupMembers(groupId: string, query: { page?: number; limit?: number; keyword?: string } = {}) {
    const params: Record<string, string> = { page: String(query.page ?? 1), limit: String(query.limit ?? 500) }
    if (query.keyword) params.keyword = query.keyword
    return call({ url: `${G(groupId)}/members`, method: 'GET', params }, '获取群成员列表失败')
  },

  updateMyGroupNickname: (groupId: string, nickname: string) =>
    call({ url: `${G(groupId)}/members/me/nickname`, method: 'PATCH', data: { nickname } }, '更新群昵称失败'),

  addGroupMembers: (groupId: string, userIds: string[]) =>
    call<Rec>({ url: `${G(groupId)}/members`, method: 'POST', data: { userIds } }, '添加群成员失败', { errorFirst: true }),

  removeGroupMember: (groupId: string, userId: string) =>
    call({ url: `${G(groupId)}/members/${seg(userId)}`, method: 'DELETE' }, '移除群成员失败', { rule: 'remove' }),

  updateMemberStatus: (groupId: string, userId: string, status: string, extra: Rec = {}) =>
    call({ url: `${G(groupId)}/members/${seg(userId)}/status`, method: 'PATCH', data: { status, ...extra } }, '更新成员状态失败'),

  updateMemberRole: (groupId: string, userId: string, role: 'admin' | 'member') =>
    call({ url: `${G(groupId)}/members/${seg(userId)}/role`, method: 'PUT', data: { role } }, '更新成员角色失败'),

  leaveGroup: (groupId: string) => call({ url: `${G(groupId)}/leave`, method: 'POST' }, '退出群组失败'),

  joinGroup(groupId: string, options: { message?: string } = {}) {
    const message = options.message?.trim()
    return call<Rec>({ url: `${G(groupId)}/join`, method: 'POST', ...(message ? { data: { message } } : {}) }, '加入群组失败')
  },

  createInviteLink: (groupId: string, body?: Rec) =>
    call<Rec>({ url: `${G(groupId)}/invite-links`, method: 'POST', data: body ?? {} }, '生成邀请码失败'),

  listInviteLinks: (groupId: string) =>
    call<Rec>({ url: `${G(groupId)}/invite-links`, method: 'GET' }, '获取邀请链接失败', { rule: 'unlessFalse' }),

  revokeInviteLink: (groupId: string, code: string) =>
    call({ url: `${G(groupId)}/invite-links/${seg(code)}`, method: 'DELETE' }, '撤销邀请链接失败', { rule: 'acceptDataSuccess' }),

  updateInviteLink: (groupId: string, code: string, patch: { maxUses: number; expiresInDays?: number }) =>
    call({ url: `${G(groupId)}/invite-links/${seg(code)}`, method: 'PATCH', data: patch }, '更新邀请链接失败', { rule: 'acceptDataSuccess' }),

  transferOwner: (groupId: string, userId: string) =>
    call({ url: `${G(groupId)}/transfer-owner`, method: 'POST', data: { userId } }, '转让群主失败', { rule: 'acceptDataSuccess', errorFirst: true }),

  getRecentActions: (groupId: string, query: { page?: number; limit?: number } = {}) =>
    call<Rec>(
      { url: `${G(groupId)}/recent-actions`, method: 'GET', params: { page: String(query.page ?? 1), limit: String(query.limit ?? 30) } },
      '获取最近操作失败',
      { rule: 'unlessFalse' },
    ),

  joinByCode: (code: string) => call<Rec>({ url: '/groups/join-by-code', method: 'POST', data: { code } }, '加入群组失败'),

  previewJoinByCode: (code: string) =>
    call<Rec>({ url: '/groups/join-by-code/preview', method: 'POST', data: { code } }, '预览入群信息失败'),

  getGroupBlacklist: (groupId: string) =>
    call({ url: `${G(groupId)}/blacklist`, method: 'GET' }, '获取群黑名单失败', { peelAll: true }),

  addGroupBlacklist: (groupId: string, userId: string, reason = '') =>
    call({ url: `${G(groupId)}/blacklist`, method: 'POST', data: { userId, reason } }, '加入群黑名单失败', { peelAll: true }),

  removeGroupBlacklist: (groupId: string, userId: string) =>
    call({ url: `${G(groupId)}/blacklist/${seg(userId)}`, method: 'DELETE' }, '移出群黑名单失败', { peelAll: true }),

  getJoinRequests: (groupId: string, query: { page?: number; limit?: number } = {}) =>
    call<Rec>(
      { url: `${G(groupId)}/join-requests`, method: 'GET', params: { page: String(query.page ?? 1), limit: String(query.limit ?? 20) } },
      '获取入群申请失败',
      { peelAll: true },
    ),

  approveJoinRequest: (groupId: string, userId: string) =>
    call({ url: `${G(groupId)}/join-requests/${seg(userId)}/approve`, method: 'POST' }, '同意入群申请失败', { peelAll: true }),

  rejectJoinRequest: (groupId: string, userId: string) =>
    call({ url: `${G(groupId)}/join-requests/${seg(userId)}/reject`, method: 'POST' }, '拒绝入群申请失败', { peelAll: true }),

  dismissGroup: (groupId: string) => call({ url: G(groupId), method: 'DELETE' }, '解散群组失败'),

  getAnnouncement: (groupId: string) => call<Rec>({ url: `${G(groupId)}/announcement`, method: 'GET' }, '获取群公告失败'),

  updateAnnouncement: (groupId: string, content: string) =>
    call({ url: `${G(groupId)}/announcement`, method: 'PUT', data: { content } }, '更新群公告失败'),
}

export type GroupAPI = typeof groupAPI

/** A list from a reply's data: the array itself or the first array under one of `keys`. */
export function listOf(data: unknown, ...keys: string[]): Rec[] {
  if (Array.isArray(data)) return data.filter(isRec)
  if (!isRec(data)) return []
  for (const k of keys) {
    const v = data[k]
    if (Array.isArray(v)) return v.filter(isRec)
  }
  return []
}

/** `pagination.total`, else `total`. */
export function totalOf(data: unknown): number | undefined {
  if (!isRec(data)) return undefined
  const p = isRec(data.pagination) ? data.pagination : {}
  const n = Number(p.total ?? data.total)
  return Number.isFinite(n) ? n : undefined
}
