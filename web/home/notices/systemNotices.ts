// The system notices page's rules: an item's effective type, de-duplication by moderation case,
// titles and bodies by type, the action class, and whether the item can still be appealed.
import { t as translate } from '@/core/i18n'
import { moderationNoticeTexts, reportPenaltyTexts } from '@/support'
import type { InboxNotification } from './api'

type Translate = (key: string, params?: Record<string, unknown>) => string
type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '')

export const BACKLOG_TYPE = 'moderation.backlog.warning'
export const APPEALABLE_ACTIONS = ['ban', 'mute', 'warn', 'disable_social', 'hide', 'remove'] as const

export function metadataOf(item: Pick<InboxNotification, 'payload'>): Rec {
  const p = isRec(item.payload) ? item.payload : {}
  return isRec(p.metadata) ? p.metadata : {}
}

/** The payload's fields with its metadata's over them. */
function detailsOf(item: Pick<InboxNotification, 'payload'>): Rec {
  const p = isRec(item.payload) ? item.payload : {}
  return { ...p, ...metadataOf(item) }
}

export function effectiveType(item: InboxNotification): string {
  const type = text(item.type)
  if (type && type !== 'system.notification') return type
  const p = isRec(item.payload) ? item.payload : {}
  if (text(p.type)) return text(p.type)
  const nid = text(metadataOf(item).notificationId)
  if (nid.includes('moderation.backlog.') || `${text(item.title)}${text(item.body)}`.includes('举报工单积压')) return BACKLOG_TYPE
  return type
}

function caseKeyOf(item: InboxNotification): string {
  const m = metadataOf(item)
  return text(m.caseId) || text(m.feedbackId)
}

/** Keeps the first item of each moderation case (per effective type), others by id. */
export function dedupeSystemNotices(items: InboxNotification[]): InboxNotification[] {
  const seen = new Set<string>()
  const out: InboxNotification[] = []
  for (const item of items) {
    const type = effectiveType(item)
    const caseKey = type.startsWith('moderation.') || type === 'report.received' ? caseKeyOf(item) : ''
    const key = caseKey ? `${type}:${caseKey}` : `id:${text(item.id)}`
    if (seen.has(key)) continue
    seen.add(key)
    out.push(item)
  }
  return out
}

/** The moderation action an item reports (`actionResult`, else the type's last part). */
export function moderationActionOf(item: InboxNotification, type = effectiveType(item)): string {
  if (!type.startsWith('moderation.')) return ''
  return text(detailsOf(item).actionResult) || type.slice('moderation.'.length)
}

export function backlogCount(item: InboxNotification): string {
  const pending = metadataOf(item).pendingCount
  if (pending !== undefined && pending !== null && text(pending) !== '') return text(pending)
  const body = text(item.body)
  const m = /已达\s*(\d+)\s*条/.exec(body) ?? /reached\s*:?\s*(\d+)/i.exec(body)
  return m ? m[1] : ''
}

function numberOrUndefined(v: unknown): number | undefined {
  if (v === undefined || v === null || v === '') return undefined
  const n = Number(v)
  return Number.isFinite(n) ? n : undefined
}

export function systemNoticeTexts(item: InboxNotification, t: Translate = translate): { title: string; body: string } {
  const type = effectiveType(item)
  const d = detailsOf(item)
  const A = 'systemNotifications.appeal'
  if (type === 'moderation.appeal.approved') return { title: t(`${A}.reviewApprovedTitle`), body: t(`${A}.reviewApprovedBody`) }
  if (type === 'moderation.appeal.rejected') {
    const note = text(d.reviewNote).trim()
    return { title: t(`${A}.reviewRejectedTitle`), body: t(`${A}.reviewRejectedBody`) + (note ? ` ${note}` : '') }
  }
  if (type === 'report.penalty' || type.startsWith('report.penalty.')) {
    return reportPenaltyTexts(
      {
        penaltyStage: text(d.penaltyStage) || type.split('.')[2] || 'warning',
        reportBanDuration: numberOrUndefined(d.reportBanDuration),
        maliciousReportCount: numberOrUndefined(d.maliciousReportCount),
        reportBanUntil: text(d.reportBanUntil),
      },
      t,
    )
  }
  if (type === BACKLOG_TYPE) {
    return { title: t('systemNotifications.moderation.backlogTitle'), body: t('systemNotifications.moderation.backlogBody', { count: backlogCount(item) }) }
  }
  if (type === 'report.received') return { title: t('systemNotifications.reportReceived.title'), body: t('systemNotifications.reportReceived.body') }
  const action = moderationActionOf(item, type)
  if (action === 'revoked' || (APPEALABLE_ACTIONS as readonly string[]).includes(action)) {
    const { title, body } = moderationNoticeTexts({ ...d, actionResult: action }, t)
    return { title, body }
  }
  return {
    title: text(item.title) || t('systemNotifications.fallbackTitle'),
    body: text(item.body) || t('systemNotifications.fallbackBody'),
  }
}

const ACTION_CLASSES: Record<string, string> = {
  'moderation.ban': 'action-ban',
  'moderation.mute': 'action-mute',
  'moderation.warn': 'action-warn',
  'moderation.disable_social': 'action-disable-social',
  'moderation.hide': 'action-hide',
  'moderation.remove': 'action-remove',
  [BACKLOG_TYPE]: 'action-warn',
  'report.received': 'action-warn',
}

export function actionClassOf(type: string): string {
  return ACTION_CLASSES[type] ?? 'action-default'
}

export type AppealState = 'none' | 'available' | 'submitted' | 'approved' | 'rejected'

/** Whether the item offers an appeal, or how far its appeal went. */
export function appealStateOf(item: InboxNotification, appealedCases: ReadonlySet<string> = new Set()): AppealState {
  const type = effectiveType(item)
  const action = moderationActionOf(item, type)
  const caseId = text(detailsOf(item).caseId)
  if (!caseId || !(APPEALABLE_ACTIONS as readonly string[]).includes(action)) return 'none'
  const status = text(metadataOf(item).appealStatus)
  if (status === 'approved' || status === 'rejected') return status
  if (status === 'pending' || appealedCases.has(caseId)) return 'submitted'
  return 'available'
}

export function caseIdOf(item: InboxNotification): string {
  return text(detailsOf(item).caseId)
}
