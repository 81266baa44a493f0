// Times as people read them, always in the user's time zone and on a 24-hour clock.

import { getLocale, i18n, normalizeLocale } from './i18n'

const text = (key: string, locale: string): string => i18n.global.t(key, {}, { locale: normalizeLocale(locale) })
const currentLocale = (): string => getLocale()

export type TimeStyle = 'time' | 'date' | 'dateLong' | 'datetime' | 'short' | 'message'

export interface FormatTimeOptions {
  timeZone?: string
  locale?: string
  style?: TimeStyle
  /** The reference "now"; the clock's by default. */
  now?: Date | number
}

const DAY_MS = 86_400_000
const DEFAULT_ZONE = 'Asia/Shanghai'
export const FALLBACK_TIME_ZONES = [
  'UTC',
  'Asia/Shanghai',
  'Asia/Tokyo',
  'Asia/Singapore',
  'Asia/Hong_Kong',
  'Europe/London',
  'Europe/Paris',
  'Europe/Berlin',
  'America/New_York',
  'America/Los_Angeles',
  'America/Chicago',
  'Australia/Sydney',
]

// The user's `timezone` setting; the settings side registers its reader.
let userTimeZoneSource: () => unknown = () => undefined
export function setUserTimeZoneSource(fn: () => unknown): void {
  userTimeZoneSource = fn
}

const zoneValidity = new Map<string, boolean>()
function validZone(zone: unknown): string {
  if (typeof zone !== 'string' || !zone.trim()) return ''
  const name = zone.trim()
  let ok = zoneValidity.get(name)
  if (ok === undefined) {
    try {
      new Intl.DateTimeFormat('en-US', { timeZone: name })
      ok = true
    } catch {
      ok = false
    }
    zoneValidity.set(name, ok)
  }
  return ok ? name : ''
}

// Asking the platform builds a formatter; lists format thousands of times, so the answer is kept
// for a minute (long enough for a render, short enough to follow a moved clock).
let platformZoneCache: { zone: string; at: number } | null = null
function platformZone(): string {
  const now = Date.now()
  if (platformZoneCache && now - platformZoneCache.at < 60_000 && now >= platformZoneCache.at) return platformZoneCache.zone
  let zone = ''
  try {
    zone = validZone(Intl.DateTimeFormat().resolvedOptions().timeZone)
  } catch {
    zone = ''
  }
  platformZoneCache = { zone, at: now }
  return zone
}

/** The user's setting, else the platform's zone, else Asia/Shanghai. */
export function resolveTimeZone(explicit?: string): string {
  let fromSetting: unknown
  try {
    fromSetting = userTimeZoneSource()
  } catch {
    fromSetting = undefined
  }
  return validZone(explicit) || validZone(fromSetting) || platformZone() || DEFAULT_ZONE
}

/** A date from a date, milliseconds, a digit text or an ISO text; null when it is no time. */
export function toDate(value: unknown): Date | null {
  let d: Date
  if (value instanceof Date) d = new Date(value.getTime())
  else if (typeof value === 'number') d = new Date(value)
  else if (typeof value === 'string' && value.trim()) d = /^\d+$/.test(value.trim()) ? new Date(Number(value.trim())) : new Date(value)
  else return null
  return Number.isFinite(d.getTime()) ? d : null
}

