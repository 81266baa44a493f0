import { formatTime, setUserTimeZoneSource } from './formatTime'

type TimeInput = Date | number | string | null | undefined

/** Where the user's time zone setting is read; the same source every time format uses. */
export function setTimeZoneSource(fn: () => string | undefined): void {
  setUserTimeZoneSource(fn)
}

export interface FormatTimeOptions {
  timeZone?: string
  locale?: string
  now?: Date
}

/** Conversation-list time: today hh:mm, yesterday, weekday within a week, month-day this year, else the date. */
export function formatShortTime(value: TimeInput, opts: FormatTimeOptions = {}): string {
  return formatTime(value, { ...opts, style: 'short' })
}

export function formatDateTime(value: TimeInput, opts: FormatTimeOptions = {}): string {
  return formatTime(value, { ...opts, style: 'datetime' })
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
