// The message and conversation operations of the service. Every operation sends silently and
// never throws: it returns an ApiResult with the service's text, else the transport error's,
// else its own fixed text. Ids are URL-encoded wherever they stand in a path.

import { errorStatus, failureText, isEnvelopeSuccess, replyText, silentRequest, type ApiEnvelope, type ApiResult, type RequestOptions } from './http'
import { enterprisePresence } from './enterprisePresence'

type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const seg = (id: unknown): string => encodeURIComponent(String(id ?? ''))

interface CallOptions<T> {
  /** Message of a success when the reply has none. */
  okText?: string
  /** Adds `statusCode` (HTTP status of a failure that got a reply). */
  withStatus?: boolean
  /** Shapes the data of a success from the whole reply. */
  data?: (reply: ApiEnvelope<T>) => T | undefined
}

async function call<T = unknown>(options: RequestOptions, failText: string, opts: CallOptions<T> = {}): Promise<ApiResult<T>> {
  try {
    const reply = await silentRequest<ApiEnvelope<T>>(options)
    const success = isEnvelopeSuccess(reply)
    const result: ApiResult<T> = {
      success,
      data: opts.data ? opts.data(reply) : isRec(reply) ? (reply.data as T | undefined) : undefined,
      message: success ? replyText(reply, opts.okText ?? '') : replyText(reply, failText),
    }
    return result
  } catch (error) {
    const result: ApiResult<T> = { success: false, message: failureText(error, failText) }
    if (opts.withStatus) {
      const status = errorStatus(error)
      if (status !== undefined) result.statusCode = status
    }
    return result
  }
}

// ---- messages ----

export interface HistoryCursor {
  limit?: number
  beforeSequence?: number
  afterSequence?: number
  beforeTimestamp?: number
  afterTimestamp?: number
}

export interface HistoryContext {
  hasOlder?: boolean
  hasNewer?: boolean
  cursor?: { type?: 'sequence' | 'createdAt' } & HistoryCursor
}

export interface HistoryPage {
  messages?: Rec[]
  list?: Rec[]
  pagination?: Rec
  context?: HistoryContext
  [key: string]: unknown
}

const REPLY_KEYS = ['replyToMessageId', 'replyToContent', 'replyToSenderId', 'replyToSender'] as const

/** The send body: reply keys only with a reply, the group id for groups, else the receiver. */
export function buildSendBody(
  conversationId: string,
  content: unknown,
  conversationType = 'user',
  receiverId?: string | null,
  groupId?: string | null,
  messageType = 'text',
  imageUrl?: string | null,
  metadata?: Rec | null,
  clientMsgId?: string | null,
): Rec {
  const body: Rec = { conversationId, content, messageType }
  if (clientMsgId) body.clientMsgId = clientMsgId
  if (messageType === 'image' && imageUrl) body.imageUrl = imageUrl
  if (isRec(metadata)) {
    const rest: Rec = { ...metadata }
    for (const key of REPLY_KEYS) delete rest[key]
    if (metadata.replyToMessageId) {
      for (const key of REPLY_KEYS) if (metadata[key] !== undefined) rest[key] = metadata[key]
      body.replyToMessageId = metadata.replyToMessageId
    }
    body.metadata = rest
  }
  if (conversationType === 'group' && groupId) body.groupId = groupId
  else if (receiverId) body.receiverId = receiverId
  return body
}

