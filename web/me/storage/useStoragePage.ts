// The storage page's state: usage, per-conversation statistics with names, the estimate, and the
// reload that keeps the reader's scroll position.
import { computed, nextTick, ref, type Ref } from 'vue'
import { conversationAPI, offlineCache, useMessageStore } from '@/messaging'
import { getStorageUsage, storageEstimate, type StorageUsage } from './storageRules'

export interface ConvRow {
  conversationId: string
  count: number
  bytes: number
  name: string
  conversationType: 'group' | 'user'
}

type NameMap = Map<string, { name: string; type: 'group' | 'private' }>

/** Up to 5 pages of 200 conversations, for names the message store does not hold. */
async function buildNameMap(): Promise<NameMap> {
  const map: NameMap = new Map()
  for (let page = 1; page <= 5; page++) {
    const r = await conversationAPI.getConversations({ page, limit: 200, skipBrowsingHistory: true })
    if (!r.success) break
    const list = (r.data?.conversations ?? r.data?.list ?? []) as Record<string, unknown>[]
    if (!list.length) break
    for (const c of list) {
      const id = String(c.conversationId ?? c.id ?? '')
      const name = typeof c.name === 'string' ? c.name.trim() : ''
      if (id && name) map.set(id, { name, type: c.type === 'group' ? 'group' : 'private' })
    }
    const pages = Number((r.data?.pagination as Record<string, unknown> | undefined)?.pages)
    if ((Number.isFinite(pages) && page >= pages) || list.length < 200) break
  }
  return map
}

/** The element that scrolls the page: the first ancestor that scrolls, else the document. */
function scrollerOf(el: HTMLElement | null): Element | null {
  for (let n: HTMLElement | null = el; n; n = n.parentElement) {
    const y = getComputedStyle(n).overflowY
    if ((y === 'auto' || y === 'scroll') && n.scrollHeight > n.clientHeight) return n
  }
  return document.scrollingElement
}

export function useStoragePage(scroller: Ref<HTMLElement | null>, unknownName: () => string) {
  const messageStore = useMessageStore()
  const usage = ref<StorageUsage | null>(null)
  const rows = ref<ConvRow[]>([])
  const estimate = ref<{ usage: number; quota: number } | null>(null)
  const loading = ref(false)
  let names: NameMap | null = null

  async function load(): Promise<void> {
    const box = scrollerOf(scroller.value)
    const top = box?.scrollTop ?? 0
    loading.value = true
    try {
      usage.value = await getStorageUsage(offlineCache)
      const stats = await offlineCache.getConversationStats()
      if (!names) names = await buildNameMap().catch(() => new Map())
      const held = new Map(messageStore.conversations.map((c) => [c.id, c]))
      rows.value = stats.map((s) => {
        const mapped = names?.get(s.conversationId)
        const name = held.get(s.conversationId)?.name || mapped?.name || unknownName()
        return { ...s, name, conversationType: mapped?.type === 'group' ? 'group' : 'user' }
      })
      const e = await storageEstimate()
      estimate.value = e ? { usage: e.usage || usage.value.estimatedTotalBytes || 0, quota: e.quota } : null
    } finally {
      loading.value = false
      await nextTick()
      if (box) box.scrollTop = top
    }
  }

  const size = computed(() => (usage.value ? (usage.value.estimatedTotalBytes ?? usage.value.totalBytes) : 0))
  return { usage, rows, estimate, loading, load, size }
}
