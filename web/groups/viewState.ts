// The group list's mode and search text kept for this browser tab, and the list's relative times.
import { formatShortTime } from '@/core/format'

export type ViewMode = 'my' | 'discover'
const KEY = 'groups_view_state'

export function readViewState(query: Record<string, unknown>): { mode: ViewMode; keyword: string } {
  let saved: { mode?: unknown; keyword?: unknown } = {}
  try {
    saved = JSON.parse(sessionStorage.getItem(KEY) ?? '{}') ?? {}
  } catch {
    saved = {}
  }
  const rawMode = typeof query.mode === 'string' ? query.mode : saved.mode
  const rawKeyword = typeof query.keyword === 'string' ? query.keyword : saved.keyword
  return { mode: rawMode === 'discover' ? 'discover' : 'my', keyword: typeof rawKeyword === 'string' ? rawKeyword : '' }
}

export function writeViewState(state: { mode: ViewMode; keyword: string }): void {
  try {
    sessionStorage.setItem(KEY, JSON.stringify(state))
  } catch {
    // Storage full or refused: the state is only a convenience.
  }
}

type Translate = (key: string, params?: Record<string, unknown>) => string

export function relativeTime(value: unknown, t: Translate, now = Date.now()): string {
  if (value === undefined || value === null || value === '') return ''
  const ms = typeof value === 'number' ? (value < 1e12 ? value * 1000 : value) : Date.parse(String(value))
  if (!Number.isFinite(ms)) return ''
  const diff = Math.max(0, now - ms)
  if (diff < 60_000) return t('groups.justNow')
  if (diff < 3_600_000) return t('groups.minutesAgo', { n: Math.floor(diff / 60_000) })
  if (diff < 86_400_000) return t('groups.hoursAgo', { n: Math.floor(diff / 3_600_000) })
  if (diff < 7 * 86_400_000) return t('groups.daysAgo', { n: Math.floor(diff / 86_400_000) })
  return formatShortTime(ms)
}
