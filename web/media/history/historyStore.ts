// Store `history`: what the signed-in user opened recently on this device, newest first, at most
// 100 entries of the last 30 days, kept per user under browse_history_<userId>. Nothing is saved
// without a signed-in user, and that user's entries are loaded before one is added.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { currentUser } from '@/core/currentUser'

export const HISTORY_MAX = 100
export const HISTORY_MAX_AGE_MS = 2_592_000_000
export const historyKeyOf = (userId: string) => `browse_history_${userId}`

export type HistoryType = 'conversation' | 'user' | 'moment' | 'file' | 'enterprise' | 'other'

export interface HistoryEntry {
  id: string
  type: HistoryType
  conversationId?: string
  data?: { id?: string; url?: string; [k: string]: unknown }
  name: string
  avatar?: string
  preview?: string
  visitTime: number
}

export type NewHistoryEntry = Omit<HistoryEntry, 'id' | 'visitTime'>

const sameThing = (a: NewHistoryEntry, b: HistoryEntry): boolean =>
  a.type === b.type && (a.type === 'conversation' ? !!a.conversationId && a.conversationId === b.conversationId : !!a.data?.id && a.data?.id === b.data?.id)

/** Device local midnight of today, and the group an entry falls in. */
export function historyGroupOf(visitTime: number, now = new Date()): 'today' | 'yesterday' | 'thisWeek' | 'earlier' {
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime()
  const day = 24 * 3600 * 1000
  if (visitTime >= midnight) return 'today'
  if (visitTime >= midnight - day) return 'yesterday'
  if (visitTime >= midnight - 7 * day) return 'thisWeek'
  return 'earlier'
}

export const useHistoryStore = defineStore('history', () => {
  const records = ref<HistoryEntry[]>([])
  const loadedFor = ref('')

  function read(userId: string): HistoryEntry[] {
    try {
      const list = JSON.parse(localStorage.getItem(historyKeyOf(userId)) ?? '[]')
      if (!Array.isArray(list)) return []
      const since = Date.now() - HISTORY_MAX_AGE_MS
      return (list as HistoryEntry[]).filter((e) => e && typeof e.visitTime === 'number' && e.visitTime > since)
    } catch {
      return []
    }
  }

  function save(): void {
    if (!loadedFor.value) return
    try {
      localStorage.setItem(historyKeyOf(loadedFor.value), JSON.stringify(records.value))
    } catch {
      /* best effort */
    }
  }

  function loadForUser(userId: string): void {
    loadedFor.value = userId
    records.value = userId ? read(userId) : []
  }

  function addRecord(entry: NewHistoryEntry): void {
    const userId = String(currentUser()?.id ?? '')
    if (!userId) return
    if (loadedFor.value !== userId) loadForUser(userId)
    const now = Date.now()
    const fresh: HistoryEntry = { ...entry, id: `${entry.type}_${now}_${Math.random().toString(36).slice(2, 11)}`, visitTime: now }
    records.value = [fresh, ...records.value.filter((e) => !sameThing(entry, e))].slice(0, HISTORY_MAX)
    save()
  }

  const getRecordsByType = (type: HistoryType | 'all') => (type === 'all' ? records.value : records.value.filter((e) => e.type === type))

  function deleteRecord(id: string): void {
    records.value = records.value.filter((e) => e.id !== id)
    save()
  }

  function clearRecords(type?: HistoryType): void {
    records.value = type ? records.value.filter((e) => e.type !== type) : []
    save()
  }

  function reset(): void {
    records.value = []
    loadedFor.value = ''
  }

  const groupedRecords = computed(() => {
    const out: Record<'today' | 'yesterday' | 'thisWeek' | 'earlier', HistoryEntry[]> = { today: [], yesterday: [], thisWeek: [], earlier: [] }
    for (const e of records.value) out[historyGroupOf(e.visitTime)].push(e)
    return out
  })

  return { records, groupedRecords, addRecord, getRecordsByType, deleteRecord, clearRecords, loadForUser, reset }
})
