// The favourites page's state: the tab, the search, the pages loaded so far, the items found
// missing (kept for the page's life), opening an item and removing one.
import { computed, ref, shallowRef } from 'vue'
import type { Router } from 'vue-router'
import { callApi } from '@/core/request'
import { encodeChatRouteId, conversationAPI } from '@/messaging'
import { showConfirm } from '@/ui/dialog'
import { openLoadingOverlay } from '@/ui'
import type { ApiResult } from '@/core/apiResult'
import type { Translate } from '../forward/builders'
import { favoriteAPI, type FavoriteRecord } from '../forward/favoriteAPI'
import { loadFilePage, normalizeFavorite, openPlan, PAGE_SIZE, type FavoritesTab } from './favoriteRules'

export const SEARCH_DELAY_MS = 500

/** Moments and articles are only checked here: one small reader each. */
const readers = {
  moment: (id: string): Promise<ApiResult> => callApi({ url: `/moments/${encodeURIComponent(id)}`, method: 'GET' }, '', ''),
  article: (id: string): Promise<ApiResult> => callApi({ url: `/articles/${encodeURIComponent(id)}`, method: 'GET' }, '', ''),
  conversation: (id: string): Promise<ApiResult> => conversationAPI.getConversation(id),
}
const NOT_FOUND: Record<keyof typeof readers, string> = {
  moment: 'favorites.momentNotFound',
  article: 'favorites.articleNotFound',
  conversation: 'favorites.conversationNotFound',
}

export interface FavoritesDeps {
  t: Translate
  router: Pick<Router, 'push'>
  toast: { success(text: string): void; error(text: string): void; warning(text: string): void }
  authorName(f: FavoriteRecord): string
  openRecord(f: FavoriteRecord): void
}

export function useFavorites(deps: FavoritesDeps) {
  const { t } = deps
  const tab = ref<FavoritesTab>('all')
  const keyword = ref('')
  const items = shallowRef<FavoriteRecord[]>([])
  const hasMore = ref(false)
  const loading = ref(false)
  const failed = ref(false)
  const invalid = ref<Set<string>>(new Set())
  let nextPage = 1
  let generation = 0
  let searchTimer: ReturnType<typeof setTimeout> | undefined

  const normalized = computed(() => items.value.map((f) => normalizeFavorite(f, t, deps.authorName(f))))

  async function load(fresh: boolean): Promise<void> {
    const mine = fresh ? ++generation : generation
    if (fresh) nextPage = 1
    else if (loading.value) return
    loading.value = true
    failed.value = false
    const kw = keyword.value.trim()
    try {
      let list: FavoriteRecord[]
      let more: boolean
      if (tab.value === 'file') {
        const r = await loadFilePage((page) => favoriteAPI.getFavorites({ page, limit: PAGE_SIZE, type: 'chat', keyword: kw || undefined }), nextPage)
        if (mine !== generation) return
        if (!r.ok) throw new Error('load failed')
        list = r.list
        more = r.hasMore
        nextPage = r.nextPage
      } else {
        const r = await favoriteAPI.getFavorites({ page: nextPage, limit: PAGE_SIZE, type: tab.value === 'all' ? undefined : tab.value, keyword: kw || undefined })
        if (mine !== generation) return
        if (!r.success || !r.data) throw new Error(r.message)
        list = r.data.list
        more = r.data.hasMore
        nextPage++
      }
      items.value = fresh ? list : [...items.value, ...list]
      hasMore.value = more
    } catch {
      if (mine !== generation) return
      failed.value = true
      if (fresh) items.value = []
      deps.toast.error(t('favorites.loadFailed'))
    } finally {
      if (mine === generation) loading.value = false
    }
  }

  function setTab(next: FavoritesTab): void {
    if (tab.value === next) return
    tab.value = next
    void load(true)
  }

  /** Typing reloads once it pauses; Enter and clearing reload at once. */
  function onSearchInput(value: string): void {
    keyword.value = value
    clearTimeout(searchTimer)
    if (!value.trim()) return void load(true)
    searchTimer = setTimeout(() => void load(true), SEARCH_DELAY_MS)
  }

  function searchNow(): void {
    clearTimeout(searchTimer)
    void load(true)
  }

  function markMissing(id: string): void {
    invalid.value = new Set([...invalid.value, id])
  }

  async function open(f: FavoriteRecord): Promise<void> {
    const plan = openPlan(f)
    if (plan.kind === 'record') return deps.openRecord(f)
    if (plan.kind === 'redPacket') return void deps.router.push({ name: 'RedPacketDetail', params: { id: plan.redPacketId } })
    if (plan.kind === 'refuse') {
      if (plan.markMissing) markMissing(f.id)
      return void deps.toast.warning(t(plan.text))
    }
    const overlay = openLoadingOverlay({ text: t('favorites.navigating'), background: 'rgba(0,0,0,0.1)' })
    try {
      if (plan.verify) {
        const r = await readers[plan.verify.type](plan.verify.id).catch(() => ({ success: false, message: '' }) as ApiResult)
        if (!r.success) {
          markMissing(f.id)
          return void deps.toast.error(r.message || t(NOT_FOUND[plan.verify.type]))
        }
      }
      const route = plan.route
      const params = route.name === 'Chat' ? { ...route.params, id: encodeChatRouteId(String(route.params.id)) } : route.params
      await deps.router.push({ name: route.name, params: params as Record<string, string>, query: route.query as Record<string, string> })
    } catch {
      deps.toast.error(t('favorites.navigateFailed'))
    } finally {
      overlay.close()
    }
  }

  async function remove(f: FavoriteRecord): Promise<void> {
    const ok = await showConfirm({ message: t('favorites.confirmDelete'), title: t('favorites.confirmTitle'), confirmButtonText: t('favorites.delete'), cancelButtonText: t('favorites.cancel'), type: 'warning' })
    if (!ok) return
    const r = await favoriteAPI.removeFavorite(f.id)
    if (!r.success) return void deps.toast.error(r.message || t('favorites.deleteFailed'))
    items.value = items.value.filter((x) => x.id !== f.id)
    deps.toast.success(t('favorites.deleted'))
  }

  function dispose(): void {
    clearTimeout(searchTimer)
    generation++
  }

  return { dispose, tab, keyword, items: normalized, hasMore, loading, failed, invalid, load, setTab, onSearchInput, searchNow, open, remove, markMissing }
}
