// The service's browsing history: its calls, and its records turned into the page's items.
import type { ApiResult } from '@/core/apiResult'
import { callApi } from '@/core/request'
import { getAvatarUrl } from '@/ui/avatarIdentity'
import type { HistoryType } from './historyStore'

type Rec = Record<string, unknown>

export interface HistoryItem {
  id: string
  type: HistoryType
  name: string
  avatar: string
  preview: string
  visitTime: number
  conversationId?: string
  data: { id?: string; url?: string }
  fromApi: boolean
  recordType: string
}

const TYPE_MAP: Record<string, HistoryType> = {
  chat: 'conversation',
  group: 'conversation',
  profile: 'user',
  contact: 'user',
  moment: 'moment',
  file: 'file',
  document: 'file',
  image: 'file',
  enterprise: 'enterprise',
  article: 'other',
  other: 'other',
}

/** The service types one tab clears, one request each. */
export const CLEAR_TYPES: Record<string, string[]> = { conversation: ['chat', 'group'], file: ['file', 'document', 'image'], moment: ['moment'] }

export const historyAPI = {
  page: (page: number) => callApi<{ records?: Rec[]; hasMore?: boolean }>({ url: '/history', method: 'GET', params: { page, limit: 20 } }, '', ''),
  remove: (id: string): Promise<ApiResult> => callApi({ url: `/history/${encodeURIComponent(id)}`, method: 'DELETE' }, '', ''),
  clear: (type?: string): Promise<ApiResult> => callApi({ url: '/history/clear', method: 'DELETE', params: type ? { type } : {} }, '', ''),
}

const s = (v: unknown) => (typeof v === 'string' ? v : v == null ? '' : String(v))
const ARTICLE_ONE = /^\/api\/v1\/articles\/([^/?#]+)/

export function toHistoryItem(r: Rec, t: (k: string) => string): HistoryItem {
  const raw = s(r.type)
  let type = TYPE_MAP[raw] ?? 'other'
  let recordType = raw
  const targetId = s(r.targetId)
  const path = s(r.path)
  let name = s(r.title)
  let preview = s(r.description)
  if (raw === 'article' || targetId === 'articles_list' || path === '/api/v1/articles' || ARTICLE_ONE.test(path)) {
    recordType = 'article'
    const list = targetId === 'articles_list' || path === '/api/v1/articles'
    preview = t(list ? 'history.article.browse' : 'history.article.view')
    if (list) name = t('history.article.title')
  } else if (targetId === 'files_list' || path === '/api/v1/files') {
    type = 'file'
    if (raw === 'other') recordType = 'document'
  }
  const time = typeof r.time === 'number' ? r.time : Date.parse(s(r.time)) || 0
  const withTarget = ['moment', 'user', 'enterprise', 'file'].includes(type) || recordType === 'article'
  return {
    id: s(r.id),
    type,
    name,
    avatar: r.thumbnail ? getAvatarUrl({ avatar: s(r.thumbnail) }) : '',
    preview,
    visitTime: time,
    conversationId: type === 'conversation' ? targetId : undefined,
    data: { ...(withTarget ? { id: targetId } : {}), ...(type === 'file' || recordType === 'article' ? { url: path } : {}) },
    fromApi: true,
    recordType,
  }
}

/** Merges a page into what is shown, by id; false when it added nothing. */
export function mergeById(shown: HistoryItem[], page: HistoryItem[]): { items: HistoryItem[]; added: boolean } {
  const known = new Set(shown.map((i) => i.id))
  const fresh = page.filter((i) => !known.has(i.id))
  return { items: [...shown, ...fresh], added: fresh.length > 0 }
}

/** Only http(s) and blob: addresses open in a new window; paths need exactly one leading "/". */
export function safeTarget(url: string): { kind: 'window' | 'route' | 'none'; value: string } {
  const u = url.trim()
  if (/^(https?:|blob:)/i.test(u)) return { kind: 'window', value: u }
  if (/^\/[^/\\]/.test(u) || u === '/') return { kind: 'route', value: u }
  return { kind: 'none', value: '' }
}
