// How an approval notice reads: its title and message from the metadata's keys, the decision,
// the kind or the type, with the request's title taken from the metadata or the body's quotes.
import type { Rec, Texts } from './records'

export interface ApprovalNotice extends Rec {
  id?: string | number
  type?: string
  title?: string
  body?: string
  readAt?: unknown
  createdAt?: unknown
  payload?: Rec
}

const s = (v: unknown) => (typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v))

export const metadataOf = (n: ApprovalNotice): Rec => {
  const m = (n.payload as Rec | undefined)?.metadata
  return m && typeof m === 'object' ? (m as Rec) : {}
}

/** Join applications travel in the same bucket but belong to the enterprise pages. */
export const isJoinApplication = (n: ApprovalNotice): boolean => (n.payload as Rec | undefined)?.kind === 'enterprise.join_application'

/** A catalogue key of the metadata; the "features.approvals." prefix reads as "approvals.". */
export function catalogueKey(key: unknown): string {
  const k = s(key).trim()
  return k.startsWith('features.approvals.') ? `approvals.${k.slice('features.approvals.'.length)}` : k
}

export function noticeTitle(n: ApprovalNotice, texts: Texts): string {
  const meta = metadataOf(n)
  const key = catalogueKey(meta.titleKey)
  if (key && texts.te(key)) return texts.t(key)
  if (meta.decision === 'approved') return texts.t('approvals.status.approved')
  if (meta.decision === 'rejected') return texts.t('approvals.status.rejected')
  if (n.type === 'approval.turn' || meta.kind === 'approver_turn') return texts.t('approvals.notifications.toastTitle')
  return s(n.title) || texts.t('approvals.notifications.defaultTitle')
}

/** The request's title: the metadata's, else quoted in the body (「」 or "" after 审批, "" after Approval). */
export function requestTitleOf(n: ApprovalNotice): string {
  const own = s(metadataOf(n).requestTitle).trim()
  if (own) return own
  const body = s(n.body)
  const corner = /「([^」]+)」/.exec(body)
  if (corner) return corner[1]
  const zh = /审批\s*[“"]([^”"]+)[”"]/.exec(body)
  if (zh) return zh[1]
  const en = /approval\s*[“"]([^”"]+)[”"]/i.exec(body)
  return en ? en[1] : ''
}

function messageKeyOf(n: ApprovalNotice): string {
  const meta = metadataOf(n)
  const own = catalogueKey(meta.messageKey)
  if (own) return own
  if (meta.kind === 'approver_turn' || n.type === 'approval.turn') return 'approvals.notifications.approverTurnMessage'
  if (meta.decision === 'approved') return 'approvals.notifications.applicantApprovedMessage'
  if (meta.decision === 'rejected') return 'approvals.notifications.applicantRejectedMessage'
  if (meta.kind === 'applicant_update' || n.type === 'approval.update') return 'approvals.notifications.applicantUpdatedMessage'
  return ''
}

const TITLED = new Set([
  'approvals.notifications.approverTurnMessage',
  'approvals.notifications.applicantApprovedMessage',
  'approvals.notifications.applicantRejectedMessage',
  'approvals.notifications.applicantUpdatedMessage',
])

export function noticeMessage(n: ApprovalNotice, texts: Texts): string {
  const meta = metadataOf(n)
  const title = requestTitleOf(n)
  let key = messageKeyOf(n)
  if (title && TITLED.has(key)) key = `${key}WithTitle`
  if (!key || !texts.te(key)) return s(n.body)
  return texts.t(key, { title, approverName: s(meta.approverName), applicantName: s(meta.applicantName) })
}

/** Where tapping the notice goes. */
export function noticeTarget(n: ApprovalNotice): string {
  const id = s(metadataOf(n).requestId) || s((n.payload as Rec | undefined)?.requestId)
  return id ? `/approval/${encodeURIComponent(id)}` : '/approvals'
}

export const isApprovalNoticeEvent = (n: Rec): boolean => s(n.type).startsWith('approval.') && !isJoinApplication(n as ApprovalNotice)
