// Article bodies: older writers left markdown-like or plain text, the editor writes HTML. Every
// body is shown through `renderArticleHtml`, which converts text, then sanitises under the
// display policy: a short list of elements and attributes, links and sources only to http(s),
// mailto or in-app paths, and inline styles limited to layout and colour (no positioning, so an
// author cannot lay a fake screen over the application).
import DOMPurify from 'dompurify'

const TAG_SHAPE = /<\/?[a-zA-Z][^>]*>/

export function escapeArticleText(s: string): string {
  return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;')
}

const MARKDOWN_SIGNS = [
  /^#{1,6} /m,
  /^> /m,
  /^[*\-+] /m,
  /^\d+\. /m,
  /```/,
  /\*\*[^*\n]+\*\*/,
  /\[[^\]\n]+\]\([^)\n]+\)/,
]

const attr = (s: string) => s.replace(/`/g, '&#96;')

function inline(raw: string): string {
  let s = escapeArticleText(raw)
  s = s.replace(/!\[([^\]]*)\]\(([^)\s]+)\)/g, (_m, alt: string, src: string) => `<img src="${attr(src)}" alt="${attr(alt)}">`)
  s = s.replace(/\[([^\]]+)\]\(([^)\s]+)\)/g, (_m, label: string, href: string) => `<a href="${attr(href)}" target="_blank" rel="noopener noreferrer">${label}</a>`)
  s = s.replace(/`([^`]+)`/g, '<code>$1</code>')
  s = s.replace(/\*\*\*([^*]+)\*\*\*/g, '<strong><em>$1</em></strong>')
  s = s.replace(/\*\*([^*]+)\*\*/g, '<strong>$1</strong>')
  s = s.replace(/~~([^~]+)~~/g, '<s>$1</s>')
  s = s.replace(/\*([^*]+)\*/g, '<em>$1</em>')
  return s
}

const RULE = /^\s*(?:-{3,}|\*{3,}|_{3,})\s*$/
const HEADING = /^(#{1,6}) (.*)$/
const QUOTE = /^>/
const BULLET = /^[*\-+] (.*)$/
const NUMBERED = /^\d+\. (.*)$/
const isBlockStart = (line: string) => RULE.test(line) || HEADING.test(line) || QUOTE.test(line) || BULLET.test(line) || NUMBERED.test(line)

function markdownToHtml(text: string): string {
  const lines = text.split('\n')
  const out: string[] = []
  let i = 0
  while (i < lines.length) {
    const line = lines[i]!
    if (!line.trim()) {
      i++
      continue
    }
    if (RULE.test(line)) {
      out.push('<hr>')
      i++
      continue
    }
    const heading = HEADING.exec(line)
    if (heading) {
      const n = heading[1]!.length
      out.push(`<h${n}>${inline(heading[2]!)}</h${n}>`)
      i++
      continue
    }
    if (QUOTE.test(line)) {
      const parts: string[][] = [[]]
      while (i < lines.length && QUOTE.test(lines[i]!)) {
        const body = lines[i]!.replace(/^> ?/, '')
        if (body.trim()) parts[parts.length - 1]!.push(inline(body))
        else parts.push([])
        i++
      }
      const paras = parts.filter((p) => p.length).map((p) => `<p>${p.join('<br>')}</p>`)
      out.push(`<blockquote>${paras.join('')}</blockquote>`)
      continue
    }
    const list = BULLET.test(line) ? ([BULLET, 'ul'] as const) : NUMBERED.test(line) ? ([NUMBERED, 'ol'] as const) : null
    if (list) {
      const [pattern, tag] = list
      const items: string[] = []
      let m: RegExpExecArray | null
      while (i < lines.length && (m = pattern.exec(lines[i]!))) {
        items.push(`<li>${inline(m[1]!)}</li>`)
        i++
      }
      out.push(`<${tag}>${items.join('')}</${tag}>`)
      continue
    }
    const para: string[] = []
    while (i < lines.length && lines[i]!.trim() && (para.length === 0 || !isBlockStart(lines[i]!))) {
      para.push(inline(lines[i]!))
      i++
    }
    out.push(`<p>${para.join('<br>')}</p>`)
  }
  return out.join('').trim()
}

/** Article text as HTML: HTML stays as it is, markdown-like text is converted, plain text becomes paragraphs. */
export function toRichTextHtml(value: unknown): string {
  const text = typeof value === 'string' ? value : value === null || value === undefined ? '' : String(value)
  if (!text.trim()) return ''
  if (TAG_SHAPE.test(text)) return text
  const normal = text.replace(/\r\n?/g, '\n')
  if (MARKDOWN_SIGNS.some((re) => re.test(normal.trim()))) return markdownToHtml(normal)
  return normal
    .replace(/\s+$/, '')
    .split(/\n{2,}/)
    .filter((part) => part.trim())
    .map((part) => `<p>${escapeArticleText(part).replace(/\n/g, '<br>')}</p>`)
    .join('')
}

// ---- the display policy ----------------------------------------------------------------------

export const ARTICLE_TAGS = [
  'p', 'br', 'div', 'span', 'strong', 'b', 'em', 'i', 'u', 's', 'blockquote', 'pre', 'code',
  'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'ul', 'ol', 'li', 'a', 'img', 'video', 'source', 'hr',
]
export const ARTICLE_ATTRS = [
  'href', 'title', 'target', 'rel', 'src', 'alt', 'controls', 'preload', 'playsinline',
  'webkit-playsinline', 'poster', 'width', 'height', 'muted', 'type', 'style',
]
const STYLE_PROPERTIES = new Set([
  'text-align', 'color', 'background-color', 'font-weight', 'font-style', 'text-decoration',
  'width', 'height', 'max-width', 'margin', 'padding', 'border-radius', 'display',
])
const SAFE_URI = /^(?:https?:|mailto:|\/)/i
const URI_ATTRS = new Set(['href', 'src', 'poster'])

/** The declarations of a style attribute that the policy keeps. */
export function filterArticleStyle(style: string): string {
  const kept: string[] = []
  for (const decl of style.split(';')) {
    const colon = decl.indexOf(':')
    if (colon < 0) continue
    const name = decl.slice(0, colon).trim().toLowerCase()
    const value = decl.slice(colon + 1).trim()
    if (!STYLE_PROPERTIES.has(name) || !value) continue
    // No resource loads, expressions, escapes or comments inside a kept value.
    if (/url\s*\(|expression\s*\(|image-set|javascript:|[\\<>]|\/\*/i.test(value)) continue
    kept.push(`${name}: ${value}`)
  }
  return kept.join('; ')
}

let purifier: ReturnType<typeof DOMPurify> | null = null
function articlePurifier(): ReturnType<typeof DOMPurify> {
  if (!purifier) {
    purifier = DOMPurify(window)
    purifier.addHook('uponSanitizeAttribute', (_node, data) => {
      const name = data.attrName
      if (URI_ATTRS.has(name)) {
        if (!SAFE_URI.test(data.attrValue.trim())) data.keepAttr = false
      } else if (name === 'style') {
        const kept = filterArticleStyle(data.attrValue)
        if (kept) data.attrValue = kept
        else data.keepAttr = false
      } else if (name === 'target') {
        if (data.attrValue !== '_blank') data.keepAttr = false
      }
    })
  }
  return purifier
}

/** Step two of the policy: the sanitiser over converted HTML. */
export function sanitizeArticleHtml(html: string): string {
  if (!html) return ''
  return articlePurifier().sanitize(html, {
    // Text nodes are kept explicitly: without KEEP_CONTENT the sanitiser would drop them too.
    ALLOWED_TAGS: [...ARTICLE_TAGS, '#text'],
    ALLOWED_ATTR: ARTICLE_ATTRS,
    FORBID_TAGS: ['script', 'style', 'iframe', 'object', 'embed', 'form', 'input', 'button'],
    FORBID_ATTR: ['onerror', 'onload', 'onclick', 'onmouseover'],
    ALLOW_DATA_ATTR: false,
    KEEP_CONTENT: false,
  }) as string
}

/** The text of some HTML, parsed inertly, without the contents of scripts, styles and templates. */
export function articleTextOf(html: string): string {
  if (!html) return ''
  const doc = new DOMParser().parseFromString(html, 'text/html')
  doc.querySelectorAll('script, style, template, noscript').forEach((el) => el.remove())
  return doc.body?.textContent ?? ''
}

const VISIBLE_ELEMENTS = 'img, video, hr, ul, ol, li, h1, h2, h3, h4, h5, h6, blockquote, pre, code, a, strong, em, b, i, u, s'

function hasContent(html: string): boolean {
  if (!html) return false
  const doc = new DOMParser().parseFromString(html, 'text/html')
  return !!doc.body.textContent?.trim() || !!doc.body.querySelector(VISIBLE_ELEMENTS)
}

/** An article body as the page shows it. */
export function renderArticleHtml(content: unknown): string {
  const converted = toRichTextHtml(content)
  if (!converted) return ''
  const sanitized = sanitizeArticleHtml(converted)
  let body = sanitized
  if (!articleTextOf(sanitized).trim()) {
    const text = articleTextOf(typeof content === 'string' ? content : String(content ?? ''))
    body = text.trim() ? sanitizeArticleHtml(toRichTextHtml(text)) : ''
  }
  return hasContent(body) ? body : sanitized
}

/** A card's preview of a body: its text, at most 100 characters and "..." when longer. */
export function articlePreview(content: unknown, max = 100): string {
  const text = articleTextOf(toRichTextHtml(content)).replace(/\s+/g, ' ').trim()
  const chars = [...text]
  return chars.length > max ? `${chars.slice(0, max).join('')}...` : text
}

/** Where a click on a body link goes: in the app, outside in a new window, or nowhere. */
export function articleLinkTarget(href: string, ...origins: string[]): { inApp: string } | { outside: string } | null {
  let u = href.trim()
  // Our own addresses (the brand's app address, this page's origin) lead inside the app.
  const own = origins.map((o) => o.replace(/\/+$/, '')).find((o) => o && u.startsWith(`${o}/`))
  if (own) u = u.slice(own.length)
  if (u.startsWith('/article/')) return { inApp: u }
  if (/^(?:https?:|mailto:)/i.test(u)) return { outside: u }
  return null
}
