// The help centre's contact links and the bot deep link's match. Only web addresses with a host
// (and Telegram's own scheme for Telegram) are opened.
import { buildSettings } from '@/core/buildSettings'

function httpUrl(text: string): string | null {
  try {
    const u = new URL(text)
    return (u.protocol === 'http:' || u.protocol === 'https:') && u.hostname ? u.href : null
  } catch {
    return null
  }
}

/** The website row: "https://" in front of an address without a scheme. */
export function websiteUrl(value: string): string | null {
  const v = value.trim()
  if (!v) return null
  return httpUrl(/^https?:\/\//i.test(v) ? v : `https://${v}`)
}

/** The Telegram row: a full http(s) or tg link as given, else the handle's public web link. */
export function telegramUrl(value: string, host = buildSettings.TELEGRAM_WEB_HOST || 't.me'): string | null {
  const v = value.trim()
  if (!v) return null
  if (/^tg:\/\//i.test(v)) return v
  if (/^https?:\/\//i.test(v)) return httpUrl(v)
  const handle = v.replace(/^@/, '')
  if (!/^[A-Za-z0-9_]+$/.test(handle)) return null
  return httpUrl(`https://${host}/${handle}`)
}

type Rec = Record<string, unknown>

/** The bot whose username (trimmed, no leading "@", any case) is the name, with its id. */
export function findBot(list: unknown, name: string): string | null {
  const want = name.trim().replace(/^@/, '').toLowerCase()
  if (!want || !Array.isArray(list)) return null
  for (const u of list as Rec[]) {
    if (!u || u.isBot !== true) continue
    const uname = String(u.username ?? '').trim().replace(/^@/, '').toLowerCase()
    const id = u.id ?? u._id ?? u.userId
    if (uname === want && id) return String(id)
  }
  return null
}

/** The search reply's users: `data` as a list, else `data.users`, else `data.items`. */
export function searchResultList(data: unknown): unknown[] {
  if (Array.isArray(data)) return data
  const d = (data ?? {}) as Rec
  return Array.isArray(d.users) ? d.users : Array.isArray(d.items) ? d.items : []
}
