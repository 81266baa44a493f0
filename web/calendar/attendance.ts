// Attendance rules as pure functions: the service clock, the working day, today's punches and
// work time, the suggested punch, the punch lock, and the records page's grouping.
import { dateKeyInZone, resolveTimeZone, toDate } from '@/core/formatTime'
import { ATTENDANCE_LOCK_PREFIX } from './attendanceLocks'

export type PunchType = 'in' | 'out'
export type DayStatus = 'normal' | 'pending_checkout' | 'forgot_checkout'
export interface PunchRecord {
  id: string
  type: PunchType
  checkedAt: string
  dateKey: string
}
export interface DailySummary {
  dateKey: string
  workMinutes?: number
  status?: DayStatus
}
export interface AttendanceStats {
  totalDays: number
  currentStreak: number
  maxStreak: number
  totalWorkMinutes: number
  forgotCheckoutDays: number
  todayWorkMinutes: number
  todayStatus: DayStatus
}

export const DEFAULT_CROSS_DAY_MINUTES = 360
export const LOCK_MS = 60_000
export const CLOCK_SYNC_MS = 300_000

type Rec = Record<string, unknown>
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : Number(v) || 0)
const isStatus = (v: unknown): v is DayStatus => v === 'normal' || v === 'pending_checkout' || v === 'forgot_checkout'
const timeOf = (p: PunchRecord): number => toDate(p.checkedAt)?.getTime() ?? 0

/** The offset (service minus device) from one round trip: the answer is taken as half-way. */
export function clockOffset(t0: number, t1: number, serverNowMs: number): number {
  const serviceNow = serverNowMs + Math.max(0, t1 - t0) / 2
  return serviceNow - t1
}

export function crossDayOf(settings: { crossDayMinutes?: unknown } | undefined): number {
  const v = settings?.crossDayMinutes
  return typeof v === 'number' && Number.isFinite(v) ? v : DEFAULT_CROSS_DAY_MINUTES
}

/** The working day at `now`: the date, in the user's zone, of now less the day turn. */
export function workingDay(now: number, crossDayMinutes: number, zone = resolveTimeZone()): string {
  return dateKeyInZone(now - crossDayMinutes * 60_000, zone)
}

export function recordsOf(raw: unknown): PunchRecord[] {
  if (!Array.isArray(raw)) return []
  return raw
    .filter((r): r is Rec => !!r && typeof r === 'object')
    .filter((r) => r.type === 'in' || r.type === 'out')
    .map((r) => ({ id: String(r.id ?? ''), type: r.type as PunchType, checkedAt: String(r.checkedAt ?? ''), dateKey: String(r.dateKey ?? '') }))
}

export function dailyOf(raw: unknown): DailySummary[] {
  if (!Array.isArray(raw)) return []
  return raw
    .filter((r): r is Rec => !!r && typeof r === 'object' && typeof r.dateKey === 'string')
    .map((r) => ({
      dateKey: String(r.dateKey),
      ...(r.workMinutes !== undefined && r.workMinutes !== null ? { workMinutes: num(r.workMinutes) } : {}),
      ...(isStatus(r.status) ? { status: r.status } : {}),
    }))
}

export function statsOf(raw: unknown): AttendanceStats {
  const r = (raw && typeof raw === 'object' ? raw : {}) as Rec
  const today = (r.today && typeof r.today === 'object' ? r.today : {}) as Rec
  return {
    totalDays: num(r.totalDays),
    currentStreak: num(r.currentStreak),
    maxStreak: num(r.maxStreak),
    totalWorkMinutes: num(r.totalWorkMinutes),
    forgotCheckoutDays: num(r.forgotCheckoutDays),
    todayWorkMinutes: num(today.workMinutes),
    todayStatus: isStatus(today.status) ? today.status : 'normal',
  }
}

export const emptyStats = (): AttendanceStats => statsOf({})

export function punchesOn(records: PunchRecord[], dayKey: string): PunchRecord[] {
  return records.filter((r) => r.dateKey === dayKey).sort((a, b) => timeOf(a) - timeOf(b))
}

export function firstIn(punches: PunchRecord[]): PunchRecord | null {
  return punches.filter((p) => p.type === 'in').sort((a, b) => timeOf(a) - timeOf(b))[0] ?? null
}
export function lastOut(punches: PunchRecord[]): PunchRecord | null {
  const outs = punches.filter((p) => p.type === 'out').sort((a, b) => timeOf(a) - timeOf(b))
  return outs[outs.length - 1] ?? null
}

