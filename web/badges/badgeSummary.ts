// The service's badge summary: every area's pending counts, normalised so that every count is a
// number and every time is a value or null, and the sums shown on the tabs, title and tray.

export interface BadgeSummary {
  conversations: { totalUnread: number; totalUnreadUnmuted: number }
  contacts: { pendingFriendRequests: number; lastActiveAt: string | null }
  enterprise: {
    pendingInvitations: number
    pendingTransfers: number
    pendingRemovals: number
    pendingQuits: number
    pendingTransferRejections: number
    pendingReactivations: number
    lastActiveAt: string | null
  }
  approvals: { unreadApprovalNotifications: number; pendingApprovalsForMe: number; lastActiveAt: string | null }
  groups: { pendingJoinRequests: number; pendingRemovals: number; byGroupId: Record<string, number>; lastActiveAt: string | null }
  calendar: { unreadReminders: number; lastActiveAt: string | null }
  moments: { unreadLikesAndComments: number; lastActiveAt: string | null }
  help: {
    unreadFeedbackReplies: number
    unreadReportReplies: number
    lastActiveAt: string | null
    feedbackLastActiveAt: string | null
    reportLastActiveAt: string | null
  }
  system: { unreadSystemNotifications: number; lastActiveAt: string | null }
}

export type BadgeSection = keyof BadgeSummary
export type BadgeSummaryPatch = { [K in BadgeSection]?: Partial<BadgeSummary[K]> }

export interface BadgeCounts {
  unmuted: number
  muted: number
}

export function defaultBadgeSummary(): BadgeSummary {
  return {
    conversations: { totalUnread: 0, totalUnreadUnmuted: 0 },
    contacts: { pendingFriendRequests: 0, lastActiveAt: null },
    enterprise: {
      pendingInvitations: 0,
      pendingTransfers: 0,
      pendingRemovals: 0,
      pendingQuits: 0,
      pendingTransferRejections: 0,
      pendingReactivations: 0,
      lastActiveAt: null,
    },
    approvals: { unreadApprovalNotifications: 0, pendingApprovalsForMe: 0, lastActiveAt: null },
    groups: { pendingJoinRequests: 0, pendingRemovals: 0, byGroupId: {}, lastActiveAt: null },
    calendar: { unreadReminders: 0, lastActiveAt: null },
    moments: { unreadLikesAndComments: 0, lastActiveAt: null },
    help: { unreadFeedbackReplies: 0, unreadReportReplies: 0, lastActiveAt: null, feedbackLastActiveAt: null, reportLastActiveAt: null },
    system: { unreadSystemNotifications: 0, lastActiveAt: null },
  }
}

/** A count: a finite number at least 0, whole; anything else 0. */
export function count(v: unknown): number {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN
  return Number.isFinite(n) && n > 0 ? Math.floor(n) : 0
}

function time(v: unknown): string | null {
  if (v == null || v === '') return null
  return typeof v === 'string' ? v : typeof v === 'number' ? new Date(v).toISOString() : null
}

function section(raw: unknown): Record<string, unknown> {
  return raw && typeof raw === 'object' && !Array.isArray(raw) ? (raw as Record<string, unknown>) : {}
}

/** A complete summary from a service reply (missing or invalid counts are 0). */
export function normalizeBadgeSummary(raw: unknown): BadgeSummary {
  const r = section(raw)
  const c = section(r.conversations)
  const ct = section(r.contacts)
  const e = section(r.enterprise)
  const a = section(r.approvals)
  const g = section(r.groups)
  const cal = section(r.calendar)
  const m = section(r.moments)
  const h = section(r.help)
  const s = section(r.system)
  const byGroupId: Record<string, number> = {}
  for (const [id, v] of Object.entries(section(g.byGroupId))) byGroupId[id] = count(v)
  const helpActive = time(h.lastActiveAt)
  return {
    conversations: { totalUnread: count(c.totalUnread), totalUnreadUnmuted: count(c.totalUnreadUnmuted) },
    contacts: { pendingFriendRequests: count(ct.pendingFriendRequests), lastActiveAt: time(ct.lastActiveAt) },
    enterprise: {
      pendingInvitations: count(e.pendingInvitations),
      pendingTransfers: count(e.pendingTransfers),
      pendingRemovals: count(e.pendingRemovals),
      pendingQuits: count(e.pendingQuits),
      pendingTransferRejections: count(e.pendingTransferRejections),
      pendingReactivations: count(e.pendingReactivations),
      lastActiveAt: time(e.lastActiveAt),
    },
    approvals: {
      unreadApprovalNotifications: count(a.unreadApprovalNotifications),
      pendingApprovalsForMe: count(a.pendingApprovalsForMe),
      lastActiveAt: time(a.lastActiveAt),
    },
    groups: { pendingJoinRequests: count(g.pendingJoinRequests), pendingRemovals: count(g.pendingRemovals), byGroupId, lastActiveAt: time(g.lastActiveAt) },
    calendar: { unreadReminders: count(cal.unreadReminders), lastActiveAt: time(cal.lastActiveAt) },
    moments: { unreadLikesAndComments: count(m.unreadLikesAndComments), lastActiveAt: time(m.lastActiveAt) },
    help: {
      unreadFeedbackReplies: count(h.unreadFeedbackReplies),
      unreadReportReplies: count(h.unreadReportReplies),
      lastActiveAt: helpActive,
      feedbackLastActiveAt: time(h.feedbackLastActiveAt) ?? helpActive,
      reportLastActiveAt: time(h.reportLastActiveAt) ?? helpActive,
    },
    system: { unreadSystemNotifications: count(s.unreadSystemNotifications), lastActiveAt: time(s.lastActiveAt) },
  }
}

