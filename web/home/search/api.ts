// The service's search: every operation is silent and answers a result, never throws.
import type { ApiResult } from '@/core/apiResult'
import { callApi } from '@/core/request'

type Rec = Record<string, unknown>

async function call<T = unknown>(options: Parameters<typeof callApi>[0], failText: string, okText = ''): Promise<ApiResult<T>> {
  try {
    return await callApi<T>(options, okText, failText)
  } catch {
    return { success: false, message: failText }
  }
}

async function listCall(options: Parameters<typeof callApi>[0], failText: string, okText = ''): Promise<ApiResult<unknown[]>> {
  const r = await call<unknown>(options, failText, okText)
  if (r.success && !Array.isArray(r.data)) r.data = []
  return r as ApiResult<unknown[]>
}

const trimmed = (k: unknown) => (typeof k === 'string' ? k.trim() : '')

export const searchAPI = {
  globalSearch(keyword: string, userId: string | number | null | undefined): Promise<ApiResult<Rec>> {
    return call({ url: '/search/global', method: 'POST', data: { keyword: trimmed(keyword), userId, page: 1, limit: 20 } }, '搜索失败')
  },
  searchMessages({ keyword, ...options }: { keyword: string; conversationId?: string; page?: number; limit?: number }): Promise<ApiResult<Rec>> {
    return call({ url: '/search/messages', method: 'POST', data: { keyword: trimmed(keyword), ...options } }, '搜索消息失败')
  },
  searchUsers(keyword: string, options: Rec = {}): Promise<ApiResult<Rec>> {
    return call({ url: '/search/users', method: 'POST', data: { keyword, ...options } }, '搜索用户失败')
  },
  searchGroups(keyword: string, options: Rec = {}): Promise<ApiResult<Rec>> {
    return call({ url: '/search/groups', method: 'POST', data: { keyword, ...options } }, '搜索群组失败')
  },
  searchFiles(keyword: string, options: Rec = {}): Promise<ApiResult<Rec>> {
    return call({ url: '/search/files', method: 'POST', data: { keyword, ...options } }, '搜索文件失败')
  },
  searchArticles(keyword: string, options: Rec = {}): Promise<ApiResult<Rec>> {
    return call({ url: '/search/articles', method: 'POST', data: { keyword, ...options } }, '搜索资讯失败')
  },
  getSuggestions(keyword: string, type?: string, limit = 10): Promise<ApiResult<unknown[]>> {
    return listCall({ url: '/search/suggestions', method: 'POST', data: { keyword, type, limit } }, '获取搜索建议失败')
  },
  getHotKeywords(limit = 10): Promise<ApiResult<unknown[]>> {
    return listCall({ url: '/search/hot', method: 'GET', params: { limit } }, '获取热门搜索失败')
  },
  getSearchHistory(userId: string | number | null | undefined, limit = 10): Promise<ApiResult<unknown[]>> {
    return listCall({ url: '/search/history', method: 'GET', params: { userId, limit } }, '获取搜索历史失败')
  },
  clearSearchHistory(userId: string | number | null | undefined): Promise<ApiResult> {
    return call({ url: '/search/history', method: 'DELETE', params: { userId } }, '清除搜索历史失败', '清除搜索历史成功')
  },
}

export type SearchAPI = typeof searchAPI
