// Week and day grid geometry: one pixel per minute (24 rows of 60 px), events clipped to each day
// they cover, and the 15-minute snapping of selections, moves and resizes.
import { calendarZone, daysCovered, instantAt, minuteOfDay, shiftKey, type CalendarEvent } from './model'
import { dateKeyInZone, toDate } from '@/core/formatTime'

export const HOUR_PX = 60
export const DAY_MINUTES = 24 * 60
export const MIN_SEGMENT_PX = 18
export const COMPACT_BELOW_PX = 44
export const SNAP_MINUTES = 15
export const DRAG_THRESHOLD_PX = 6
export const TOUCH_HOLD_MS = 280
export const TOUCH_SLOP_PX = 8

export interface Segment {
  event: CalendarEvent
  dayKey: string
  top: number
  height: number
  compact: boolean
  /** The segment holds the event's end (its bottom edge resizes the event). */
  endsHere: boolean
  /** The segment fills the whole day. */
  allDay: boolean
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v))
export const snap = (minutes: number): number => Math.round(minutes / SNAP_MINUTES) * SNAP_MINUTES

/** The event's part on one day, or null when it does not cover that day. */
export function segmentOn(event: CalendarEvent, dayKey: string, zone = calendarZone()): Segment | null {
  const days = daysCovered(event, zone)
  if (!days.includes(dayKey)) return null
  const s = toDate(event.startAt)!
  const e = toDate(event.endAt)
  const startsHere = dateKeyInZone(s, zone) === dayKey
  const top = startsHere ? minuteOfDay(s, zone) : 0
  const valid = !!e && e.getTime() > s.getTime()
  const endsHere = !valid || days[days.length - 1] === dayKey
  // An end at or after the day's end draws to 24:00.
  let bottom = top
  if (valid) bottom = endsHere && dateKeyInZone(e!, zone) === dayKey ? minuteOfDay(e!, zone) : DAY_MINUTES
  const height = Math.max(MIN_SEGMENT_PX, bottom - top)
  return { event, dayKey, top, height, compact: height < COMPACT_BELOW_PX, endsHere, allDay: top === 0 && bottom >= DAY_MINUTES }
}

/** A pressed range on a day column as whole 15-minute steps, at least one step long. */
export function selectionRange(fromMinute: number, toMinute: number): { start: number; end: number } {
  const lo = clamp(Math.min(fromMinute, toMinute), 0, DAY_MINUTES)
  const hi = clamp(Math.max(fromMinute, toMinute), 0, DAY_MINUTES)
  const start = clamp(Math.floor(lo / SNAP_MINUTES) * SNAP_MINUTES, 0, DAY_MINUTES - SNAP_MINUTES)
  const end = clamp(Math.ceil(hi / SNAP_MINUTES) * SNAP_MINUTES, start + SNAP_MINUTES, DAY_MINUTES)
  return { start, end }
}

/**
 * An event moved by whole days and 15-minute steps, its length kept: the start day stays within
 * the shown days and the start within its day (so a short event never leaves the day).
 */
export function movedTimes(
  event: CalendarEvent,
  shownDays: string[],
  dayDelta: number,
  minuteDelta: number,
  zone = calendarZone(),
): { startAt: string; endAt: string } | null {
  const s = toDate(event.startAt)
  const e = toDate(event.endAt)
  if (!s || !e) return null
  const length = Math.max(0, e.getTime() - s.getTime())
  const startKey = dateKeyInZone(s, zone)
  const from = shownDays.indexOf(startKey)
  const targetIndex = from < 0 ? -1 : clamp(from + dayDelta, 0, shownDays.length - 1)
  const targetKey = targetIndex < 0 ? shiftKey(startKey, dayDelta) : shownDays[targetIndex]
  const lengthMinutes = Math.round(length / 60_000)
  const latest = Math.max(0, DAY_MINUTES - lengthMinutes)
  const minute = clamp(minuteOfDay(s, zone) + snap(minuteDelta), 0, latest)
  const start = instantAt(targetKey, minute, zone)
  return { startAt: new Date(start).toISOString(), endAt: new Date(start + length).toISOString() }
}

/** The end after dragging the bottom edge of the event's last segment (day `dayKey`). */
export function resizedEnd(event: CalendarEvent, dayKey: string, minuteDelta: number, zone = calendarZone()): string | null {
  const seg = segmentOn(event, dayKey, zone)
  if (!seg) return null
  const bottom = seg.top + seg.height
  const floor = seg.top + SNAP_MINUTES
  const minute = clamp(snap(bottom + minuteDelta), floor, DAY_MINUTES)
  return new Date(instantAt(dayKey, minute, zone)).toISOString()
}

/** The seven date keys of the week (Sunday first) holding `key`. */
export function weekOf(key: string, weekday: (k: string) => number): string[] {
  const sunday = shiftKey(key, -weekday(key))
  return Array.from({ length: 7 }, (_, i) => shiftKey(sunday, i))
}