export const messageAPI = {
  sendTextMessage(
    conversationId: string,
    content: unknown,
    conversationType = 'user',
    receiverId?: string | null,
    groupId?: string | null,
    messageType = 'text',
    imageUrl?: string | null,
    metadata?: Rec | null,
    clientMsgId?: string | null,
  ): Promise<ApiResult<Rec>> {
    const data = buildSendBody(conversationId, content, conversationType, receiverId, groupId, messageType, imageUrl, metadata, clientMsgId)
    return call<Rec>({ url: '/messages/send', method: 'POST', data }, '发送消息失败', { withStatus: true })
  },

  sendFileMessage(conversationId: string, payload: { file: Blob; type: string }, conversationType = 'user'): Promise<ApiResult<Rec>> {
    const form = new FormData()
    form.append('file', payload.file)
    form.append('conversationId', conversationId)
    form.append('conversationType', conversationType)
    form.append('type', payload.type)
    // No default JSON content type: the layer leaves form data to set its own boundary.
    return call<Rec>({ url: '/messages/send', method: 'POST', data: form, headers: {} }, '发送文件失败')
  },

  getMessageHistory(conversationId: string, page = 1, limit = 20, messageTypes?: ReadonlyArray<string> | null): Promise<ApiResult<HistoryPage>> {
    const params: Rec = { conversationId, page, limit }
    if (messageTypes && messageTypes.length) params.messageTypes = messageTypes.join(',')
    return call<HistoryPage>({ url: '/messages/history', method: 'GET', params }, '获取消息历史失败', { withStatus: true })
  },

  getMessageContext(conversationId: string, messageId: string, before = 30, after = 30): Promise<ApiResult<HistoryPage>> {
    return call<HistoryPage>({ url: '/messages/history', method: 'GET', params: { conversationId, messageId, before, after } }, '获取消息上下文失败')
  },

  getMessageHistoryCursor(conversationId: string, cursor: HistoryCursor): Promise<ApiResult<HistoryPage>> {
    const params: Rec = { conversationId }
    if (cursor.limit !== undefined) params.limit = cursor.limit
    for (const key of ['beforeSequence', 'afterSequence', 'beforeTimestamp', 'afterTimestamp'] as const) {
      if (cursor[key] !== undefined && cursor[key] !== null) {
        params[key] = cursor[key]
        break
      }
    }
    return call<HistoryPage>({ url: '/messages/history', method: 'GET', params }, '获取消息历史失败')
  },

  markMessageRead(messageId: string): Promise<ApiResult> {
    return call({ url: `/messages/${seg(messageId)}/read`, method: 'POST' }, '标记已读失败')
  },

  forwardMessage(messageId: string, targetConversationId: string): Promise<ApiResult> {
    return call({ url: `/messages/${seg(messageId)}/forward`, method: 'POST', data: { targetConversationId } }, '转发消息失败')
  },

  updateMessage(messageId: string, changes: Rec): Promise<ApiResult> {
    return call({ url: `/messages/${seg(messageId)}`, method: 'PUT', data: changes }, '编辑消息失败')
  },

  deleteMessage(messageId: string): Promise<ApiResult> {
    return call({ url: `/messages/${seg(messageId)}`, method: 'DELETE' }, '删除消息失败')
  },

  addFavorite(messageId: string): Promise<ApiResult> {
    return call({ url: `/messages/${seg(messageId)}/favorite`, method: 'POST' }, '收藏消息失败')
  },

  removeFavorite(messageId: string): Promise<ApiResult> {
    return call({ url: `/messages/${seg(messageId)}/favorite`, method: 'DELETE' }, '取消收藏失败')
  },

  getFavorites(query: Rec = {}): Promise<ApiResult> {
    return call({ url: '/messages/favorites', method: 'GET', params: query }, '获取收藏列表失败')
  },

  getMessageReaders(messageId: string): Promise<ApiResult> {
    return call({ url: `/messages/${seg(messageId)}/readers`, method: 'GET' }, '获取已读用户列表失败')
  },

  /** The result also carries the reply's message and, on failure, the reply's data. */
  async refreshAnonymousIdentity(groupId: string): Promise<ApiResult> {
    try {
      const reply = await silentRequest<ApiEnvelope>({ url: `/groups/${seg(groupId)}/anonymous-identity/refresh`, method: 'POST' })
      const success = isEnvelopeSuccess(reply)
      const result: ApiResult = { success, data: reply?.data, message: replyText(reply, success ? '' : '换马甲失败') }
      return result
    } catch (error) {
      const result: ApiResult = { success: false, message: failureText(error, '换马甲失败') }
      const status = errorStatus(error)
      if (status !== undefined) result.statusCode = status
      const body = (error as { response?: { data?: unknown }; data?: unknown })?.response?.data ?? (error as { data?: unknown })?.data
      if (isRec(body) && body.data !== undefined) result.data = body.data
      return result
    }
  },
}

// ---- conversations ----

export interface ConversationListPage {
  conversations?: Rec[]
  list?: Rec[]
  pagination?: Rec
  [key: string]: unknown
}


const CONVERSATIONS = '/messages/conversations'

