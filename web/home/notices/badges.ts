// Which badge counter each inbox notice feeds, and the helpers the notice pages use to mark
// notices read and zero their area's counters.
import { useBadgeSummaryStore, type BadgeSummary, type BadgeSummaryPatch } from '@/badges'
import { inboxNotificationsAPI, type InboxNotification } from './api'
import { noticeSources, quietly } from './sources'

type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '')

const SERVICE_PREFIXES = ['enterprise.', 'approval.', 'moderation.', 'wallet.']
const SERVICE_TYPES = new Set([
  'group.join_request',
  'group.member.removed',
  'calendar.reminder',
  'feedback.reply',
  'report.reply',
  'report.received',
  'cs.escalation',
  'system.notification',
])

export function isServiceNotificationInboxType(type: unknown, _payload?: unknown): boolean {
  const t = text(type)
  if (!t || t === 'friend.request') return false
  return SERVICE_TYPES.has(t) || SERVICE_PREFIXES.some((p) => t.startsWith(p))
}

/** `lastEventAt`, else `updatedAt`, else `createdAt`, else empty. */
export function getInboxNotificationEventTime(n: Partial<InboxNotification> | null | undefined): string {
  return text(n?.lastEventAt) || text(n?.updatedAt) || text(n?.createdAt)
}

type Section = keyof BadgeSummary

/** One counter a notice raises, and the activity times of its section it moves. */
export interface BadgeRaise {
  section: Section
  field: string
  times: string[]
}

const ENTERPRISE_FIELDS: Record<string, string> = {
  'enterprise.invitation': 'pendingInvitations',
  'enterprise.transfer.request': 'pendingTransfers',
  'enterprise.transfer.rejected': 'pendingTransferRejections',
  'enterprise.removed': 'pendingRemovals',
  'enterprise.quit': 'pendingQuits',
  'enterprise.reactivated': 'pendingReactivations',
}

function kindOf(payload: unknown): string {
  if (!isRec(payload)) return ''
  return text(payload.kind) || (isRec(payload.metadata) ? text(payload.metadata.kind) : '')
}

/** The counters a new service notice of this type raises. */
export function serviceBadgeRaises(type: string, payload?: unknown): BadgeRaise[] {
  const one = (section: Section, field: string, times = ['lastActiveAt']): BadgeRaise[] => [{ section, field, times }]
  if (type === 'feedback.reply') return one('help', 'unreadFeedbackReplies', ['lastActiveAt', 'feedbackLastActiveAt'])
  if (type === 'report.reply') return one('help', 'unreadReportReplies', ['lastActiveAt', 'reportLastActiveAt'])
  if (type.startsWith('moderation.') || type === 'report.received' || type === 'cs.escalation' || type.startsWith('wallet.')) {
    return one('system', 'unreadSystemNotifications')
  }
  if (type === 'calendar.reminder') return one('calendar', 'unreadReminders')
  if (type.startsWith('approval.')) {
    const kind = kindOf(payload)
    const forMe =
      kind === 'approver_turn' ||
      (type === 'approval.turn' && kind !== 'enterprise.join_application' && kind !== 'approval_cc' && kind !== 'applicant_update')
    const out = one('approvals', 'unreadApprovalNotifications')
    if (forMe) out.push({ section: 'approvals', field: 'pendingApprovalsForMe', times: [] })
    return out
  }
  if (ENTERPRISE_FIELDS[type]) return one('enterprise', ENTERPRISE_FIELDS[type])
  if (type === 'group.join_request') return one('groups', 'pendingJoinRequests')
  if (type === 'group.member.removed') return one('groups', 'pendingRemovals')
  return []
}

/** The patch that raises those counters over the current summary. */
export function raisePatch(summary: BadgeSummary, raises: BadgeRaise[], at: string): BadgeSummaryPatch {
  const patch: Record<string, Rec> = {}
  for (const r of raises) {
    const current = { ...(summary[r.section] as unknown as Rec), ...(patch[r.section] ?? {}) }
    const section: Rec = { ...(patch[r.section] ?? {}), [r.field]: (Number(current[r.field]) || 0) + 1 }
    for (const t of r.times) section[t] = at
    patch[r.section] = section
  }
  return patch as BadgeSummaryPatch
}