/** Work time of the punches: closed spans, plus an open one counted up to `now`. */
export function workMs(punches: PunchRecord[], now: number): number {
  let open: number | null = null
  let total = 0
  for (const p of [...punches].sort((a, b) => timeOf(a) - timeOf(b))) {
    const t = timeOf(p)
    if (p.type === 'in' && open === null) open = t
    else if (p.type === 'out' && open !== null && t >= open) {
      total += t - open
      open = null
    }
  }
  if (open !== null) total += Math.max(0, now - open)
  return total
}

/** A time of day as HH:MM:SS in the zone. */
export function clockTime(value: unknown, zone = resolveTimeZone()): string {
  const d = toDate(value)
  if (!d) return ''
  return new Intl.DateTimeFormat('en-GB', { timeZone: zone, hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' }).format(d)
}

export function hms(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000))
  const pad = (n: number) => String(n).padStart(2, '0')
  return `${pad(Math.floor(s / 3600))}:${pad(Math.floor((s % 3600) / 60))}:${pad(s % 60)}`
}

/** "in" with no punch today, else the opposite of the latest. */
export function suggestedType(punches: PunchRecord[]): PunchType {
  if (!punches.length) return 'in'
  const latest = [...punches].sort((a, b) => timeOf(a) - timeOf(b))[punches.length - 1]
  return latest.type === 'in' ? 'out' : 'in'
}

// ---- the punch lock ---------------------------------------------------------------------------

export const lockKey = (enterpriseId: string) => `${ATTENDANCE_LOCK_PREFIX}${enterpriseId}`

/** The stored lock time; a value that is no finite number, or a time already past, is none. */
export function readLock(enterpriseId: string, now: number): number | null {
  try {
    const raw = localStorage.getItem(lockKey(enterpriseId))
    if (raw === null) return null
    const v = Number(raw)
    if (!raw.trim() || !Number.isFinite(v)) return null
    if (v <= now) {
      localStorage.removeItem(lockKey(enterpriseId))
      return null
    }
    return v
  } catch {
    return null
  }
}

export function writeLock(enterpriseId: string, until: number): void {
  try {
    localStorage.setItem(lockKey(enterpriseId), String(until))
  } catch {
    /* best effort */
  }
}

export function clearLock(enterpriseId: string): void {
  try {
    localStorage.removeItem(lockKey(enterpriseId))
  } catch {
    /* best effort */
  }
}

export function lockSeconds(lockUntil: number | null, now: number): number {
  return lockUntil === null ? 0 : Math.max(0, Math.ceil((lockUntil - now) / 1000))
}

// ---- the records page -------------------------------------------------------------------------

export interface RecordDay {
  dateKey: string
  punches: PunchRecord[]
  summary?: DailySummary
}

/** Punches by working day, newest day first, each day's punches newest first. */
export function groupByDay(records: PunchRecord[], daily: DailySummary[]): RecordDay[] {
  const days = new Map<string, PunchRecord[]>()
  for (const r of records) days.set(r.dateKey, [...(days.get(r.dateKey) ?? []), r])
  return [...days.entries()]
    .sort((a, b) => (a[0] < b[0] ? 1 : a[0] > b[0] ? -1 : 0))
    .map(([dateKey, punches]) => ({
      dateKey,
      punches: punches.sort((a, b) => timeOf(b) - timeOf(a)),
      summary: daily.find((d) => d.dateKey === dateKey),
    }))
}

/** Whole hours, "h:", the minutes in two digits and "m" (8h:05m). */
export function workMinutesText(minutes: number): string {
  const m = Math.max(0, Math.floor(minutes))
  return `${Math.floor(m / 60)}h:${String(m % 60).padStart(2, '0')}m`
}

/** The make-up approval's query for a day whose sign-out was forgotten. */
export function makeupQuery(enterprise: { id: string; name: string }, dateKey: string): { templateCategory: string; preset: string } {
  return {
    templateCategory: 'checkin_makeup',
    preset: JSON.stringify({ enterpriseId: enterprise.id, enterpriseName: enterprise.name, date: dateKey, dateKey, punchType: 'out' }),
  }
}

/** The local month's range, midnight of the first to the first of the next, as ISO. */
export function monthRange(year: number, month: number): { start: string; end: string } {
  return { start: new Date(year, month, 1).toISOString(), end: new Date(year, month + 1, 1).toISOString() }
}
