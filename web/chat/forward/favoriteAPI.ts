// The favourites routes: keep a record, list the user's own, remove one by id or by its target.
import type { ApiResult } from '@/core/apiResult'
import { callApi } from '@/core/request'

type Rec = Record<string, unknown>

export interface FavoriteRecord {
  id: string
  type: 'chat' | 'article' | 'moment' | string
  subType?: string
  sourceId?: string
  content: Rec
  author?: { id?: string; name?: string; nickname?: string; username?: string; avatar?: string }
  navigate?: { url?: string; routeName?: string; params?: Rec; query?: Rec; anchorId?: string }
  conversationId?: string
  targetType?: string
  targetId?: string
  createdAt?: number | string
}

export interface FavoritesQuery {
  page: number
  limit: number
  type?: string
  keyword?: string
}

export interface FavoritesPage {
  list: FavoriteRecord[]
  hasMore: boolean
}

export const favoriteAPI = {
  addFavorite(record: Rec): Promise<ApiResult<FavoriteRecord>> {
    return callApi<FavoriteRecord>({ url: '/favorites', method: 'POST', data: record }, '', '收藏失败')
  },
  removeFavorite(id: string): Promise<ApiResult> {
    return callApi({ url: `/favorites/${encodeURIComponent(id)}`, method: 'DELETE' }, '', '取消收藏失败')
  },
  removeFavoriteByTarget(targetType: string, targetId: string): Promise<ApiResult> {
    return callApi({ url: '/favorites', method: 'DELETE', params: { targetType, targetId } }, '', '取消收藏失败')
  },
  async getFavorites(params: FavoritesQuery): Promise<ApiResult<FavoritesPage>> {
    const query: Rec = { page: params.page, limit: params.limit }
    if (params.type) query.type = params.type
    if (params.keyword) query.keyword = params.keyword
    const reply = await callApi<Partial<FavoritesPage>>({ url: '/favorites', method: 'GET', params: query }, '', '获取收藏列表失败')
    const data = reply.data
    return { ...reply, data: { list: Array.isArray(data?.list) ? data.list : [], hasMore: data?.hasMore === true } }
  },
}