/** Raises the counters of a new service notice, then fetches the authoritative summary. */
export function refreshServiceNotificationBadge(type: string, notification?: Partial<InboxNotification> | null, payload?: unknown): void {
  const store = useBadgeSummaryStore()
  try {
    const at = getInboxNotificationEventTime(notification) || new Date().toISOString()
    const raises = serviceBadgeRaises(type, payload ?? notification?.payload)
    if (raises.length) store.patch(raisePatch(store.summary, raises, at))
    if (type === 'approval.turn' && kindOf(payload ?? notification?.payload) === 'enterprise.join_application') {
      const p = isRec(payload) ? payload : {}
      const meta = isRec(p.metadata) ? p.metadata : {}
      quietly(() => noticeSources().reloadJoinApplications(text(p.enterpriseId) || text(meta.enterpriseId) || undefined))
    }
  } finally {
    void store.fetchSummary({ force: true, minIntervalMs: 0 })
  }
}

/** Patches that zero one area's counters. */
export const inboxBadgeClearPatches = {
  groups: (): BadgeSummaryPatch => ({ groups: { pendingJoinRequests: 0, pendingRemovals: 0, byGroupId: {} } }),
  groupsJoinOnly: (): BadgeSummaryPatch => ({ groups: { pendingJoinRequests: 0, byGroupId: {} } }),
  calendar: (): BadgeSummaryPatch => ({ calendar: { unreadReminders: 0 } }),
  approvals: (): BadgeSummaryPatch => ({ approvals: { unreadApprovalNotifications: 0 } }),
  system: (): BadgeSummaryPatch => ({ system: { unreadSystemNotifications: 0 } }),
  feedback: (): BadgeSummaryPatch => ({ help: { unreadFeedbackReplies: 0 } }),
  report: (): BadgeSummaryPatch => ({ help: { unreadReportReplies: 0 } }),
  enterprise: (): BadgeSummaryPatch => ({
    enterprise: {
      pendingInvitations: 0,
      pendingTransfers: 0,
      pendingTransferRejections: 0,
      pendingRemovals: 0,
      pendingQuits: 0,
      pendingReactivations: 0,
    },
  }),
  enterpriseInvitations: (): BadgeSummaryPatch => ({ enterprise: { pendingInvitations: 0 } }),
  enterpriseTransfers: (): BadgeSummaryPatch => ({ enterprise: { pendingTransfers: 0 } }),
  contacts: (): BadgeSummaryPatch => ({ contacts: { pendingFriendRequests: 0 } }),
}

export interface ClearInboxBadgeOptions {
  markAllRead?: { bucket?: string; type?: string; status?: string }
  syncApprovalNotifications?: boolean
  patch?: BadgeSummaryPatch
}

/** Marks the open items read, applies the patch and fetches the summary. Throws when the mark fails. */
export async function clearInboxBadge(options: ClearInboxBadgeOptions = {}): Promise<void> {
  const reply = await inboxNotificationsAPI.markAllRead({ ...(options.markAllRead ?? {}), status: 'open' })
  if (reply && (reply as { success?: unknown }).success === false) throw new Error(text((reply as { message?: unknown }).message) || 'mark-all-read failed')
  if (options.syncApprovalNotifications) {
    try {
      await noticeSources().markAllApprovalNotificationsRead()
    } catch {
      /* the approvals' own page marks them again */
    }
  }
  const store = useBadgeSummaryStore()
  if (options.patch) store.patch(options.patch)
  await store.fetchSummary({ force: true, minIntervalMs: 0 })
}

/** `clearInboxBadge` only when there is something to clear; true when it ran and succeeded. */
export async function clearInboxBadgeIfUnread(count: number, options: ClearInboxBadgeOptions = {}): Promise<boolean> {
  if (!(count > 0)) return false
  try {
    await clearInboxBadge(options)
    return true
  } catch (e) {
    console.warn('[notices] clearing the badge failed:', e instanceof Error ? e.message : String(e))
    return false
  }
}

/** Marks one unread item read (on the service and on the item). Throws when the service refuses. */
export async function markInboxNotificationRead(
  item: InboxNotification,
  options: { refreshSummary?: boolean } = {},
): Promise<boolean> {
  if (!item?.id || item.readAt) return false
  await inboxNotificationsAPI.markRead(item.id)
  item.readAt = new Date().toISOString()
  if (options.refreshSummary !== false) void useBadgeSummaryStore().fetchSummary({ force: true, minIntervalMs: 0 })
  return true
}

/** A copy of the list with every unread item read now. */
export function markNotificationsReadLocally<T extends { readAt?: string | null }>(items: T[]): T[] {
  const now = new Date().toISOString()
  return items.map((i) => (i.readAt ? i : { ...i, readAt: now }))
}
