// The group calls the conversation page makes: the detail of one group and its members.
import { silentRequest } from '@/core/request'
import { errorStatus, failureText, isEnvelopeSuccess, replyText, type ApiEnvelope, type ApiResult } from '@/core/apiResult'

type Rec = Record<string, unknown>

const seg = (v: string) => encodeURIComponent(v)

async function call<T = unknown>(options: Parameters<typeof silentRequest>[0], fallback: string): Promise<ApiResult<T>> {
  try {
    const reply = await silentRequest<ApiEnvelope<T>>(options)
    const success = isEnvelopeSuccess(reply)
    return { success, data: reply?.data as T, message: replyText(reply, success ? '' : fallback) }
  } catch (error) {
    const result: ApiResult<T> = { success: false, message: failureText(error, fallback) }
    const status = errorStatus(error)
    if (status !== undefined) result.statusCode = status
    return result
  }
}

export const groupAPI = {
  /** `groupId` only when it differs from the conversation id. */
  getGroupDetail(query: { conversationId?: string; groupId?: string }): Promise<ApiResult<Rec>> {
    const params: Record<string, string> = {}
    if (query.conversationId) params.conversationId = query.conversationId
    if (query.groupId) params.groupId = query.groupId
    return call<Rec>({ url: '/groups/detail', method: 'GET', params }, '获取群组信息失败')
  },

  getGroupMembers(groupId: string, query: { page?: number; limit?: number } = {}): Promise<ApiResult<unknown>> {
    const params = { page: String(query.page ?? 1), limit: String(query.limit ?? 500) }
    return call({ url: `/groups/${seg(groupId)}/members`, method: 'GET', params }, '获取群成员失败')
  },
}

export type GroupAPI = typeof groupAPI

/** The member list in whichever shape the reply gave it. */
export function membersOf(data: unknown): Rec[] {
  const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
  if (Array.isArray(data)) return data.filter(isRec)
  if (!isRec(data)) return []
  const inner = isRec(data.data) ? data.data : null
  const list = data.members ?? inner?.members ?? data.list
  return Array.isArray(list) ? list.filter(isRec) : []
}
