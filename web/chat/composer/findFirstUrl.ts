// Finding the address a link preview is made for. Explicit http(s) addresses win over www.
// addresses, which win over bare domains; within a kind the earliest wins.

const URL_CHARS = '[^\\s<>"{}|\\\\^`\\[\\]]'
const TRAILING = /[.,;:!?)\]}]+$/
const LABEL = '[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?'

const HTTP_RUN = new RegExp(`https?:\\/\\/${URL_CHARS}+`, 'gi')
const WWW_RUN = new RegExp(`(^|\\s)(www\\.${URL_CHARS}+)`, 'gi')
const TOKEN_RUN = new RegExp(`(^|\\s)(${URL_CHARS}+)`, 'gi')
// A bare domain is taken whole: every label up to a top-level part of letters, then a path.
const BARE_DOMAIN = new RegExp(`^(?:${LABEL}\\.)+[a-z]{2,}(?:\\/${URL_CHARS}*)?$`, 'i')

export interface FoundUrl {
  /** The address as it will be fetched and sent. */
  url: string
  /** Where its text stands in the input (after trimming trailing punctuation). */
  start: number
  end: number
}

function parses(candidate: string): boolean {
  try {
    const u = new URL(candidate)
    return u.protocol === 'http:' || u.protocol === 'https:'
  } catch {
    return false
  }
}

function clean(raw: string): string {
  return raw.trim().replace(TRAILING, '')
}

export function locateFirstUrl(text: string): FoundUrl | null {
  if (!text) return null
  const candidates: FoundUrl[] = []
  for (const m of text.matchAll(HTTP_RUN)) {
    const body = clean(m[0])
    candidates.push({ url: body, start: m.index!, end: m.index! + body.length })
  }
  for (const m of text.matchAll(WWW_RUN)) {
    const body = clean(m[2]!)
    const start = m.index! + m[1]!.length
    candidates.push({ url: `https://${body}`, start, end: start + body.length })
  }
  for (const m of text.matchAll(TOKEN_RUN)) {
    const body = clean(m[2]!)
    if (/^www\./i.test(body) || !BARE_DOMAIN.test(body)) continue
    const start = m.index! + m[1]!.length
    candidates.push({ url: `https://${body}`, start, end: start + body.length })
  }
  return candidates.find((c) => parses(c.url)) ?? null
}

export function findFirstUrl(text: string): string | null {
  return locateFirstUrl(text)?.url ?? null
}
