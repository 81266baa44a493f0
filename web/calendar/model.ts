// The calendar event as the client keeps it, the operation payload sent for it, the fixed
// labels, and the calendar's time rules (one zone for event days and the grid: the user's
// setting, else the device's).
import dayjs from 'dayjs'
import utc from 'dayjs/plugin/utc'
import timezone from 'dayjs/plugin/timezone'
import { dateKeyInZone, resolveTimeZone, toDate } from '@/core/formatTime'

dayjs.extend(utc)
dayjs.extend(timezone)

export type AttendeeStatus = 'invited' | 'accepted' | 'declined' | 'tentative'
export interface CalendarAttendee {
  userId: string
  name: string
  avatar: string
  status?: AttendeeStatus
}

export interface CalendarEvent {
  id: string
  title: string
  description: string
  startAt: string
  endAt: string
  timezone: string
  labelId: string
  color: string
  location: string
  meetingLink: string
  attachments: Record<string, unknown>[]
  attendees: CalendarAttendee[]
  conversationId?: string
  anchorMessageId: string
  updatedAt: string
  version: number
}

export interface CalendarPayload {
  title: string
  description: string
  startAt: string
  endAt: string
  timezone: string
  labelId: string
  color: string
  location: string
  meetingLink: string
  attachments: Record<string, unknown>[]
  attendees: CalendarAttendee[]
  conversationId: string | null
  anchorMessageId: string
  reminderEnabled?: boolean
  reminderOffsetMinutes?: number
}

export interface CalendarLabel {
  id: string
  color: string
}

export const CALENDAR_LABELS: CalendarLabel[] = [
  { id: 'work', color: '#007AFF' },
  { id: 'meeting', color: '#34C759' },
  { id: 'important', color: '#FF3B30' },
  { id: 'personal', color: '#AF52DE' },
  { id: 'travel', color: '#FF9500' },
]
export const DEFAULT_COLOR = '#007AFF'

type Rec = Record<string, unknown>
const text = (v: unknown): string => (typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v))
const ATTENDEE_STATUSES = new Set(['invited', 'accepted', 'declined', 'tentative'])

/** Ids the service issued: 24 hexadecimal digits. */
export function isServiceId(id: unknown): boolean {
  return typeof id === 'string' && /^[0-9a-fA-F]{24}$/.test(id)
}

function timeText(v: unknown): string {
  if (typeof v === 'string') return v
  if (v instanceof Date) return Number.isFinite(v.getTime()) ? v.toISOString() : ''
  if (typeof v === 'number' && Number.isFinite(v)) return new Date(v).toISOString()
  return ''
}

function attendeesOf(v: unknown): CalendarAttendee[] {
  if (!Array.isArray(v)) return []
  return v
    .filter((a): a is Rec => !!a && typeof a === 'object')
    .map((a) => {
      const out: CalendarAttendee = { userId: text(a.userId), name: text(a.name), avatar: text(a.avatar) }
      if (ATTENDEE_STATUSES.has(text(a.status))) out.status = text(a.status) as AttendeeStatus
      return out
    })
}

/** A service (or stored) event in the client's form. */
export function normalizeEvent(raw: unknown): CalendarEvent {
  const r = (raw && typeof raw === 'object' ? raw : {}) as Rec
  const e: CalendarEvent = {
    id: text(r.id ?? r._id),
    title: text(r.title),
    description: text(r.description),
    startAt: timeText(r.startAt),
    endAt: timeText(r.endAt),
    timezone: text(r.timezone),
    labelId: text(r.labelId),
    color: text(r.color) || DEFAULT_COLOR,
    location: text(r.location),
    meetingLink: text(r.meetingLink),
    attachments: Array.isArray(r.attachments) ? r.attachments.filter((a): a is Rec => !!a && typeof a === 'object') : [],
    attendees: attendeesOf(r.attendees),
    anchorMessageId: text(r.anchorMessageId),
    updatedAt: timeText(r.updatedAt),
    version: typeof r.version === 'number' && Number.isFinite(r.version) ? r.version : 1,
  }
  if (r.conversationId !== undefined && r.conversationId !== null && text(r.conversationId)) e.conversationId = text(r.conversationId)
  return e
}

/** The operation payload of an event (a create adds the reminder fields). */
export function payloadOf(e: Partial<CalendarEvent>): CalendarPayload {
  return {
    title: text(e.title),
    description: text(e.description),
    startAt: text(e.startAt),
    endAt: text(e.endAt),
    timezone: text(e.timezone),
    labelId: text(e.labelId),
    color: text(e.color),
    location: text(e.location),
    meetingLink: text(e.meetingLink),
    attachments: Array.isArray(e.attachments) ? e.attachments : [],
    attendees: Array.isArray(e.attendees) ? e.attendees : [],
    conversationId: e.conversationId ? text(e.conversationId) : null,
    anchorMessageId: text(e.anchorMessageId),
  }
}

