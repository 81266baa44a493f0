// Pure rules behind the adaptive select and the date and time pickers.

export const SELECT_NARROW_BELOW = 640
export const PICKER_NARROW_BELOW = 768

export interface Rect {
  top: number
  bottom: number
  left: number
  width: number
}

export interface ListPlacement {
  direction: 'up' | 'down'
  left: number
  minWidth: number
  maxWidth: number
  /** Top edge when opening downwards. */
  top?: number
  /** Distance of the bottom edge from the window's bottom when opening upwards. */
  bottom?: number
  /** The list's bottom edge in window coordinates when opening upwards. */
  bottomEdge?: number
  maxHeight: number
}

export const LIST_GAP = 6
export const LIST_MAX_HEIGHT = 320

/** Where the wide select's list goes, from the trigger's rectangle and the window size. */
export function placeList(trigger: Rect, winWidth: number, winHeight: number): ListPlacement {
  const minWidth = Math.max(160, trigger.width)
  const maxWidth = Math.max(minWidth, Math.min(360, winWidth - 16))
  const below = winHeight - trigger.bottom - 8
  const above = trigger.top - 8
  const up = below < 200 && above > below
  let left = trigger.left
  if (left + minWidth > winWidth - 8) left = Math.max(8, winWidth - minWidth - 8)
  const room = Math.max(0, (up ? above : below) - LIST_GAP)
  const maxHeight = Math.min(LIST_MAX_HEIGHT, room)
  if (up) {
    const bottomEdge = trigger.top - LIST_GAP
    return { direction: 'up', left, minWidth, maxWidth, bottomEdge, bottom: winHeight - bottomEdge, maxHeight }
  }
  return { direction: 'down', left, minWidth, maxWidth, top: trigger.bottom + LIST_GAP, maxHeight }
}

/** The narrow sheet's height limit: min(60vh, 280px) for four options or fewer, else 60vh. */
export function sheetMaxHeight(optionCount: number, viewportHeight: number): number {
  const sixty = viewportHeight * 0.6
  return optionCount <= 4 ? Math.min(sixty, 280) : sixty
}

// ---- dates -------------------------------------------------------------------------------------

export interface DateParts {
  year: number
  month: number // 1..12
  day: number
}

const DATE_RE = /^(\d{4})-(\d{2})-(\d{2})$/

export function daysInMonth(year: number, month: number): number {
  return new Date(year, month, 0).getDate()
}

/** Reads a "YYYY-MM-DD" text; null when it is not a real date. */
export function parseDate(text: string | null | undefined): DateParts | null {
  if (!text) return null
  const m = DATE_RE.exec(text.trim())
  if (!m) return null
  const year = Number(m[1])
  const month = Number(m[2])
  const day = Number(m[3])
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null
  return { year, month, day }
}

const pad2 = (n: number) => String(n).padStart(2, '0')

export function formatDate(p: DateParts): string {
  return `${String(p.year).padStart(4, '0')}-${pad2(p.month)}-${pad2(p.day)}`
}

export function compareDate(a: DateParts, b: DateParts): number {
  return a.year - b.year || a.month - b.month || a.day - b.day
}

export function todayParts(now: Date = new Date()): DateParts {
  return { year: now.getFullYear(), month: now.getMonth() + 1, day: now.getDate() }
}

export function addDays(p: DateParts, days: number): DateParts {
  const d = new Date(p.year, p.month - 1, p.day + days)
  return { year: d.getFullYear(), month: d.getMonth() + 1, day: d.getDate() }
}

/**
 * Keeps a date inside [min, max]. A year past a limit takes the limit's whole date; inside the
 * limit's year a later month takes its month and day; inside its month a later day takes its day
 * — which together is the nearest limit date.
 */
export function clampDate(p: DateParts, min: DateParts | null, max: DateParts | null): DateParts {
  if (max && compareDate(p, max) > 0) return { ...max }
  if (min && compareDate(p, min) < 0) return { ...min }
  return p
}

/** Where the narrow date wheels start: the value, else today, kept inside the limits. */
export function initialDateParts(value: string | null | undefined, min?: string, max?: string, now: Date = new Date()): DateParts {
  const start = parseDate(value) ?? todayParts(now)
  return clampDate(start, parseDate(min), parseDate(max))
}

/** The wheel's years, newest first: from max's year (else this year + 50) down to min's (else − 50). */
export function yearRange(min?: string, max?: string, now: Date = new Date()): number[] {
  const thisYear = now.getFullYear()
  const hi = parseDate(max)?.year ?? thisYear + 50
  const lo = parseDate(min)?.year ?? thisYear - 50
  const out: number[] = []
  for (let y = hi; y >= lo; y--) out.push(y)
  return out
}

// ---- times -------------------------------------------------------------------------------------

export interface TimeParts {
  hour: number
  minute: number
}

export const MINUTE_STEP = 5

export function parseTime(text: string | null | undefined): TimeParts | null {
  if (!text) return null
  const m = /^(\d{1,2}):(\d{2})$/.exec(text.trim())
  if (!m) return null
  const hour = Number(m[1])
  const minute = Number(m[2])
  if (hour > 23 || minute > 59) return null
  return { hour, minute }
}

export function formatTimeParts(p: TimeParts): string {
  return `${pad2(p.hour)}:${pad2(p.minute)}`
}

/** Nearest multiple of five, never above 55 (so 58 gives 55 rather than the next hour). */
export function roundMinute(minute: number): number {
  return Math.min(55, Math.round(minute / MINUTE_STEP) * MINUTE_STEP)
}

export function initialTimeParts(value: string | null | undefined, now: Date = new Date()): TimeParts {
  const p = parseTime(value) ?? { hour: now.getHours(), minute: now.getMinutes() }
  return { hour: p.hour, minute: roundMinute(p.minute) }
}
