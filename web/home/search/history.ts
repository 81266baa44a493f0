// The search history kept on this device, per user: at most 20 distinct keywords, newest first.
export const HISTORY_LIMIT = 20

export function historyKey(userId: string | number | null | undefined): string {
  const id = userId === null || userId === undefined || userId === '' ? 'anon' : String(userId)
  return `velnor_search_history_${id}`
}

export function readHistory(userId: string | number | null | undefined, storage: Storage = localStorage): string[] {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(historyKey(userId)) || '[]')
    if (!Array.isArray(parsed)) return []
    return parsed.filter((k): k is string => typeof k === 'string' && k.trim() !== '').slice(0, HISTORY_LIMIT)
  } catch {
    return []
  }
}

export function addToHistory(userId: string | number | null | undefined, keyword: string, storage: Storage = localStorage): string[] {
  const k = keyword.trim()
  const next = k ? [k, ...readHistory(userId, storage).filter((x) => x !== k)].slice(0, HISTORY_LIMIT) : readHistory(userId, storage)
  try {
    storage.setItem(historyKey(userId), JSON.stringify(next))
  } catch (e) {
    console.warn('[search] history not saved:', e instanceof Error ? e.message : String(e))
  }
  return next
}

export function clearHistory(userId: string | number | null | undefined, storage: Storage = localStorage): void {
  try {
    storage.removeItem(historyKey(userId))
  } catch (e) {
    console.warn('[search] history not cleared:', e instanceof Error ? e.message : String(e))
  }
}
