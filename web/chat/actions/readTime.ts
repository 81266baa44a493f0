// When a reader read a message, as the read list shows it.
import { formatTime } from '@/core/formatTime'
import { timeOf } from '@/models/message'

type T = (key: string, params?: Record<string, unknown>) => string

const MINUTE = 60_000
const HOUR = 3_600_000
const DAY = 86_400_000
const WEEK = 604_800_000

export function readTimeText(readAt: unknown, now: number, t: T): string {
  const at = timeOf(readAt)
  if (!at) return ''
  const ago = Math.max(0, now - at)
  if (ago < MINUTE) return t('chat.time.justNow')
  if (ago < HOUR) return t('chat.time.minutesAgo', { n: Math.floor(ago / MINUTE) })
  if (ago < DAY) return t('chat.time.hoursAgo', { n: Math.floor(ago / HOUR) })
  if (ago < WEEK) return t('chat.time.daysAgo', { n: Math.floor(ago / DAY) })
  return formatTime(at, { style: 'datetime' })
}
