// The group notices page's rows: join requests and removals, and the relative time they show.
import { t as translate } from '@/core/i18n'
import { formatTime } from '@/core/formatTime'
import type { InboxNotification } from './api'
import { getInboxNotificationEventTime } from './badges'

type Translate = (key: string, params?: Record<string, unknown>) => string
type Rec = Record<string, unknown>
const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '')

export const JOIN_REQUEST = 'group.join_request'
export const MEMBER_REMOVED = 'group.member.removed'

export interface GroupNoticeRow {
  title: string
  body: string
  subtitle: string
  typeTag: string
  tone: 'danger' | 'primary'
  unreadDot: boolean
  tapToHandle: boolean
}

export function groupNoticeRow(item: InboxNotification, t: Translate = translate): GroupNoticeRow {
  const p: Rec = item.payload && typeof item.payload === 'object' ? item.payload : {}
  const groupName = text(p.groupName) || t('groupNotifications.unknownGroup')
  const join = item.type === JOIN_REQUEST
  const removed = item.type === MEMBER_REMOVED
  return {
    title: join
      ? t('groupNotifications.joinRequestTitle')
      : removed
        ? t('groupNotifications.removedTitle')
        : text(item.title) || t('groupNotifications.defaultTitle'),
    body: join
      ? t('groupNotifications.joinRequestBody', { groupName })
      : removed
        ? t('groupNotifications.removedBody', { groupName })
        : text(item.body),
    subtitle: removed ? t('groupNotifications.removedSubtitle', { operatorName: text(p.operatorName) || t('groupNotifications.unknownOperator') }) : '',
    typeTag: join ? t('groupNotifications.typeJoinRequest') : removed ? t('groupNotifications.typeRemoval') : '',
    tone: removed ? 'danger' : 'primary',
    unreadDot: removed && !item.readAt,
    tapToHandle: join && item.status !== 'closed',
  }
}

const MINUTE = 60_000
const HOUR = 60 * MINUTE
const DAY = 24 * HOUR

export function relativeNoticeTime(value: string, now = Date.now(), t: Translate = translate): string {
  const at = Date.parse(value)
  if (!value || Number.isNaN(at)) return ''
  const diff = Math.max(0, now - at)
  if (diff < MINUTE) return t('pages.removals.time.justNow')
  if (diff < HOUR) return t('pages.removals.time.minutesAgo', { n: Math.floor(diff / MINUTE) })
  if (diff < DAY) return t('pages.removals.time.hoursAgo', { n: Math.floor(diff / HOUR) })
  if (diff < 7 * DAY) return t('pages.removals.time.daysAgo', { n: Math.floor(diff / DAY) })
  return formatTime(value, { style: 'short', now })
}

export function noticeTimeOf(item: InboxNotification, now = Date.now()): string {
  return relativeNoticeTime(getInboxNotificationEventTime(item), now)
}
