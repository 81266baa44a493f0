// Message text as HTML: mentions as spans, http(s) links as anchors, line breaks, everything else
// escaped. Every piece taken from the message is escaped where it is put in, and the result
// passes DOMPurify with only the three elements this produces.

import DOMPurify from 'dompurify'

export interface MentionEntry {
  userId?: unknown
  name?: unknown
}

export interface MessageHtmlOptions {
  mentions?: MentionEntry[] | null
  /** Show links shortened (default on). */
  shortenUrls?: boolean
  urlLimit?: number
}

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }

export function escapeHtml(value: unknown): string {
  return String(value ?? '').replace(/[&<>"']/g, (c) => ESCAPES[c])
}

function escapeRegExp(value: string): string {
  return value.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
}

/** A long URL as host and path cut to fit; a host too long on its own is cut alone. */
export function shortenUrl(url: string, limit = 50): string {
  if (url.length <= limit) return url
  let host: string
  let rest: string
  try {
    const u = new URL(url)
    host = u.host
    rest = `${u.pathname === '/' ? '' : u.pathname}${u.search}${u.hash}`
  } catch {
    return `${url.slice(0, Math.max(0, limit - 3))}...`
  }
  if (host.length > limit - 10) return `${host.slice(0, Math.max(0, limit - 10))}...`
  const shown = host + rest
  if (shown.length <= limit) return shown
  return `${shown.slice(0, Math.max(host.length, limit - 3))}...`
}

interface Piece {
  start: number
  end: number
  html: string
}

const URL_PATTERN = /https?:\/\/[^\s<>"'`]+/gi
const TRAILING_PUNCT = /[.,;:!?，。；：！？、)\]}>'"]+$/u

function linkPieces(text: string, shorten: boolean, limit: number): Piece[] {
  const pieces: Piece[] = []
  for (const m of text.matchAll(URL_PATTERN)) {
    const url = m[0].replace(TRAILING_PUNCT, '')
    let href: URL
    try {
      href = new URL(url)
    } catch {
      continue
    }
    if (href.protocol !== 'http:' && href.protocol !== 'https:') continue
    const shown = shorten ? shortenUrl(url, limit) : url
    pieces.push({
      start: m.index,
      end: m.index + url.length,
      html: `<a class="message-link" href="${escapeHtml(href.href)}" target="_blank" rel="noopener noreferrer">${escapeHtml(shown)}</a>`,
    })
  }
  return pieces
}

function mentionPieces(text: string, mentions: MentionEntry[]): Piece[] {
  const pieces: Piece[] = []
  // Longer names first, so "@Ann Lee" wins over "@Ann".
  const entries = mentions
    .map((m) => ({ userId: String(m?.userId ?? ''), name: typeof m?.name === 'string' ? m.name : '' }))
    .filter((m) => m.name)
    .sort((a, b) => b.name.length - a.name.length)
  for (const { userId, name } of entries) {
    const pattern = new RegExp(`@${escapeRegExp(name)}(?=$|\\s|\\p{P})`, 'gu')
    for (const m of text.matchAll(pattern)) {
      pieces.push({
        start: m.index,
        end: m.index + m[0].length,
        html: `<span class="message-mention" data-mention-user-id="${escapeHtml(userId)}">${escapeHtml(m[0])}</span>`,
      })
    }
  }
  return pieces
}

const plain = (s: string): string => escapeHtml(s).replace(/\r\n|\r|\n/g, '<br>')

const HTTP_HREF = /^https?:\/\//i
const SANITIZE_CONFIG = {
  ALLOWED_TAGS: ['a', 'span', 'br'],
  ALLOWED_ATTR: ['class', 'href', 'target', 'rel', 'data-mention-user-id'],
}

// An instance of our own: its link hook must not reach other users of the sanitiser.
let purifier: ReturnType<typeof DOMPurify> | null = null
function messagePurifier(): ReturnType<typeof DOMPurify> {
  if (!purifier) {
    purifier = DOMPurify(window)
    purifier.addHook('uponSanitizeAttribute', (_node, data) => {
      if (data.attrName === 'href' && !HTTP_HREF.test(data.attrValue.trim())) data.keepAttr = false
    })
  }
  return purifier
}

/** Only links, mention spans and line breaks survive, and links only to http(s) addresses. */
export function sanitizeMessageHtml(html: string): string {
  return messagePurifier().sanitize(html, SANITIZE_CONFIG)
}

/** The markup of a text message as built, before the sanitiser. */
export function buildMessageHtml(text: unknown, options: MessageHtmlOptions = {}): string {
  const source = typeof text === 'string' ? text : String(text ?? '')
  if (!source) return ''
  const candidates = [
    ...mentionPieces(source, Array.isArray(options.mentions) ? options.mentions : []),
    ...linkPieces(source, options.shortenUrls !== false, options.urlLimit ?? 50),
  ].sort((a, b) => a.start - b.start || b.end - a.end)

  let html = ''
  let at = 0
  for (const piece of candidates) {
    if (piece.start < at) continue
    html += plain(source.slice(at, piece.start)) + piece.html
    at = piece.end
  }
  html += plain(source.slice(at))
  return html
}

/** The HTML of a text message, safe to put into the page. */
export function renderMessageHtml(text: unknown, options: MessageHtmlOptions = {}): string {
  const html = buildMessageHtml(text, options)
  return html ? sanitizeMessageHtml(html) : ''
}
