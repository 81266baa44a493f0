// Passing an article on: its address, the share message sent into conversations, the link card
// a moment carries, and the toast after sending to several conversations.
import { brandConfig } from '@/core/brand'
import type { Article } from './article'
import type { Translate } from './moment'

type Rec = Record<string, unknown>
const str = (v: unknown): string => (v === undefined || v === null ? '' : String(v))

/** Where shared links point: the brand's app address when set, else this page's origin. */
export function shareOrigin(appUrl = brandConfig.website?.appUrl ?? '', origin = typeof window === 'undefined' ? '' : window.location.origin): string {
  return (appUrl.trim() || origin).replace(/\/+$/, '')
}

export const articleShareUrl = (id: string, origin = shareOrigin()) => `${origin}/article/${encodeURIComponent(id)}`

export interface SharingUser {
  id: string
  username?: string
  nickname?: string
}

/** The message an article goes into a conversation as. */
export function articleShareMessage(article: Article, me: SharingUser, t: Translate, origin = shareOrigin()): { messageType: 'share'; content: string; metadata: Rec } {
  const a = (article.author ?? {}) as unknown as Rec
  const content = (article.summary || article.title || '').trim() || t('common.share.shareArticleContent')
  return {
    messageType: 'share',
    content,
    metadata: {
      shareType: 'article',
      articleId: article.id,
      title: article.title || '',
      excerpt: article.summary || '',
      url: articleShareUrl(article.id, origin),
      author: str(a.name) || str(a.username) || me.nickname || me.username || t('common.fallback.user'),
      authorId: str(a.id) || str(a.userId) || me.id,
      avatar: str(a.avatar),
      thumbnail: article.cover || null,
      sharedAt: new Date().toISOString(),
    },
  }
}

/** The link card of a moment that shares an article. */
export function articleSharedLink(article: Partial<Article> & { id: string }, t: Translate, origin = shareOrigin()): Rec {
  const link: Rec = {
    url: articleShareUrl(article.id, origin),
    title: (article.title || t('moments.publishArticle.articleDefault')).trim(),
  }
  const excerpt = [...(article.summary ?? '').trim()].slice(0, 120).join('')
  if (excerpt) link.excerpt = excerpt
  if (article.cover) link.thumbnailUrl = article.cover
  return link
}

/** The toast after sending to several conversations. */
export function shareOutcome(success: number, fail: number): { type: 'success' | 'warning' | 'error'; key: string; params?: Rec } {
  if (success && !fail) return { type: 'success', key: 'common.share.sharedToCount', params: { count: success } }
  if (success) return { type: 'warning', key: 'common.share.sharedPartial', params: { success, fail } }
  return { type: 'error', key: 'common.share.shareFailed' }
}

/** Sends to each conversation in turn; counts what went. */
export async function sendToEach(ids: string[], send: (id: string) => Promise<unknown>): Promise<{ success: number; fail: number }> {
  let success = 0
  let fail = 0
  for (const id of ids) {
    try {
      await send(id)
      success++
    } catch {
      fail++
    }
  }
  return { success, fail }
}

export const cutText = (s: string, n: number): string => {
  const chars = [...s]
  return chars.length > n ? `${chars.slice(0, n).join('')}...` : s
}
