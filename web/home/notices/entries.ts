// The notification entries of the conversation list and of the service notifications page: new
// friends, one entry per service area, and the aggregated service entry.
import { computed, type ComputedRef } from 'vue'
import { useRouter } from 'vue-router'
import { useBadgeSummaryStore, type BadgeSummary } from '@/badges'
import { t as translate } from '@/core/i18n'
import { noticeSources } from './sources'

type Translate = (key: string, params?: Record<string, unknown>) => string

export interface NotificationEntry {
  id: string
  icon: string
  iconClass: string
  title: string
  desc: string
  count: number
  lastActiveAt: string | null
  /** Where it opens: a path, or a route name. */
  target: string | { name: string }
  onClick?: () => void
}

export const REPORT_LAST_ACTIVE_KEY = 'report_last_active_at'

function later(a: string | null, b: string | null): string | null {
  if (!a) return b
  if (!b) return a
  return Date.parse(b) > Date.parse(a) ? b : a
}

function stamp(v: string | null): number {
  const n = v ? Date.parse(v) : NaN
  return Number.isNaN(n) ? 0 : n
}

export interface EntryInputs {
  summary: BadgeSummary
  visibleJoinApplications: number
  /** local storage `report_last_active_at` */
  reportLocalActiveAt: string | null
  pendingFriendRequests: number
}

export function buildNewFriendsEntry(i: EntryInputs, t: Translate = translate): NotificationEntry | null {
  const count = i.pendingFriendRequests
  if (count === 0 && !i.summary.contacts.lastActiveAt) return null
  return {
    id: 'new-friends',
    icon: 'user-plus',
    iconClass: 'new-friends-icon',
    title: t('pages.messages.newFriends'),
    desc: count > 0 ? t('pages.messages.newApplicationsCount', { n: count }) : t('pages.messages.notificationEntryClickToView'),
    count,
    lastActiveAt: i.summary.contacts.lastActiveAt,
    target: '/new-friends',
  }
}

/** Every service entry with a count or some activity, latest activity first. */
export function buildServiceEntries(i: EntryInputs, t: Translate = translate): NotificationEntry[] {
  const s = i.summary
  const e = s.enterprise
  const join = Math.max(0, i.visibleJoinApplications)
  const rows: [string, string, string, number, string, string | null, NotificationEntry['target']][] = [
    ['approval', 'approval-icon', 'pages.messages.approvalReminder', Math.max(0, s.approvals.unreadApprovalNotifications - join), 'pages.messages.approvalEntryDesc', s.approvals.lastActiveAt, '/approval-notifications'],
    ['group', 'group-join-icon', 'pages.messages.groupNotifications', s.groups.pendingJoinRequests + s.groups.pendingRemovals, 'pages.messages.notificationsCount', s.groups.lastActiveAt, '/group-notifications'],
    [
      'enterprise',
      'enterprise-icon',
      'pages.messages.enterpriseNotifications',
      e.pendingInvitations + join + e.pendingTransfers + e.pendingTransferRejections + e.pendingRemovals + e.pendingQuits + e.pendingReactivations,
      'pages.messages.notificationsCount',
      e.lastActiveAt,
      '/enterprise-notifications',
    ],
    ['calendar', 'calendar-icon', 'pages.messages.calendarReminders', s.calendar.unreadReminders, 'pages.messages.unreadRemindersCount', s.calendar.lastActiveAt, { name: 'CalendarReminders' }],
    ['feedback', 'feedback-icon', 'pages.messages.feedbackReplies', s.help.unreadFeedbackReplies, 'pages.messages.newRepliesCount', s.help.feedbackLastActiveAt || s.help.lastActiveAt, '/help/feedback-history'],
    [
      'report',
      'report-icon',
      'pages.messages.reportProgress',
      s.help.unreadReportReplies,
      'pages.messages.newRepliesCount',
      later(s.help.reportLastActiveAt || s.help.lastActiveAt, i.reportLocalActiveAt),
      '/help/report-history',
    ],
    ['system', 'system-icon', 'pages.messages.systemNotifications', s.system.unreadSystemNotifications, 'pages.messages.notificationsCount', s.system.lastActiveAt, '/system-notifications'],
  ]
  const entries = rows.map(([id, iconClass, titleKey, count, descKey, lastActiveAt, target]) => ({
    id,
    icon: id,
    iconClass,
    title: t(titleKey),
    desc: count > 0 ? t(descKey, { n: count }) : t('pages.messages.notificationEntryClickToView'),
    count,
    lastActiveAt: lastActiveAt || null,
    target,
  }))
  return entries.filter((x) => x.count > 0 || x.lastActiveAt).sort((a, b) => stamp(b.lastActiveAt) - stamp(a.lastActiveAt))
}

export function buildAggregatedEntry(entries: NotificationEntry[], t: Translate = translate): NotificationEntry | null {
  if (!entries.length) return null
  const count = entries.reduce((n, x) => n + x.count, 0)
  const latest = entries.reduce<string | null>((at, x) => (stamp(x.lastActiveAt) > stamp(at) ? x.lastActiveAt : at), null)
  // Entries are newest first: the first with a count is the newest one that has news.
  const lead = entries.find((x) => x.count > 0) ?? entries[0]
  return {
    id: 'service-notifications',
    icon: 'service',
    iconClass: 'service-icon',
    title: t('pages.messages.serviceNotifications'),
    desc: count > 0 ? `${lead.title}：${lead.desc}` : lead.title,
    count,
    lastActiveAt: latest,
    target: '/service-notifications',
  }
}

function readReportActiveAt(): string | null {
  try {
    return localStorage.getItem(REPORT_LAST_ACTIVE_KEY)
  } catch {
    return null
  }
}

export function useServiceNotificationEntries(): {
  newFriendsEntry: ComputedRef<NotificationEntry | null>
  serviceEntries: ComputedRef<NotificationEntry[]>
  aggregatedServiceEntry: ComputedRef<NotificationEntry | null>
} {
  const badges = useBadgeSummaryStore()
  const router = useRouter()
  const withClick = (e: NotificationEntry): NotificationEntry => ({ ...e, onClick: () => void router.push(e.target) })
  const inputs = (): EntryInputs => ({
    summary: badges.summary,
    visibleJoinApplications: noticeSources().visibleJoinApplicationCount(),
    reportLocalActiveAt: readReportActiveAt(),
    pendingFriendRequests: noticeSources().pendingFriendRequestCount?.() ?? badges.summary.contacts.pendingFriendRequests,
  })
  const serviceEntries = computed(() => buildServiceEntries(inputs()).map(withClick))
  return {
    newFriendsEntry: computed(() => {
      const e = buildNewFriendsEntry(inputs())
      return e ? withClick(e) : null
    }),
    serviceEntries,
    aggregatedServiceEntry: computed(() => {
      const e = buildAggregatedEntry(serviceEntries.value)
      return e ? withClick(e) : null
    }),
  }
}