/** Merges a patch section by section into a new summary. */
export function mergeBadgePatch(summary: BadgeSummary, patch: BadgeSummaryPatch): BadgeSummary {
  const base = defaultBadgeSummary()
  const out = { ...summary } as Record<BadgeSection, unknown>
  for (const key of Object.keys(patch) as BadgeSection[]) {
    if (!(key in base)) continue
    out[key] = { ...base[key], ...(summary[key] ?? {}), ...(patch[key] ?? {}) }
  }
  return out as unknown as BadgeSummary
}

/** Every pending count of the summary that the user should act on (not reactivations, approvals for me or muted chats). */
export function totalUnreadOf(s: BadgeSummary): number {
  const e = s.enterprise
  return (
    s.conversations.totalUnreadUnmuted +
    s.contacts.pendingFriendRequests +
    e.pendingInvitations +
    e.pendingTransfers +
    e.pendingRemovals +
    e.pendingQuits +
    e.pendingTransferRejections +
    s.approvals.unreadApprovalNotifications +
    s.groups.pendingJoinRequests +
    s.groups.pendingRemovals +
    s.calendar.unreadReminders +
    s.moments.unreadLikesAndComments +
    s.help.unreadFeedbackReplies +
    s.help.unreadReportReplies +
    s.system.unreadSystemNotifications
  )
}

/**
 * The badge an account shows for its summary. A reply without the unmuted conversation count
 * counts every unread conversation as unmuted (and none as muted), so nothing is counted twice.
 */
export function accountBadgeOf(reply: unknown): BadgeCounts {
  const s = normalizeBadgeSummary(reply)
  const c = s.conversations
  const e = s.enterprise
  const unmutedKnown = section(section(reply).conversations).totalUnreadUnmuted != null
  const messages = unmutedKnown ? c.totalUnreadUnmuted : c.totalUnread
  const unmuted =
    messages +
    s.contacts.pendingFriendRequests +
    e.pendingInvitations +
    e.pendingTransfers +
    e.pendingTransferRejections +
    e.pendingRemovals +
    e.pendingQuits +
    s.approvals.unreadApprovalNotifications +
    s.groups.pendingJoinRequests +
    s.groups.pendingRemovals +
    s.calendar.unreadReminders +
    s.help.unreadFeedbackReplies +
    s.system.unreadSystemNotifications +
    s.moments.unreadLikesAndComments +
    s.help.unreadReportReplies
  return { unmuted, muted: unmutedKnown ? Math.max(0, c.totalUnread - c.totalUnreadUnmuted) : 0 }
}

/**
 * The part of the summary a `badge_updated` push may change: the conversation counts, friend
 * requests, help replies and system notices, each only when sent as a number (times as text).
 */
export function badgePatchFromPush(payload: unknown): BadgeSummaryPatch | null {
  const p = section(payload)
  const b = section(p.badges ?? section(p.data).badges)
  const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v)
  const patch: BadgeSummaryPatch = {}
  const c = b.conversations
  if (c && typeof c === 'object' && !Array.isArray(c)) {
    const conv = c as Record<string, unknown>
    const out: Partial<BadgeSummary['conversations']> = {}
    if (isNum(conv.totalUnread)) out.totalUnread = count(conv.totalUnread)
    if (isNum(conv.totalUnreadUnmuted)) out.totalUnreadUnmuted = count(conv.totalUnreadUnmuted)
    patch.conversations = out
  }
  const contacts = section(b.contacts)
  if (isNum(contacts.pendingFriendRequests)) patch.contacts = { pendingFriendRequests: count(contacts.pendingFriendRequests) }
  const h = section(b.help)
  const help: Partial<BadgeSummary['help']> = {}
  if (isNum(h.unreadFeedbackReplies)) help.unreadFeedbackReplies = count(h.unreadFeedbackReplies)
  if (isNum(h.unreadReportReplies)) help.unreadReportReplies = count(h.unreadReportReplies)
  if (typeof h.lastActiveAt === 'string' && h.lastActiveAt) help.lastActiveAt = h.lastActiveAt
  if (Object.keys(help).length) patch.help = help
  const sys = section(b.system)
  if (isNum(sys.unreadSystemNotifications)) patch.system = { unreadSystemNotifications: count(sys.unreadSystemNotifications) }
  return Object.keys(patch).length ? patch : null
}
