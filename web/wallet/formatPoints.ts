// How an amount of points is written. Pure: the display settings are passed in, so the bubbles,
// the wallet pages and the red-packet views all write amounts the same way.

export interface PointsDisplay {
  pointsDisplaySymbol?: string
  pointsSymbolPosition?: string
  pointsAmountPrefix?: string
  pointsAmountSuffix?: string
  amountFractionDigits?: number
}

export interface FormatPointsOptions {
  /** Put in front of everything; the number itself never carries a minus sign. */
  sign?: string
}

const trimmed = (v: unknown): string => (typeof v === 'string' ? v.trim() : '')

function fractionDigits(v: unknown): number {
  if (typeof v !== 'number' || !Number.isFinite(v) || v < 0 || v > 4) return 0
  return Math.trunc(v)
}

export function formatPoints(value: unknown, display: PointsDisplay = {}, options: FormatPointsOptions = {}): string {
  const n = typeof value === 'number' && Number.isFinite(value) ? Math.abs(value) : 0
  const digits = fractionDigits(display.amountFractionDigits)
  let out = n.toLocaleString('en-US', { minimumFractionDigits: digits, maximumFractionDigits: digits })
  const symbol = trimmed(display.pointsDisplaySymbol)
  if (symbol) out = display.pointsSymbolPosition === 'prefix' ? `${symbol}${out}` : `${out} ${symbol}`
  out = `${trimmed(display.pointsAmountPrefix)}${out}${trimmed(display.pointsAmountSuffix)}`
  return `${options.sign ?? ''}${out}`
}
