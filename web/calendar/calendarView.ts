// What the calendar page shows for a view and a cursor date: the range it loads, its header title,
// where previous and next go, and the month grid's days. Date keys are days of the calendar's zone.
import { calendarZone, instantAt, shiftKey, weekdayOf } from './model'
import { weekOf } from './weekGeometry'
import type { ViewMode } from './store/calendarStore'

const utcDate = (key: string) => {
  const [y, m, d] = key.split('-').map(Number)
  return new Date(Date.UTC(y, m - 1, d))
}
const firstOfMonth = (key: string) => `${key.slice(0, 7)}-01`
function addMonths(key: string, n: number): string {
  const [y, m] = key.split('-').map(Number)
  const d = new Date(Date.UTC(y, m - 1 + n, 1))
  return d.toISOString().slice(0, 10)
}

export function viewRange(mode: ViewMode, cursor: string, zone = calendarZone()): { startISO: string; endISO: string } {
  let from: string
  let to: string
  if (mode === 'month') {
    from = shiftKey(firstOfMonth(cursor), -7)
    to = shiftKey(addMonths(cursor, 1), 7)
  } else if (mode === 'week') {
    from = weekOf(cursor, weekdayOf)[0]
    to = shiftKey(from, 7)
  } else {
    from = cursor
    to = shiftKey(cursor, 1)
  }
  return { startISO: new Date(instantAt(from, 0, zone)).toISOString(), endISO: new Date(instantAt(to, 0, zone)).toISOString() }
}

export function viewTitle(mode: ViewMode, cursor: string, locale: string): string {
  const fmt = (key: string, o: Intl.DateTimeFormatOptions) => new Intl.DateTimeFormat(locale, { timeZone: 'UTC', ...o }).format(utcDate(key))
  if (mode === 'month') return fmt(cursor, { year: 'numeric', month: 'long' })
  if (mode === 'day') return fmt(cursor, { year: 'numeric', month: 'long', day: 'numeric' })
  const week = weekOf(cursor, weekdayOf)
  return `${fmt(week[0], { month: 'numeric', day: 'numeric' })} - ${fmt(week[6], { month: 'numeric', day: 'numeric' })}`
}

/** Where previous (-1) or next (+1) goes: the new cursor, and the new selection when it moves. */
export function stepView(mode: ViewMode, cursor: string, dir: 1 | -1): { cursor: string; selected?: string } {
  if (mode === 'month') return { cursor: addMonths(cursor, dir) }
  const key = shiftKey(cursor, mode === 'week' ? 7 * dir : dir)
  return { cursor: key, selected: key }
}

export interface MonthCell {
  key: string
  day: number
  inMonth: boolean
}

/** Whole weeks from Sunday: the previous month's tail, the month, the next month's head. */
export function monthCells(cursor: string): MonthCell[] {
  const first = firstOfMonth(cursor)
  const start = shiftKey(first, -weekdayOf(first))
  const nextFirst = addMonths(cursor, 1)
  const cells: MonthCell[] = []
  for (let key = start; key < nextFirst || cells.length % 7 !== 0; key = shiftKey(key, 1)) {
    cells.push({ key, day: Number(key.slice(8)), inMonth: key.slice(0, 7) === cursor.slice(0, 7) })
  }
  return cells
}
