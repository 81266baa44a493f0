// The moments routes. Every operation answers {success, data, message} and never throws; list
// replies are unwrapped leniently because the service has nested its page in `data` more than once.
import type { ApiEnvelope, ApiResult } from '@/core/apiResult'
import { failureResult, isEnvelopeSuccess } from '@/core/apiResult'
import { t } from '@/core/i18n'
import { silentRequest, type RequestOptions } from '@/core/request'
import { favoriteAPI } from '@/chat'
import type { Moment, MomentComment } from './moment'

type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)

export interface FeedPage {
  moments?: Moment[]
  hasMore?: boolean
  ownerProfile?: { momentsCover?: string; momentsCoverRaw?: string }
  context?: { hasOlder?: boolean; hasNewer?: boolean }
}
export interface CommentPage {
  comments?: MomentComment[]
  total?: number
  hasMore?: boolean
}
export interface LikeReply {
  liked?: boolean
  likeCount?: number
}

function replySucceeded(reply: unknown): boolean {
  if (!isRec(reply)) return false
  return reply.success === true || Number(reply.code) === 200
}

/** The page inside a list reply: `data`, then a nested `data` once or twice. */
export function unwrapListData(reply: unknown): unknown {
  let data = isRec(reply) ? reply.data : undefined
  if (isRec(data) && data.success === true && 'data' in data) {
    data = data.data
    if (isRec(data) && 'data' in data) data = data.data
  } else if (isRec(data) && 'data' in data) {
    data = data.data
  }
  return data
}

async function call<T>(options: RequestOptions, failText: string, list = false): Promise<ApiResult<T>> {
  try {
    const reply = await silentRequest<ApiEnvelope<T>>(options)
    const success = list ? replySucceeded(reply) : isEnvelopeSuccess(reply)
    const message = typeof reply?.message === 'string' && reply.message ? reply.message : success ? '' : failText
    return { success, data: (list ? unwrapListData(reply) : reply?.data) as T, message }
  } catch (error) {
    return failureResult<T>(error, failText)
  }
}

const path = (id: string) => `/moments/${encodeURIComponent(id)}`

/** A comment as the service must send it: an object with an id and a text content. */
export function isValidComment(value: unknown): value is MomentComment {
  if (!isRec(value) || value.success === false) return false
  return (value.id !== undefined || value._id !== undefined) && typeof value.content === 'string'
}

const HANDLER_MISSING = /处理器未找到|HANDLER_NOT_FOUND|Handler not found/i

export const momentAPI = {
  getMoments: (params: Rec = {}) => call<FeedPage>({ url: '/moments', method: 'GET', params }, '获取动态列表失败', true),
  getDiscoverHotMoments: (params: Rec = {}) =>
    call<FeedPage>({ url: '/moments/discover/hot', method: 'GET', params }, '获取热门动态失败', true),
  getUserMoments: (userId: string, params: Rec = {}) =>
    call<FeedPage>({ url: `/moments/user/${encodeURIComponent(userId)}`, method: 'GET', params }, '获取用户动态失败', true),
  getMomentDetail: (id: string) => call<Moment>({ url: path(id), method: 'GET' }, '获取动态详情失败'),
  getMomentContext: (id: string, params: { before?: number; after?: number } = {}) =>
    call<FeedPage>({ url: '/moments/context', method: 'GET', params: { momentId: id, ...params } }, '获取动态上下文失败', true),
  createMoment: (body: Rec) => call<Moment>({ url: '/moments', method: 'POST', data: body }, '发布动态失败'),
  async updateMoment(id: string, body: { visibility: string }): Promise<ApiResult<Moment>> {
    const result = await call<Moment>({ url: path(id), method: 'PATCH', data: body }, '')
    if (result.success) return result
    const text = result.message.trim()
    const message = HANDLER_MISSING.test(text) ? t('moments.visibilityUpdateServiceUnavailable') : text || t('moments.operationFailed')
    return { ...result, message }
  },
  deleteMoment: (id: string) => call<null>({ url: path(id), method: 'DELETE' }, '删除动态失败'),
  likeMoment: (id: string) => call<LikeReply>({ url: `${path(id)}/like`, method: 'POST' }, '点赞失败'),
  unlikeMoment: (id: string) => call<LikeReply>({ url: `${path(id)}/like`, method: 'DELETE' }, '取消点赞失败'),
  getMomentLikes: (id: string, params: Rec = {}) => call<Rec>({ url: `${path(id)}/likes`, method: 'GET', params }, '获取点赞列表失败'),
  async commentMoment(
    id: string,
    body: { content: string; replyToCommentId?: string; replyToUserId?: string },
  ): Promise<ApiResult<MomentComment>> {
    const fallback = t('moments.commentFailed')
    let reply: ApiEnvelope<unknown>
    try {
      reply = await silentRequest<ApiEnvelope<unknown>>({ url: `${path(id)}/comments`, method: 'POST', data: body })
    } catch (error) {
      return failureResult<MomentComment>(error, fallback)
    }
    const data = reply?.data
    const replyText = typeof reply?.message === 'string' && reply.message ? reply.message : ''
    const failWith = (): ApiResult<MomentComment> => ({
      success: false,
      message: (isRec(data) && typeof data.message === 'string' && data.message) || replyText || fallback,
    })
    if (isRec(data) && data.success === false) return failWith()
    const ok = isEnvelopeSuccess(reply)
    if (ok && isRec(data) && !isValidComment(data)) return failWith()
    if (ok && isValidComment(data)) return { success: true, data, message: replyText }
    return { success: false, message: replyText || fallback }
  },
  deleteComment: (commentId: string) =>
    call<null>({ url: `/moments/comments/${encodeURIComponent(commentId)}`, method: 'DELETE' }, '删除评论失败'),
  getMomentComments: (id: string, params: { page: number; limit: number }) =>
    call<CommentPage>({ url: `${path(id)}/comments`, method: 'GET', params }, '获取评论列表失败'),

  async favoriteMoment(id: string): Promise<ApiResult> {
    const detail = await momentAPI.getMomentDetail(id)
    if (!detail.success || !isRec(detail.data)) return { success: false, message: detail.message || t('moments.detail.favoriteFailed') }
    return favoriteAPI.addFavorite(momentFavorite(detail.data as Moment, id))
  },
  unfavoriteMoment: (id: string) => favoriteAPI.removeFavoriteByTarget('moment', id),
}

/** The favourite record of a moment. */
export function momentFavorite(m: Moment, id: string): Rec {
  const images = ((Array.isArray(m.images) ? m.images : []) as unknown[])
    .map((i) => (typeof i === 'string' ? i : isRec(i) ? String(i.url ?? '') : ''))
    .filter(Boolean)
  const video = typeof m.video === 'string' ? { url: m.video } : isRec(m.video) ? m.video : {}
  const videoUrl = String(video.url ?? '')
  return {
    type: 'moment',
    subType: videoUrl ? 'video' : images.length ? 'image' : 'text',
    sourceId: id,
    content: {
      text: m.content || '',
      urls: images,
      thumbnail: String(video.thumbnailUrl ?? '') || images[0] || '',
      video: videoUrl,
      location: m.location || '',
    },
    author: { id: m.authorId, name: m.author, avatar: m.avatar },
    navigate: { url: `/moments?focusId=${id}`, routeName: 'Moments', params: {}, query: { focusId: id }, anchorId: id },
  }
}