// Building a formatter is far dearer than using one; date-key walks use thousands.
const formatters = new Map<string, Intl.DateTimeFormat>()
function formatter(locale: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${locale}|${JSON.stringify(options)}`
  let f = formatters.get(key)
  if (!f) {
    f = new Intl.DateTimeFormat(locale, options)
    if (formatters.size > 200) formatters.clear()
    formatters.set(key, f)
  }
  return f
}

function parts(d: Date, timeZone: string, options: Intl.DateTimeFormatOptions): Record<string, string> {
  const out: Record<string, string> = {}
  for (const p of formatter('en-US', { timeZone, hourCycle: 'h23', ...options }).formatToParts(d)) out[p.type] = p.value
  return out
}

/** "YYYY-MM-DD" of a time in a zone; empty for no time. */
export function dateKeyInZone(value: unknown, timeZone?: string): string {
  const d = toDate(value)
  if (!d) return ''
  const p = parts(d, resolveTimeZone(timeZone), { year: 'numeric', month: '2-digit', day: '2-digit' })
  return `${p.year}-${p.month}-${p.day}`
}

function fmt(d: Date, locale: string, timeZone: string, options: Intl.DateTimeFormatOptions): string {
  return formatter(locale, { timeZone, ...options }).format(d)
}

const HM: Intl.DateTimeFormatOptions = { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }
const YMD: Intl.DateTimeFormatOptions = { year: 'numeric', month: '2-digit', day: '2-digit' }
const MD: Intl.DateTimeFormatOptions = { month: '2-digit', day: '2-digit' }
const plainFirstSpace = (s: string): string => s.replace(/\s/, ' ')

export function formatTime(value: unknown, options: FormatTimeOptions = {}): string {
  const d = toDate(value)
  if (!d) return ''
  const timeZone = resolveTimeZone(options.timeZone)
  const locale = options.locale || currentLocale() || 'zh-CN'
  const style = options.style ?? 'message'
  const hm = () => fmt(d, locale, timeZone, HM)

  switch (style) {
    case 'time':
      return hm()
    case 'date':
      return fmt(d, locale, timeZone, YMD)
    case 'dateLong':
      return fmt(d, locale, timeZone, { year: 'numeric', month: 'long', day: 'numeric' })
    case 'datetime':
      return fmt(d, locale, timeZone, { ...YMD, ...HM })
    default:
      break
  }

  const now = options.now instanceof Date ? options.now.getTime() : typeof options.now === 'number' ? options.now : Date.now()
  const key = dateKeyInZone(d, timeZone)
  const { today: todayKey, yesterday: yesterdayKey } = daysAround(now, timeZone)
  const isToday = key === todayKey
  const isYesterday = key === yesterdayKey
  const days = Math.floor((now - d.getTime()) / DAY_MS)
  const withinWeek = days >= 0 && days < 7
  const sameYear = key.slice(0, 4) === todayKey.slice(0, 4)
  const weekday = () => fmt(d, locale, timeZone, { weekday: 'short' })

  if (style === 'short') {
    if (isToday) return hm()
    if (isYesterday) return text('common.format.yesterday', locale)
    if (withinWeek) return weekday()
    return fmt(d, locale, timeZone, sameYear ? MD : YMD)
  }
  if (isToday) return hm()
  if (isYesterday) return `${text('chat.time.yesterday', locale)} ${hm()}`
  if (withinWeek) return `${weekday()} ${hm()}`
  return plainFirstSpace(fmt(d, locale, timeZone, sameYear ? { ...MD, ...HM } : { ...YMD, ...HM }))
}

// Today's and yesterday's keys of a zone hold for the minute of `now` (days in any zone turn on a
// minute); a list asks for them for every row it draws.
let daysAroundHeld: { at: string; today: string; yesterday: string } | null = null
function daysAround(now: number, timeZone: string): { today: string; yesterday: string } {
  const at = `${timeZone}|${Math.floor(now / 60_000)}`
  if (daysAroundHeld?.at !== at) {
    daysAroundHeld = { at, today: dateKeyInZone(now, timeZone), yesterday: dateKeyInZone(now - DAY_MS, timeZone) }
  }
  return daysAroundHeld
}

/** The zones a user may pick: the platform's list, else a short fixed list. */
export function listTimeZones(): string[] {
  try {
    const supported = (Intl as unknown as { supportedValuesOf?: (k: string) => string[] }).supportedValuesOf
    const list = typeof supported === 'function' ? supported('timeZone') : []
    return list.length ? [...list] : [...FALLBACK_TIME_ZONES]
  } catch {
    return ['Asia/Shanghai', 'UTC']
  }
}

function parseKey(key: string): [number, number, number] | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(key)
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null
}

/** The instant of a date key closest to noon in the zone, searched within ±36 hours. */
function noonOf(key: string, timeZone: string): number | null {
  const ymd = parseKey(key)
  if (!ymd) return null
  const base = Date.UTC(ymd[0], ymd[1] - 1, ymd[2], 12)
  let best: number | null = null
  let bestDistance = Infinity
  for (let h = -36; h <= 36; h++) {
    const t = base + h * 3_600_000
    if (dateKeyInZone(t, timeZone) !== key) continue
    const p = parts(new Date(t), timeZone, { hour: '2-digit', minute: '2-digit' })
    const distance = Math.abs(Number(p.hour) * 60 + Number(p.minute) - 12 * 60)
    if (distance < bestDistance) {
      best = t
      bestDistance = distance
    }
  }
  return best
}

/** A date key moved by whole days in a zone; the key itself when it does not parse. */
export function addDaysToDateKey(key: string, days: number, timeZone?: string): string {
  const zone = resolveTimeZone(timeZone)
  const noon = noonOf(key, zone)
  if (noon === null) return key
  return dateKeyInZone(noon + Math.trunc(days) * DAY_MS, zone)
}

/** Every date key from one time to another in a zone (at most 366; one key when end ≤ start). */
export function dateKeysBetween(start: unknown, end: unknown, timeZone?: string): string[] {
  const zone = resolveTimeZone(timeZone)
  const s = toDate(start)
  if (!s) return []
  const first = dateKeyInZone(s, zone)
  const e = toDate(end)
  if (!e || e.getTime() <= s.getTime()) return [first]
  const last = dateKeyInZone(e, zone)
  const noon = noonOf(first, zone)
  const keys = [first]
  if (noon === null) return keys
  for (let i = 1, key = first; key < last && keys.length < 366; i++) {
    key = dateKeyInZone(noon + i * DAY_MS, zone)
    keys.push(key)
  }
  return keys
}

/** "<month day> <start> - <end>" within one day, else both with their month and day. */
export function formatRangeLabel(start: unknown, end: unknown, options: Omit<FormatTimeOptions, 'style' | 'now'> = {}): string {
  const s = toDate(start)
  const e = toDate(end)
  if (!s || !e) return ''
  const timeZone = resolveTimeZone(options.timeZone)
  const locale = options.locale || currentLocale() || 'zh-CN'
  const monthDay = (d: Date) => fmt(d, locale, timeZone, { month: 'short', day: 'numeric' })
  const time = (d: Date) => fmt(d, locale, timeZone, HM)
  if (dateKeyInZone(s, timeZone) === dateKeyInZone(e, timeZone)) return `${monthDay(s)} ${time(s)} - ${time(e)}`
  return `${monthDay(s)} ${time(s)} - ${monthDay(e)} ${time(e)}`
}
