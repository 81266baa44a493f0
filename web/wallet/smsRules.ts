// Number-rental display rules: status labels and colours, expiry texts, local filters.
import { toDate } from '@/core/formatTime'

type Rec = Record<string, unknown>
const HOUR = 3_600_000

export const SMS_STATUS_KEYS: Record<string, string> = {
  active: 'sms.statusActive',
  expired: 'sms.statusExpired',
  released: 'sms.statusReleased',
  completed: 'sms.statusCompleted',
}

export function smsStatusColor(status: unknown): string {
  if (status === 'active') return '#22c55e'
  if (status === 'expired') return '#ef4444'
  if (status === 'released') return '#3b82f6'
  return '#888'
}

/** Past: hours ago (at least 1) within a day, else the date; future: minutes under an hour, else whole hours. */
export function expiryText(expiresAt: unknown, now: number, td: (key: string, params?: Rec) => string, date: (d: Date) => string): string {
  const d = toDate(expiresAt)
  if (!d) return ''
  const left = d.getTime() - now
  if (left <= 0) {
    const ago = -left
    return ago < 24 * HOUR ? td('sms.expiredAgo', { hours: Math.max(1, Math.floor(ago / HOUR)) }) : date(d)
  }
  if (left < HOUR) return td('sms.expireInMinutes', { minutes: Math.ceil(left / 60_000) })
  return td('sms.expireInHours', { hours: Math.floor(left / HOUR) })
}

export interface SmsFilter {
  status: string
  provider: string
  country: string
}

export function filterNumbers(list: Rec[], f: SmsFilter): Rec[] {
  return list.filter(
    (n) =>
      (f.status === 'all' || n.status === f.status) &&
      (f.provider === 'all' || String(n.provider ?? '').toLowerCase() === f.provider) &&
      (f.country === 'all' || n.countryCode === f.country),
  )
}

export const SMS_PROVIDERS = ['telnyx', 'twilio', 'sinch']
export const SMS_COUNTRIES = ['US', 'GB', 'CA', 'HK', 'JP']
