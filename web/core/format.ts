import { getLocale, normalizeLocale, rawMessage } from './i18n'

type TimeInput = Date | number | string | null | undefined

// The user's time zone comes from the settings store once it exists; until then the system's.
let timeZoneSource: () => string | undefined = () => undefined
export function setTimeZoneSource(fn: () => string | undefined): void {
  timeZoneSource = fn
}

function toDate(value: TimeInput): Date | null {
  if (value === null || value === undefined || value === '') return null
  const d = value instanceof Date ? new Date(value.getTime()) : new Date(value)
  return Number.isFinite(d.getTime()) ? d : null
}

function zoneOf(timeZone?: string): string | undefined {
  const tz = timeZone || timeZoneSource()
  if (!tz) return undefined
  try {
    new Intl.DateTimeFormat('en-US', { timeZone: tz })
    return tz
  } catch {
    return undefined
  }
}

function dayKey(d: Date, timeZone: string | undefined): string {
  const p = new Intl.DateTimeFormat('en-CA', { timeZone, year: 'numeric', month: '2-digit', day: '2-digit' }).formatToParts(d)
  const get = (k: string) => p.find((x) => x.type === k)?.value ?? ''
  return `${get('year')}-${get('month')}-${get('day')}`
}

export interface FormatTimeOptions {
  timeZone?: string
  locale?: string
  now?: Date
}

/** Conversation-list time: today hh:mm, yesterday, weekday within a week, month-day this year, else the date. */
export function formatShortTime(value: TimeInput, opts: FormatTimeOptions = {}): string {
  const d = toDate(value)
  if (!d) return ''
  const timeZone = zoneOf(opts.timeZone)
  const locale = opts.locale || getLocale()
  const now = opts.now ?? new Date()
  const todayKey = dayKey(now, timeZone)
  const key = dayKey(d, timeZone)
  if (key === todayKey) {
    return new Intl.DateTimeFormat(locale, { timeZone, hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }).format(d)
  }
  if (key === dayKey(new Date(now.getTime() - 86_400_000), timeZone)) return String(rawMessage('common.format.yesterday', normalizeLocale(locale)) ?? '')
  const days = Math.floor((now.getTime() - d.getTime()) / 86_400_000)
  if (days >= 0 && days < 7) return new Intl.DateTimeFormat(locale, { timeZone, weekday: 'short' }).format(d)
  if (key.slice(0, 4) === todayKey.slice(0, 4)) {
    return new Intl.DateTimeFormat(locale, { timeZone, month: '2-digit', day: '2-digit' }).format(d)
  }
  return new Intl.DateTimeFormat(locale, { timeZone, year: 'numeric', month: '2-digit', day: '2-digit' }).format(d)
}

export function formatDateTime(value: TimeInput, opts: FormatTimeOptions = {}): string {
  const d = toDate(value)
  if (!d) return ''
  return new Intl.DateTimeFormat(opts.locale || getLocale(), {
    timeZone: zoneOf(opts.timeZone),
    year: 'numeric',
    month: '2-digit',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
    hourCycle: 'h23',
  }).format(d)
}

const SIZE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB']

export function formatFileSize(bytes: number | null | undefined): string {
  const size = Number(bytes)
  if (!Number.isFinite(size) || size <= 0) return '0 B'
  const index = Math.min(SIZE_UNITS.length - 1, Math.max(0, Math.floor(Math.log(size) / Math.log(1024))))
  const value = Math.round((size / 1024 ** index) * 100) / 100
  return `${value} ${SIZE_UNITS[index]}`
}

/**
 * Masks the middle four of the first run of 11 digits ("138****5678"); text around the run is
 * kept. Numbers written with separators hold no such run and are shown as they are.
 */
export function maskPhone(phone: string | null | undefined): string {
  if (!phone || phone.length < 11) return phone ?? ''
  return phone.replace(/([0-9]{3})[0-9]{4}([0-9]{4})/, '$1****$2')
}

export function formatDuration(seconds: number | null | undefined): string {
  const s = Number(seconds)
  const total = Number.isFinite(s) && s > 0 ? s : 0
  const minutes = Math.floor(total / 60)
  const rest = Math.floor(total - minutes * 60)
  return `${String(minutes).padStart(2, '0')}:${String(rest).padStart(2, '0')}`
}