export function createPayloadOf(e: Partial<CalendarEvent>): CalendarPayload {
  return { ...payloadOf(e), reminderEnabled: true, reminderOffsetMinutes: 15 }
}

/** A local time with milliseconds and the device's UTC offset, e.g. 2025-01-31T09:30:00.000+08:00. */
export function localIsoNow(now: Date = new Date()): string {
  const pad = (n: number, w = 2) => String(Math.abs(n)).padStart(w, '0')
  const off = -now.getTimezoneOffset()
  const sign = off >= 0 ? '+' : '-'
  return (
    `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}T${pad(now.getHours())}:${pad(now.getMinutes())}:` +
    `${pad(now.getSeconds())}.${pad(now.getMilliseconds(), 3)}${sign}${pad(Math.trunc(off / 60))}:${pad(off % 60)}`
  )
}

/** An `updatedAt` as an instant: texts with different offsets compare by the moment they name. */
export function instantOf(value: unknown): number {
  const d = toDate(value)
  return d ? d.getTime() : 0
}

// ---- one zone for days and the grid ------------------------------------------------------------

/** The zone event days and the grid use. */
export function calendarZone(): string {
  return resolveTimeZone()
}

// Date keys of many instants in one zone: the zone's offset is read once per UTC day (and used
// only when it is the same at both ends of that day), instead of formatting every instant.
const offsetFormatters = new Map<string, Intl.DateTimeFormat>()
function offsetMsAt(ms: number, zone: string): number {
  let f = offsetFormatters.get(zone)
  if (!f) {
    f = new Intl.DateTimeFormat('en-US', { timeZone: zone, hourCycle: 'h23', year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric' })
    offsetFormatters.set(zone, f)
  }
  const p: Record<string, number> = {}
  for (const part of f.formatToParts(new Date(ms))) if (part.type !== 'literal') p[part.type] = Number(part.value)
  const local = Date.UTC(p.year, p.month - 1, p.day, p.hour, p.minute, p.second)
  return local - Math.floor(ms / 1000) * 1000
}
const dayOffsets = new Map<string, number | null>()
function zoneDateKey(ms: number, zone: string): string {
  const day = Math.floor(ms / 86_400_000)
  const cacheKey = `${zone}|${day}`
  let offset = dayOffsets.get(cacheKey)
  if (offset === undefined) {
    const a = offsetMsAt(day * 86_400_000, zone)
    const b = offsetMsAt(day * 86_400_000 + 86_399_999, zone)
    offset = a === b ? a : null
    if (dayOffsets.size > 20_000) dayOffsets.clear()
    dayOffsets.set(cacheKey, offset)
  }
  if (offset === null) return dateKeyInZone(ms, zone)
  return new Date(ms + offset).toISOString().slice(0, 10)
}

/** The date keys an event covers (at most 366; the start's date alone when the times are off). */
export function daysCovered(e: Pick<CalendarEvent, 'startAt' | 'endAt'>, zone = calendarZone()): string[] {
  const s = toDate(e.startAt)
  if (!s) return []
  const first = zoneDateKey(s.getTime(), zone)
  const end = toDate(e.endAt)
  if (!end || end.getTime() <= s.getTime()) return [first]
  // An end exactly at midnight closes the previous day.
  const last = zoneDateKey(end.getTime() - 1, zone)
  const keys = [first]
  for (let key = first; key < last && keys.length < MAX_DAYS; ) {
    key = shiftKey(key, 1)
    keys.push(key)
  }
  return keys
}

const MAX_DAYS = 366

/** Today's date key in the calendar's zone. */
export function todayKey(now: number = Date.now(), zone = calendarZone()): string {
  return dateKeyInZone(now, zone)
}

/** The instant of a date key at `minutes` after midnight in the zone. */
export function instantAt(key: string, minutes: number, zone = calendarZone()): number {
  const base = dayjs.tz(`${key}T00:00:00`, zone)
  return base.add(minutes, 'minute').valueOf()
}

/** Minutes since the zone's midnight of the instant's own day. */
export function minuteOfDay(value: unknown, zone = calendarZone()): number {
  const d = toDate(value)
  if (!d) return 0
  const z = dayjs(d).tz(zone)
  return z.hour() * 60 + z.minute()
}

/** A date key moved by whole days (calendar arithmetic, no zone needed). */
export function shiftKey(key: string, days: number): string {
  const [y, m, d] = key.split('-').map(Number)
  const t = new Date(Date.UTC(y, m - 1, d + days))
  return t.toISOString().slice(0, 10)
}

/** Day of the week of a date key, 0 = Sunday. */
export function weekdayOf(key: string): number {
  const [y, m, d] = key.split('-').map(Number)
  return new Date(Date.UTC(y, m - 1, d)).getUTCDay()
}
