// A list of articles in pages of 20, loaded when the list nears its end; one load at a time.
import { ref, shallowRef } from 'vue'
import type { ApiResult } from '@/core/apiResult'
import type { ArticlePage } from './contentApi'
import { articlesOf, normalizeArticle, toggled, type Article } from './article'

export const ARTICLE_PAGE = 20

export function useArticleList(fetchPage: (page: number) => Promise<ApiResult<ArticlePage>>, fallbackName: () => string, onFailure?: (message: string) => void) {
  const items = shallowRef<Article[]>([])
  const loading = ref(false)
  const loaded = ref(false)
  const hasMore = ref(true)
  let page = 0
  let generation = 0

  async function load(reset = false): Promise<void> {
    if (reset) {
      generation++
      page = 0
      hasMore.value = true
      items.value = []
      loaded.value = false
      loading.value = false
    }
    if (loading.value || !hasMore.value) return
    const mine = generation
    loading.value = true
    try {
      const reply = await fetchPage(page + 1)
      if (mine !== generation) return
      if (!reply.success) {
        hasMore.value = false
        onFailure?.(reply.message)
        return
      }
      const list = articlesOf(reply.data).map((a) => normalizeArticle(a, fallbackName()))
      page++
      const seen = new Set(items.value.map((a) => a.id))
      items.value = [...items.value, ...list.filter((a) => !seen.has(a.id))]
      hasMore.value = (reply.data as ArticlePage | undefined)?.hasMore !== false && list.length >= ARTICLE_PAGE
    } finally {
      if (mine === generation) {
        loading.value = false
        loaded.value = true
      }
    }
  }

  let scrollTimer: ReturnType<typeof setTimeout> | undefined
  function onScroll(e: Event): void {
    const el = e.target as HTMLElement
    clearTimeout(scrollTimer)
    scrollTimer = setTimeout(() => {
      if (el.scrollHeight - el.scrollTop - el.clientHeight < 200) void load()
    }, 200)
  }
  const dispose = () => clearTimeout(scrollTimer)

  function replace(id: string, change: Partial<Article>): void {
    items.value = items.value.map((a) => (a.id === id ? { ...a, ...change } : a))
  }

  return { items, loading, loaded, hasMore, load, onScroll, dispose, replace }
}

/** Toggles a like or favourite through the API and gives the changed fields, or a failure text. */
export async function toggleArticleMark(
  a: Article,
  kind: 'like' | 'favorite',
  api: { on(id: string): Promise<ApiResult>; off(id: string): Promise<ApiResult> },
): Promise<{ change: Partial<Article> } | { error: string }> {
  const on = kind === 'like' ? a.isLiked : a.isFavorited
  const count = kind === 'like' ? a.likeCount : a.favoriteCount
  const reply = on ? await api.off(a.id) : await api.on(a.id)
  if (!reply.success) return { error: reply.message }
  const next = toggled(on, count)
  return { change: kind === 'like' ? { isLiked: next.on, likeCount: next.count } : { isFavorited: next.on, favoriteCount: next.count } }
}
