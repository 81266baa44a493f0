// A moment's time: "just now", minutes, else the message style of the time formatter.
import { formatTime } from '@/core/formatTime'
import type { Translate } from './moment'

export function momentTimeText(value: unknown, t: Translate, now = Date.now()): string {
  if (value === undefined || value === null || value === '') return t('moments.time.unknown')
  const at = typeof value === 'number' ? value : Date.parse(String(value))
  if (!Number.isFinite(at)) return t('moments.time.unknown')
  const diff = now - at
  if (diff < 60_000) return t('moments.time.justNow')
  if (diff < 3_600_000) return t('moments.time.minutesAgo', { n: Math.floor(diff / 60_000) })
  return formatTime(at, { style: 'message' })
}
