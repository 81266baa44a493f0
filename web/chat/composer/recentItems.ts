// The emoji and stickers the user picked lately, newest first, kept in browser storage.

export const RECENT_ITEMS_KEY = 'recent-items'
export const LEGACY_RECENT_EMOJIS_KEY = 'recent-emojis'
export const RECENT_LIMIT = 20

export interface StickerRecord {
  id: string
  name: string
  url: string
}

export type RecentItem = { type: 'emoji'; data: string } | { type: 'sticker'; data: StickerRecord }

function parse(raw: string | null): unknown {
  if (raw == null) return undefined
  try {
    return JSON.parse(raw)
  } catch {
    return null
  }
}

function validItem(v: unknown): v is RecentItem {
  if (!v || typeof v !== 'object') return false
  const item = v as { type?: unknown; data?: unknown }
  if (item.type === 'emoji') return typeof item.data === 'string' && item.data !== ''
  if (item.type === 'sticker') {
    const d = item.data as Partial<StickerRecord> | null
    return !!d && typeof d === 'object' && typeof d.id === 'string' && typeof d.url === 'string'
  }
  return false
}

/** Reads the list; a stored list that does not parse gives way to the older emoji-only key. */
export function readRecentItems(storage: Pick<Storage, 'getItem'>): RecentItem[] {
  const current = parse(storage.getItem(RECENT_ITEMS_KEY))
  if (Array.isArray(current)) return current.filter(validItem).slice(0, RECENT_LIMIT)
  if (current === undefined || current === null) {
    const legacy = parse(storage.getItem(LEGACY_RECENT_EMOJIS_KEY))
    if (Array.isArray(legacy)) {
      return legacy
        .filter((e): e is string => typeof e === 'string' && e !== '')
        .slice(0, RECENT_LIMIT)
        .map((e) => ({ type: 'emoji' as const, data: e }))
    }
  }
  return []
}

const sameItem = (a: RecentItem, b: RecentItem): boolean =>
  a.type === b.type && (a.type === 'emoji' ? a.data === b.data : a.data.id === (b.data as StickerRecord).id)

export function pushRecentItem(list: RecentItem[], item: RecentItem): RecentItem[] {
  return [item, ...list.filter((x) => !sameItem(x, item))].slice(0, RECENT_LIMIT)
}

export function writeRecentItems(storage: Pick<Storage, 'setItem'>, list: RecentItem[]): void {
  try {
    storage.setItem(RECENT_ITEMS_KEY, JSON.stringify(list))
  } catch {
    /* storage is best effort */
  }
}
