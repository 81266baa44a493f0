// The article record and its comments, as the reading pages hold them.
type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const str = (v: unknown): string => (v === undefined || v === null ? '' : String(v))
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : Number(v) || 0)

export const ARTICLE_CATEGORIES = ['tech', 'business', 'life', 'work', 'other', 'general'] as const
export type ArticleCategory = (typeof ARTICLE_CATEGORIES)[number]

export interface ArticleAuthor {
  id: string
  name: string
  nickname?: string
  username?: string
  avatar?: string
}

export interface Article {
  id: string
  _id?: string
  title: string
  content: string
  summary?: string
  cover?: string
  category?: string
  tags?: string[]
  status?: 'published' | 'draft' | string
  author: ArticleAuthor
  likeCount: number
  isLiked: boolean
  favoriteCount: number
  isFavorited: boolean
  commentCount: number
  viewCount: number
  createdAt?: string | number
  updatedAt?: string | number
}

export interface ArticleComment {
  id: string
  _id?: string
  content: string
  author: { id: string; name: string; avatar?: string }
  replyTo?: { id?: string; name?: string }
  createdAt?: string | number
}

/** The record with its author filled; `fallbackName` names a missing author. */
export function normalizeArticle(raw: unknown, fallbackName: string, routeId = ''): Article {
  const r = isRec(raw) ? raw : {}
  const a = isRec(r.author) ? r.author : null
  const author: ArticleAuthor = a
    ? {
        id: str(a.id ?? a._id),
        name: str(a.name) || str(a.nickname) || str(a.username) || fallbackName,
        nickname: str(a.nickname),
        username: str(a.username),
        avatar: str(a.avatar),
      }
    : { id: '', name: fallbackName }
  return {
    ...(r as Partial<Article>),
    id: str(r.id) || str(r._id) || routeId,
    title: str(r.title),
    content: typeof r.content === 'string' ? r.content : '',
    tags: Array.isArray(r.tags) ? r.tags.map(str) : [],
    author,
    likeCount: num(r.likeCount),
    isLiked: r.isLiked === true,
    favoriteCount: num(r.favoriteCount),
    isFavorited: r.isFavorited === true,
    commentCount: num(r.commentCount),
    viewCount: num(r.viewCount),
  }
}

export function normalizeArticleComment(raw: unknown): ArticleComment {
  const r = isRec(raw) ? raw : {}
  const a = isRec(r.author) ? r.author : {}
  const reply = isRec(r.replyTo) ? { id: str(r.replyTo.id), name: str(r.replyTo.name) } : undefined
  return {
    id: str(r.id ?? r._id),
    content: str(r.content),
    author: { id: str(a.id), name: str(a.name) || str(a.nickname) || str(a.username) || '未知用户', avatar: str(a.avatar) },
    ...(reply ? { replyTo: reply } : {}),
    createdAt: r.createdAt as string | number | undefined,
  }
}

/** The list of a reply: `data.articles`, `data.data.articles`, else an array. */
export function articlesOf(data: unknown): unknown[] {
  if (Array.isArray(data)) return data
  if (isRec(data)) {
    if (Array.isArray(data.articles)) return data.articles
    if (isRec(data.data) && Array.isArray(data.data.articles)) return data.data.articles
  }
  return []
}

/** Toggling a like or a favourite: the new flag and count (never below 0). */
export function toggled(on: boolean, count: number): { on: boolean; count: number } {
  return on ? { on: false, count: Math.max(0, count - 1) } : { on: true, count: count + 1 }
}

/** Whether a failed load means the article is gone. */
export function isArticleMissing(reply: { success: boolean; data?: unknown; message?: string; status?: number; code?: unknown }): boolean {
  if (reply.success) return false
  if (reply.data === undefined || reply.data === null) {
    if (reply.status === 404 || Number(reply.code) === 404) return true
    if (/不存在|not found|deleted/i.test(reply.message ?? '')) return true
  }
  return false
}
