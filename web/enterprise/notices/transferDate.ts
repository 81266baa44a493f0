// "有效期至" of a transfer: {year}/{month}/{day} {hour}:{minute}, month and day without leading
// zeros, hour and minute two-digit, in the user's time zone; empty for a time without a clock.
export function transferDateParts(value: unknown): { year: number; month: number; day: number; hour: string; minute: string } | null {
  if (value === null || value === undefined || value === '') return null
  if (typeof value === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(value)) return null
  const n = typeof value === 'number' ? (value < 1e12 ? value * 1000 : value) : Date.parse(String(value))
  if (!Number.isFinite(n)) return null
  const d = new Date(n)
  const two = (x: number) => String(x).padStart(2, '0')
  return { year: d.getFullYear(), month: d.getMonth() + 1, day: d.getDate(), hour: two(d.getHours()), minute: two(d.getMinutes()) }
}
