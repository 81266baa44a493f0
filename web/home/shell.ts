// The home shell's rules: which layout, which pages stay alive and under what key, the navigation
// items and when they are active, and how a count reads on a badge.

export const DESKTOP_MIN_WIDTH = 768

export function isDesktopWidth(width: number): boolean {
  return width >= DESKTOP_MIN_WIDTH
}

export interface RouteKeyLike {
  name?: unknown
  path?: string
}

/** Per user, so another account signed in on this window never sees a kept page of the first. */
export function pageCacheKey(route: RouteKeyLike, userId: string | number | null | undefined): string {
  const uid = userId === null || userId === undefined || userId === '' ? 'anon' : String(userId)
  const name = typeof route.name === 'string' && route.name ? route.name : ''
  if (name === 'Messages') return `Messages-${uid}`
  if (name === 'NewFriends') return `NewFriends-${uid}`
  return `${name || route.path || ''}-${uid}`
}

export function isKeptAlive(route: RouteKeyLike, customerServiceSplit = false): boolean {
  if (route.name === 'NewFriends') return true
  return route.name === 'Messages' && !customerServiceSplit
}

export type NavKey = 'messages' | 'contacts' | 'discover' | 'me'

export const NAV_ITEMS: readonly { key: NavKey; path: string; labelKey: string }[] = [
  { key: 'messages', path: '/messages', labelKey: 'nav.messages' },
  { key: 'contacts', path: '/contacts', labelKey: 'nav.contacts' },
  { key: 'discover', path: '/discover', labelKey: 'nav.discover' },
  { key: 'me', path: '/me', labelKey: 'nav.me' },
]

export function isNavActive(current: string, itemPath: string): boolean {
  return current === itemPath || current.startsWith(itemPath + '/')
}

const whole = (n: unknown): number => {
  const v = Math.floor(Number(n))
  return Number.isFinite(v) && v > 0 ? v : 0
}

/** A plain badge: nothing at 0, "99+" above 99. */
export function badgeText(n: unknown): string {
  const v = whole(n)
  if (!v) return ''
  return v > 99 ? '99+' : String(v)
}

/** The stacked badge of unmuted and muted counts: the total, muted style when only muted count. */
export function badgeStack(unmuted: unknown, muted: unknown): { text: string; muted: boolean } | null {
  const u = whole(unmuted)
  const m = whole(muted)
  if (u + m === 0) return null
  return { text: badgeText(u + m), muted: u === 0 }
}

/** Route names whose page shows beside the conversation list in customer-service mode. */
export const CS_SPLIT_ROUTES: ReadonlySet<string> = new Set([
  'Messages',
  'Chat',
  'CustomerServiceDesk',
  'NewFriends',
  'ServiceNotifications',
  'ApprovalNotifications',
  'GroupNotifications',
  'EnterpriseNotifications',
  'SystemNotifications',
  'Calendar',
  'CalendarNew',
  'CalendarDetail',
  'CalendarEdit',
  'CalendarReminders',
  'HelpFeedbackHistory',
  'HelpReportHistory',
  'EnterpriseInvitations',
  'EnterpriseJoinApplications',
  'EnterpriseTransferRequests',
  'EnterpriseRemovals',
  'EnterpriseQuits',
  'GroupRemovals',
  'GroupJoinRequests',
])
