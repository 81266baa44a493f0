// The event form's times: a date key and an "HH:MM" in the calendar's zone, to and from ISO.
import { toDate } from '@/core/formatTime'
import { calendarZone, instantAt, minuteOfDay } from './model'
import { dateKeyInZone } from '@/core/formatTime'

export interface FormTime {
  date: string
  time: string
}

const hm = (minutes: number) => `${String(Math.floor(minutes / 60)).padStart(2, '0')}:${String(minutes % 60).padStart(2, '0')}`

export function formTimeOf(value: unknown, zone = calendarZone()): FormTime | null {
  const d = toDate(value)
  if (!d) return null
  return { date: dateKeyInZone(d, zone), time: hm(minuteOfDay(d, zone)) }
}

export function isoOf(t: FormTime, zone = calendarZone()): string | null {
  const m = /^(\d{2}):(\d{2})$/.exec(t.time)
  if (!/^\d{4}-\d{2}-\d{2}$/.test(t.date) || !m) return null
  return new Date(instantAt(t.date, Number(m[1]) * 60 + Number(m[2]), zone)).toISOString()
}

/** The new event's times: the query's start and end when both parse, else 09:00–10:00 on the day. */
export function initialTimes(query: { startAt?: unknown; endAt?: unknown; date?: unknown }, fallbackDate: string, zone = calendarZone()): { start: FormTime; end: FormTime } {
  const s = formTimeOf(query.startAt, zone)
  const e = formTimeOf(query.endAt, zone)
  if (s && e) return { start: s, end: e }
  const day = typeof query.date === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(query.date) ? query.date : fallbackDate
  return { start: { date: day, time: '09:00' }, end: { date: day, time: '10:00' } }
}
