// Cutting long texts into pieces the service accepts, preferring natural break points and never
// cutting through a mention.

export const SPLIT_LIMIT = 2000

/** White space, the ideographic space and the punctuation that ends a mention. */
export const MENTION_DELIMITER = /[\s\u3000\n\r\t,，。.!！？、:：;；()（）[\]【】{}<>《》]/

const isDelimiter = (ch: string): boolean => MENTION_DELIMITER.test(ch)

export interface TextPiece {
  text: string
  /** Offset in the original text where this piece's untrimmed part begins. */
  start: number
}

function lastAtOrBefore(text: string, needle: string, limit: number): number {
  return text.lastIndexOf(needle, limit)
}

function chooseCut(rest: string, limit: number): number {
  const low = 0.3 * limit
  const lb = lastAtOrBefore(rest, '\n', limit)
  if (lb > low) return lb + 1
  const stop = lastAtOrBefore(rest, '。', limit)
  if (stop > low) return stop + 1
  const dot = lastAtOrBefore(rest, '. ', limit)
  if (dot > low) return dot + 2
  const mark = Math.max(...['？', '?', '！', '!'].map((m) => lastAtOrBefore(rest, m, limit)))
  if (mark > low) return mark + 1
  const space = lastAtOrBefore(rest, ' ', limit)
  if (space > 0.5 * limit) return space + 1
  return limit
}

/** Moves a cut that would fall inside a mention: before its at sign, or past its end. */
function keepMentionWhole(rest: string, cut: number, limit: number): number {
  let runStart = cut
  while (runStart > 0 && !isDelimiter(rest[runStart - 1]!)) runStart--
  const at = rest.slice(runStart, cut).indexOf('@')
  if (at < 0) return cut
  const atPos = runStart + at
  if (atPos > 0.3 * limit) return atPos
  let end = cut
  while (end < rest.length && !isDelimiter(rest[end]!)) end++
  return end
}

/** The pieces with their offsets in `text`; empty pieces are dropped. */
export function splitLongTextPieces(text: string, limit = SPLIT_LIMIT): TextPiece[] {
  if (text.length <= limit) return text ? [{ text, start: 0 }] : []
  const pieces: TextPiece[] = []
  let offset = 0
  let rest = text
  while (rest) {
    if (rest.length <= limit) {
      const piece = rest.trim()
      if (piece) pieces.push({ text: piece, start: offset })
      break
    }
    let cut = keepMentionWhole(rest, chooseCut(rest, limit), limit)
    if (cut <= 0) cut = limit
    const piece = rest.slice(0, cut).trim()
    if (piece) pieces.push({ text: piece, start: offset })
    const tail = rest.slice(cut)
    const lead = tail.length - tail.trimStart().length
    offset += cut + lead
    rest = tail.slice(lead).trimEnd()
  }
  return pieces
}

export function splitLongText(text: string, limit = SPLIT_LIMIT): string[] {
  return splitLongTextPieces(text, limit).map((p) => p.text)
}
