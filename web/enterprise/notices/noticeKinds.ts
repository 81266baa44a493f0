// The enterprise notice list's rules: which inbox items belong on it, how each type reads and
// where a tap leads, paging per bucket, merging and the relative time of the notice pages.
export interface NoticeItem {
  id: string
  type: string
  bucket?: string
  title?: string
  body?: string
  subtitle?: string
  payload?: Record<string, unknown>
  status?: string
  readAt?: string | null
  createdAt?: string | null
  updatedAt?: string | null
  lastEventAt?: string | null
}

type T = (key: string, named?: Record<string, unknown>) => string

export const ENTERPRISE_NOTICE_TYPES = [
  'enterprise.invitation',
  'enterprise.removed',
  'enterprise.quit',
  'enterprise.reactivated',
  'enterprise.transfer.request',
  'enterprise.transfer.rejected',
] as const

export const JOIN_APPLICATION = 'approval.turn'

export function isJoinApplication(n: { type?: unknown; payload?: Record<string, unknown> }): boolean {
  return n.type === JOIN_APPLICATION && n.payload?.kind === 'enterprise.join_application'
}

/** Whether an item (or a pushed notification) belongs on the enterprise notice list. */
export function isEnterpriseNotice(n: { type?: unknown; payload?: Record<string, unknown> }): boolean {
  return (ENTERPRISE_NOTICE_TYPES as readonly unknown[]).includes(n.type) || isJoinApplication(n)
}

export type Tone = 'primary' | 'warning' | 'danger' | 'success'

export interface NoticeView {
  title: string
  body: string
  subtitle: string
  tag: string
  tone: Tone
  /** Where a tap leads after marking it read ('' = nowhere). */
  route: string
  /** Invitations, transfer requests and join applications are answered elsewhere. */
  actionable: boolean
}

const p = (n: NoticeItem, key: string) => {
  const v = n.payload?.[key]
  return typeof v === 'string' ? v.trim() : ''
}

export function noticeView(n: NoticeItem, t: T): NoticeView {
  const k = (key: string, named?: Record<string, unknown>) => t(`enterpriseNotifications.${key}`, named)
  const enterpriseName = p(n, 'enterpriseName') || k('unknownEnterprise')
  const base = { title: n.title || k('defaultTitle'), body: n.body || '', subtitle: n.subtitle || '', tag: '', tone: 'primary' as Tone, route: '', actionable: false }
  if (isJoinApplication(n)) {
    return { ...base, title: k('joinApplicationTitle'), body: k('joinApplicationBody', { enterpriseName }), subtitle: p(n, 'applicantName') || k('unknownUser'), tag: k('typeJoinApplication'), route: '/enterprise-join-applications', actionable: true }
  }
  switch (n.type) {
    case 'enterprise.invitation':
      return { ...base, title: k('invitationTitle'), body: k('invitationBody', { enterpriseName }), subtitle: p(n, 'inviterName') || k('unknownUser'), tag: k('typeInvitation'), route: '/enterprise-invitations', actionable: true }
    case 'enterprise.transfer.request':
      return { ...base, title: k('transferRequestTitle'), body: k('transferRequestBody', { enterpriseName }), subtitle: p(n, 'fromUserName') || k('unknownUser'), tag: k('typeTransfer'), tone: 'warning', route: '/enterprise-transfer-requests', actionable: true }
    case 'enterprise.removed': {
      const operatorName = p(n, 'operatorName') || k('unknownOperator')
      const reason = p(n, 'reason')
      return { ...base, title: k('removedTitle'), body: k('removedBody', { enterpriseName }), subtitle: reason ? k('removedSubtitleWithReason', { operatorName, reason }) : k('removedSubtitle', { operatorName }), tag: k('typeRemoval'), tone: 'danger' }
    }
    case 'enterprise.quit':
      return { ...base, title: k('quitTitle'), body: k('quitBody', { quitUserName: p(n, 'quitUserName') || k('unknownUser'), enterpriseName }), subtitle: '', tag: k('typeQuit'), tone: 'warning' }
    case 'enterprise.reactivated':
      return { ...base, title: k('reactivatedTitle'), body: k('reactivatedBody', { enterpriseName }), subtitle: '', tag: k('typeReactivated'), tone: 'success' }
    case 'enterprise.transfer.rejected': {
      const reason = p(n, 'reason')
      return { ...base, title: k('transferRejectedTitle'), body: reason ? k('transferRejectedBodyWithReason', { enterpriseName, reason }) : k('transferRejectedBody', { enterpriseName }), subtitle: '', tag: k('typeTransferRejected'), tone: 'warning', route: '/enterprise-transfer-requests' }
    }
    default:
      return base
  }
}

export function noticeTime(n: NoticeItem): string | null {
  return n.lastEventAt || n.updatedAt || n.createdAt || null
}

const millis = (v: unknown) => (typeof v === 'number' ? v : Date.parse(String(v ?? '')))

/** Items merged by id (the newer copy wins), newest first. */
export function mergeNotices(held: readonly NoticeItem[], fresh: readonly NoticeItem[]): NoticeItem[] {
  const byId = new Map<string, NoticeItem>()
  for (const n of [...held, ...fresh]) if (n?.id) byId.set(String(n.id), n)
  return [...byId.values()].sort((a, b) => (millis(noticeTime(b)) || 0) - (millis(noticeTime(a)) || 0))
}

/** Whether a bucket has another page: its page is below `pages` (else the pages its total makes). */
export function hasMorePages(page: number, pagination: { pages?: unknown; total?: unknown; limit?: unknown } | undefined, limit = 20): boolean {
  const pages = Number(pagination?.pages)
  if (Number.isFinite(pages)) return page < pages
  const total = Number(pagination?.total)
  const per = Number(pagination?.limit) || limit
  return Number.isFinite(total) ? page < Math.ceil(total / per) : false
}

/**
 * "刚刚", minutes, hours, days ago within a week, else the short date; the keys under `prefix`
 * (`justNow`, `minutesAgo`, `hoursAgo`, `daysAgo`).
 */
export function relativeTime(v: unknown, t: T, prefix: string, later: (ms: number) => string, now = Date.now()): string {
  const n = millis(v)
  if (!Number.isFinite(n)) return ''
  const diff = now - n
  if (diff < 60_000) return t(`${prefix}.justNow`)
  if (diff < 3_600_000) return t(`${prefix}.minutesAgo`, { n: Math.floor(diff / 60_000) })
  if (diff < 86_400_000) return t(`${prefix}.hoursAgo`, { n: Math.floor(diff / 3_600_000) })
  if (diff < 7 * 86_400_000) return t(`${prefix}.daysAgo`, { n: Math.floor(diff / 86_400_000) })
  return later(n)
}
