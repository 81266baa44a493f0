// The article and discover routes. Replies are read from `data.data`, else `data`.
import type { ApiEnvelope, ApiResult } from '@/core/apiResult'
import { failureResult, isEnvelopeSuccess } from '@/core/apiResult'
import { silentRequest, type RequestOptions } from '@/core/request'
import type { Article, ArticleComment } from './article'

type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)

export interface ArticlePage {
  articles?: Article[]
  hasMore?: boolean
  total?: number
}
export interface ArticleCommentPage {
  comments?: ArticleComment[]
  hasMore?: boolean
  total?: number
}

async function call<T>(options: RequestOptions, failText: string): Promise<ApiResult<T>> {
  try {
    const reply = await silentRequest<ApiEnvelope<unknown>>(options)
    const success = isEnvelopeSuccess(reply)
    const outer = reply?.data
    const data = isRec(outer) && 'data' in outer ? outer.data : outer
    const message = typeof reply?.message === 'string' && reply.message ? reply.message : success ? '' : failText
    return { success, data: data as T, message }
  } catch (error) {
    return failureResult<T>(error, failText)
  }
}

const path = (id: string) => `/articles/${encodeURIComponent(id)}`

export const contentAPI = {
  getArticles: (params: Rec = {}) => call<ArticlePage>({ url: '/articles', method: 'GET', params }, '获取文章列表失败'),
  getUserArticles(params: Rec = {}): Promise<ApiResult<ArticlePage>> {
    const drafts = params.status === 'draft' && !params.userId
    return call<ArticlePage>({ url: drafts ? '/articles/my' : '/articles', method: 'GET', params: { ...params, type: 'user' } }, '获取文章列表失败')
  },
  getArticleDetail: (id: string) => call<Article>({ url: path(id), method: 'GET' }, '获取文章详情失败'),
  createArticle: (body: Rec) => call<Article>({ url: '/articles', method: 'POST', data: body }, '发布文章失败'),
  updateArticle: (id: string, body: Rec) => call<Article>({ url: path(id), method: 'PUT', data: body }, '更新文章失败'),
  deleteArticle: (id: string) => call<null>({ url: path(id), method: 'DELETE' }, '删除文章失败'),
  likeArticle: (id: string) => call<Rec>({ url: `${path(id)}/like`, method: 'POST' }, '点赞失败'),
  unlikeArticle: (id: string) => call<Rec>({ url: `${path(id)}/like`, method: 'DELETE' }, '取消点赞失败'),
  favoriteArticle: (id: string) => call<Rec>({ url: `${path(id)}/favorite`, method: 'POST' }, '收藏失败'),
  unfavoriteArticle: (id: string) => call<Rec>({ url: `${path(id)}/favorite`, method: 'DELETE' }, '取消收藏失败'),
  getArticleComments: (id: string, params: { page: number; limit: number }) =>
    call<ArticleCommentPage>({ url: `${path(id)}/comments`, method: 'GET', params }, '获取评论失败'),
  commentArticle: (id: string, body: { content: string; replyToId?: string }) =>
    call<ArticleComment>({ url: `${path(id)}/comments`, method: 'POST', data: body }, '评论失败'),
  deleteArticleComment: (id: string, commentId: string) =>
    call<null>({ url: `${path(id)}/comments/${encodeURIComponent(commentId)}`, method: 'DELETE' }, '删除评论失败'),
  getBanners: (params: Rec = {}) => silentRequest<unknown>({ url: '/discover/banners', method: 'GET', params }),
  getEntries: (params: Rec = {}) => silentRequest<unknown>({ url: '/discover/entries', method: 'GET', params }),
}
