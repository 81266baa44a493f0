// The only HTML these pages build: the text escaped piece by piece, with each case-insensitive
// match of the keyword wrapped. Matching runs on the raw text, so a keyword like "amp" can never
// land inside an entity the escaping produced, and "<b>" still matches a literal "<b>".

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }

export function escapeHtmlText(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ESCAPES[c])
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
}

export function highlightKeyword(text: unknown, keyword: unknown, tag: 'span' | 'mark' = 'span'): string {
  const raw = typeof text === 'string' ? text : text === null || text === undefined ? '' : String(text)
  const needle = typeof keyword === 'string' ? keyword.trim() : ''
  if (!raw || !needle) return escapeHtmlText(raw)
  const open = tag === 'mark' ? '<mark>' : '<span class="highlight">'
  const close = tag === 'mark' ? '</mark>' : '</span>'
  const pattern = new RegExp(escapeRegExp(needle), 'gi')
  let out = ''
  let last = 0
  for (const m of raw.matchAll(pattern)) {
    const at = m.index ?? 0
    out += escapeHtmlText(raw.slice(last, at)) + open + escapeHtmlText(m[0]) + close
    last = at + m[0].length
  }
  return out + escapeHtmlText(raw.slice(last))
}
