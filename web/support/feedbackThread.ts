// The conversation of a feedback item or report: the user's description and supplements and the
// service's replies, oldest first (or the ready-made thread the service sends).
import { replyText, repliesOf } from './feedbackRules'

type Rec = Record<string, unknown>
type T = (key: string, params?: Record<string, unknown>) => string

export interface ThreadEntry {
  role: 'user' | 'admin'
  content: string
  images: string[]
  createdAt: string
  avatar: string
}

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '')
const list = (v: unknown): string[] => (Array.isArray(v) ? v.map(text).filter(Boolean) : [])
const timeOf = (s: string) => {
  const n = Date.parse(s)
  return Number.isFinite(n) ? n : 0
}

/** The first non-blank text of the description, related messages or supplements. */
export function summaryText(item: Rec): string {
  const desc = text(item.description).trim()
  if (desc) return desc
  const related = Array.isArray(item.relatedMessages) ? (item.relatedMessages as Rec[]) : []
  for (const m of related) {
    const c = typeof m.content === 'string' ? m.content : text((m.content as Rec | undefined)?.text)
    if (c.trim()) return c.trim()
  }
  const sups = Array.isArray(item.userSupplements) ? (item.userSupplements as Rec[]) : []
  for (const s of sups) if (text(s.content).trim()) return text(s.content).trim()
  return ''
}

export function buildThread(item: Rec, t: T): ThreadEntry[] {
  const author = (item.userId && typeof item.userId === 'object' ? item.userId : {}) as Rec
  const userAvatar = text(author.avatar)
  if (Array.isArray(item.thread)) {
    const given = (item.thread as Rec[]).map((e) => ({
      role: e.role === 'admin' ? ('admin' as const) : ('user' as const),
      content: text(e.content),
      images: list(e.images),
      createdAt: text(e.createdAt),
      avatar: text(e.avatar),
    }))
    if (!given.some((e) => e.role === 'user' && e.content.trim())) given.unshift({ role: 'user', content: summaryText(item), images: [], createdAt: text(item.createdAt), avatar: userAvatar })
    return given
  }
  const out: ThreadEntry[] = [{ role: 'user', content: text(item.description), images: list(item.images), createdAt: text(item.createdAt), avatar: userAvatar }]
  for (const s of Array.isArray(item.userSupplements) ? (item.userSupplements as Rec[]) : [])
    out.push({ role: 'user', content: text(s.content), images: list(s.images), createdAt: text(s.createdAt), avatar: userAvatar })
  for (const r of repliesOf(item)) {
    const by = (r.repliedBy && typeof r.repliedBy === 'object' ? r.repliedBy : {}) as Rec
    out.push({ role: 'admin', content: replyText(r, t), images: list(r.images), createdAt: text(r.repliedAt), avatar: text(by.avatar) })
  }
  return out.map((e, i) => ({ e, i })).sort((a, b) => timeOf(a.e.createdAt) - timeOf(b.e.createdAt) || a.i - b.i).map((x) => x.e)
}