export const conversationAPI = {
  getConversations(options: { skipBrowsingHistory?: boolean; enterpriseId?: string | null; [key: string]: unknown } = {}): Promise<ApiResult<ConversationListPage>> {
    const { skipBrowsingHistory, enterpriseId, ...query } = options
    const request: RequestOptions = { url: CONVERSATIONS, method: 'GET', params: { ...query, enterpriseId } }
    if (skipBrowsingHistory) request.headers = { 'X-Skip-Browsing-History': '1' }
    return call<ConversationListPage>(request, '获取会话列表失败')
  },

  /** Unread counts by enterprise id; `{}` without a request when there is no enterprise. */
  async getConversationsUnreadByEnterprise(): Promise<ApiResult<Record<string, number>>> {
    let any = false
    try {
      any = enterprisePresence()
    } catch {
      any = false
    }
    if (!any) return { success: true, data: {}, message: '' }
    const result = await call<Record<string, number>>({ url: `${CONVERSATIONS}/unread-by-enterprise`, method: 'GET' }, '获取圈子未读数失败')
    // A service without the route answers with a text naming it: no counts, not a failure.
    if (!result.success && result.message.includes('unread-by-enterprise')) return { success: true, data: {}, message: '' }
    if (result.success && !isRec(result.data)) result.data = {}
    return result
  },

  getConversation(conversationId: string, options: { includeGroupBotCommands?: boolean } = {}): Promise<ApiResult<Rec>> {
    const request: RequestOptions = { url: `${CONVERSATIONS}/${seg(conversationId)}`, method: 'GET' }
    if (options.includeGroupBotCommands === true) request.params = { include_group_bot_commands: 1 }
    return call<Rec>(request, '获取会话详情失败')
  },

  createPrivateConversation(targetUserId: string): Promise<ApiResult<Rec>> {
    return call<Rec>({ url: `${CONVERSATIONS}/private`, method: 'POST', data: { targetUserId } }, '创建会话失败', {
      okText: '会话创建成功',
      data: (reply) => (isRec(reply?.data) ? (reply.data as Rec) : isRec(reply) && reply.conversationId ? (reply as Rec) : undefined),
    })
  },

  pinConversation(conversationId: string, isPinned: boolean): Promise<ApiResult> {
    return call({ url: `${CONVERSATIONS}/${seg(conversationId)}/pin`, method: 'PUT', data: { isPinned } }, '操作失败', { okText: isPinned ? '会话已置顶' : '已取消置顶' })
  },

  async muteConversation(conversationId: string, isMuted: boolean): Promise<ApiResult> {
    const fixed = isMuted ? '已开启消息免打扰' : '已关闭消息免打扰'
    const result = await call({ url: `${CONVERSATIONS}/${seg(conversationId)}/mute`, method: 'PUT', data: { isMuted } }, '操作失败', { okText: fixed })
    if (result.success && result.message === 'Success') result.message = fixed
    return result
  },

  setConversationBackground(conversationId: string, background: unknown): Promise<ApiResult> {
    return call({ url: `${CONVERSATIONS}/${seg(conversationId)}/background`, method: 'PUT', data: { background } }, '设置聊天背景失败')
  },

  getConversationBackground(conversationId: string): Promise<ApiResult> {
    return call({ url: `${CONVERSATIONS}/${seg(conversationId)}/background`, method: 'GET' }, '获取聊天背景失败')
  },

  clearConversationMessages(conversationId: string, onlySelf = false): Promise<ApiResult> {
    return call(
      { url: `${CONVERSATIONS}/${seg(conversationId)}/messages`, method: 'DELETE', params: { onlySelf: onlySelf ? 'true' : 'false' } },
      '清空聊天记录失败',
      { okText: '聊天记录已清空' },
    )
  },

  deleteConversation(conversationId: string): Promise<ApiResult> {
    return call({ url: `${CONVERSATIONS}/${seg(conversationId)}`, method: 'DELETE' }, '删除失败', { okText: '会话已删除' })
  },

  markConversationAsRead(conversationId: string, notifyOthers = true): Promise<ApiResult> {
    return call({ url: `${CONVERSATIONS}/${seg(conversationId)}/read`, method: 'PUT', data: { notifyOthers } }, '标记已读失败')
  },

  searchConversations(keyword: string, query: Rec = {}): Promise<ApiResult> {
    return call({ url: `${CONVERSATIONS}/search`, method: 'GET', params: { ...query, keyword } }, '搜索失败')
  },

  createGroupConversation(body: Rec): Promise<ApiResult<Rec>> {
    return call<Rec>({ url: `${CONVERSATIONS}/group`, method: 'POST', data: body }, '创建群聊会话失败')
  },
}

export type MessageAPI = typeof messageAPI
export type ConversationAPI = typeof conversationAPI
