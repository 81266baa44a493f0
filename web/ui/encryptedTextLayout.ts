// Line layout of canvas-drawn text: measuring, wrapping and cutting with an ellipsis.

export type Measure = (text: string) => number

const ELLIPSIS = '…'

export const FONT_WEIGHTS: Record<string, number> = { normal: 400, regular: 400, medium: 500, semibold: 600, bold: 700 }

export function resolveFontWeight(weight: string | number): string {
  if (typeof weight === 'number') return String(weight)
  return String(FONT_WEIGHTS[weight] ?? weight)
}

/** Measure with letter spacing; a zero measure falls back to an estimate (chars × size × 0.58). */
export function makeMeasure(raw: (s: string) => number, fontSize: number, letterSpacing: number): Measure {
  return (text: string) => {
    if (!text) return 0
    const chars = Array.from(text)
    let w: number
    if (letterSpacing) {
      w = chars.reduce((sum, ch) => sum + raw(ch) + letterSpacing, 0) - letterSpacing
    } else {
      w = raw(text)
    }
    if (!w) w = chars.length * fontSize * 0.58
    return w
  }
}

export function cutToWidth(text: string, width: number, measure: Measure): string {
  if (measure(text) <= width) return text
  const chars = Array.from(text)
  for (let n = chars.length - 1; n > 0; n--) {
    const candidate = chars.slice(0, n).join('') + ELLIPSIS
    if (measure(candidate) <= width) return candidate
  }
  return ELLIPSIS
}

function wrapLine(line: string, width: number, measure: Measure): string[] {
  if (!line) return ['']
  const out: string[] = []
  let current = ''
  for (const ch of Array.from(line)) {
    if (current && measure(current + ch) > width) {
      out.push(current)
      current = ch
    } else {
      current += ch
    }
  }
  out.push(current)
  return out
}

export interface LayoutOptions {
  width: number // 0 = unlimited
  ellipsis: boolean
  maxLines: number // 0 = unlimited
}

export function layoutLines(text: string, opts: LayoutOptions, measure: Measure): string[] {
  if (!opts.width) return [text]
  if (opts.ellipsis && opts.maxLines <= 1) return [cutToWidth(text.replace(/\n/g, ' '), opts.width, measure)]
  const lines = text.split('\n').flatMap((l) => wrapLine(l, opts.width, measure))
  if (opts.maxLines > 0 && lines.length > opts.maxLines) {
    const kept = lines.slice(0, opts.maxLines - 1)
    const rest = lines.slice(opts.maxLines - 1).join('')
    kept.push(cutToWidth(rest, opts.width, measure))
    return kept
  }
  return lines
}
