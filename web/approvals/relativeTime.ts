// Relative times of the approval pages: the hub, lists and dashboard go as far as days; the
// notices stop at hours. Past that, the shared short style.
import { formatTime, toDate } from '@/core/formatTime'
import type { Texts } from './records'

const MINUTE = 60_000
const HOUR = 60 * MINUTE
const DAY = 24 * HOUR

export function relativeTime(value: unknown, { t }: Pick<Texts, 't'>, options: { days?: boolean; now?: number } = {}): string {
  const date = value === undefined || value === null || value === '' ? null : toDate(value)
  if (!date) return t('approvals.unknownTime')
  const diff = (options.now ?? Date.now()) - date.getTime()
  const days = options.days ?? true
  if (diff < MINUTE) return t('approvals.time.justNow')
  if (diff < HOUR) return t('approvals.time.minutesAgo', { n: Math.floor(diff / MINUTE) })
  if (diff < DAY) return t('approvals.time.hoursAgo', { n: Math.floor(diff / HOUR) })
  if (days) {
    const n = Math.floor(diff / DAY)
    if (n === 1) return t('approvals.time.yesterday')
    if (n < 7) return t('approvals.time.daysAgo', { n })
  }
  return formatTime(date, { style: 'short' })
}
