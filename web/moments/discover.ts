// The discover page's rules: banners and entries as the service configures them, the wallet and
// enterprise gates of entries, their badges, and the three hot moments.
import { normalizeMoment, type Moment } from './moment'

type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const str = (v: unknown): string => (v === undefined || v === null ? '' : String(v))

/** The list of a lenient reply: `data` of a success, `data.data` of a successful `data`, else an array. */
export function listOfReply(reply: unknown): unknown[] {
  const ok = (r: Rec) => r.success === true || Number(r.code) === 200 || Number(r.code) === 0
  if (isRec(reply)) {
    if (ok(reply) && Array.isArray(reply.data)) return reply.data
    if (isRec(reply.data) && ok(reply.data) && Array.isArray(reply.data.data)) return reply.data.data
    if (Array.isArray(reply.data)) return reply.data
  }
  return Array.isArray(reply) ? reply : []
}

const byOrder = (a: Rec, b: Rec) => (Number(a.order) || 0) - (Number(b.order) || 0)

export interface Banner {
  id: string
  title: string
  description: string
  image: string
  link: string
}

export function activeBanners(list: unknown[]): Banner[] {
  return list
    .filter(isRec)
    .filter((b) => b.active !== false)
    .sort(byOrder)
    .map((b, i) => ({ id: str(b.id ?? b._id) || `banner-${i}`, title: str(b.title), description: str(b.description), image: str(b.image), link: str(b.link) }))
}

export interface Entry {
  id: string
  label: string
  icon: string
  path: string
  badge: unknown
}

export interface WalletGates {
  walletEnabled: boolean
  pointsRechargeEnabled: boolean
}

/** Active entries in order, without the wallet entries the gates close. */
export function visibleEntries(list: unknown[], gates: WalletGates): Entry[] {
  return list
    .filter(isRec)
    .filter((e) => e.active !== false)
    .sort(byOrder)
    .map((e, i) => ({ id: str(e.id) || str(e._id) || `entry-${i}`, label: str(e.label), icon: str(e.icon), path: str(e.path).trim(), badge: e.badge }))
    .filter((e) => {
      if (e.path.startsWith('/wallet/recharge')) return gates.pointsRechargeEnabled
      if (e.path.startsWith('/wallet')) return gates.walletEnabled
      return true
    })
}

export const countText = (n: number): string => (n > 99 ? '99+' : n > 0 ? String(n) : '')

/** The badge an entry shows: unread likes and comments on moments, approvals waiting, else its own. */
export function entryBadge(e: Entry, summary: { moments?: { unreadLikesAndComments?: number }; approvals?: { pendingApprovalsForMe?: number } }): string {
  if (e.id === 'moments' || e.path === '/moments') return countText(Number(summary.moments?.unreadLikesAndComments) || 0)
  if ((e.path === '/approvals' || e.path.startsWith('/approvals/')) && !e.path.startsWith('/approvals/new')) {
    return countText(Number(summary.approvals?.pendingApprovalsForMe) || 0)
  }
  if (typeof e.badge === 'number') return countText(e.badge)
  return str(e.badge)
}

export const ENTRY_GRADIENTS = [
  'linear-gradient(135deg, #667eea 0%, #764ba2 100%)',
  'linear-gradient(135deg, #4facfe 0%, #00f2fe 100%)',
  'linear-gradient(135deg, #f093fb 0%, #f5576c 100%)',
  'linear-gradient(135deg, #11998e 0%, #38ef7d 100%)',
  'linear-gradient(135deg, #fa709a 0%, #fee140 100%)',
  'linear-gradient(135deg, #43e97b 0%, #38f9d7 100%)',
  'linear-gradient(135deg, #30cfd0 0%, #330867 100%)',
]

/** Whether opening the entry needs a current enterprise, and for which text. */
export function enterpriseNeed(path: string): 'checkIn' | 'approval' | null {
  if (path.startsWith('/checkIn')) return 'checkIn'
  if (path.startsWith('/approvals')) return 'approval'
  return null
}

/** Where a banner or entry link goes: the in-app browser for http(s), else a route. */
export function linkDestination(link: string, returnTo: string): { path: string; query?: Rec } | null {
  const l = link.trim()
  if (!l) return null
  if (/^https?:\/\//i.test(l)) return { path: '/browser', query: { url: l, returnTo } }
  return { path: l.startsWith('/') ? l : `/${l}` }
}

// ---- hot moments ----------------------------------------------------------------------------------

export type HotLabel = 'discover.hotPinned' | 'discover.hotToday' | 'discover.hotWeek' | 'discover.hotHistory' | 'discover.noData'

const dayKey = (d: Date) => `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`
function weekStart(d: Date): number {
  const s = new Date(d.getFullYear(), d.getMonth(), d.getDate())
  s.setDate(s.getDate() - ((s.getDay() + 6) % 7))
  return s.getTime()
}

function timeOf(m: Moment): Date | null {
  const v = m.timestamp
  const at = typeof v === 'number' ? v : Date.parse(str(v))
  return Number.isFinite(at) ? new Date(at) : null
}

const mostLiked = (list: Moment[], n: number) =>
  list
    .map((m, i) => ({ m, i }))
    .sort((a, b) => b.m.likeCount - a.m.likeCount || a.i - b.i)
    .slice(0, n)
    .map((x) => x.m)

/** The three hot moments: pinned ones first, then the most-liked of today, this week or before. */
export function pickHotMoments(raw: unknown[], now: Date): { moments: Moment[]; label: HotLabel } {
  const pub = raw.map(normalizeMoment).filter((m) => m.visibility === 'public')
  if (!pub.length) return { moments: [], label: 'discover.noData' }
  const pinned = pub.filter((m) => m.isPinned).slice(0, 3)
  const others = pub.filter((m) => !m.isPinned)
  const free = 3 - pinned.length
  const today = others.filter((m) => {
    const d = timeOf(m)
    return !!d && dayKey(d) === dayKey(now)
  })
  const week = others.filter((m) => {
    const d = timeOf(m)
    return !!d && d.getTime() >= weekStart(now) && d.getTime() <= now.getTime() + 60_000
  })
  let extra: Moment[] = []
  let group: HotLabel = 'discover.hotHistory'
  if (free > 0) {
    if (today.length) [extra, group] = [mostLiked(today, free), 'discover.hotToday']
    else if (week.length) [extra, group] = [mostLiked(week, free), 'discover.hotWeek']
    else extra = mostLiked(others, free)
  }
  const moments = [...pinned, ...extra]
  if (!moments.length) return { moments: [], label: 'discover.noData' }
  return { moments, label: pinned.length ? 'discover.hotPinned' : group }
}
