// The texts of moderation decisions and of penalties for malicious reports, shared by the
// notification handler and the system notices page.
import { t as translate } from '@/core/i18n'
import { formatTime } from '@/core/formatTime'

type Translate = (key: string, params?: Record<string, unknown>) => string
type Rec = Record<string, unknown>
const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '')
const M = 'systemNotifications.moderation'

export type NoticeTone = 'error' | 'warning'

export interface ModerationDecision {
  actionResult?: unknown
  banDuration?: unknown
  targetType?: unknown
  actionNote?: unknown
  revokedAction?: unknown
  revokeNote?: unknown
}

const CONTENT_TARGETS = new Set(['moment', 'moment_comment', 'message', 'article', 'article_comment', 'group'])
const ACCOUNT_ACTIONS: Record<string, string> = { ban: 'Ban', mute: 'Mute', warn: 'Warn', disable_social: 'DisableSocial' }
const REVOKED_ACTIONS = new Set(['ban', 'mute', 'disable_social'])

function durationText(banDuration: unknown, t: Translate): string {
  const n = Number(banDuration)
  return Number.isFinite(n) && n > 0 ? t(`${M}.durationHours`, { n }) : t(`${M}.durationPermanent`)
}

/** The style of a decision's notice: account restrictions are errors, the rest warnings. */
export function moderationTone(action: unknown): NoticeTone {
  const a = text(action)
  return a === 'ban' || a === 'mute' || a === 'disable_social' ? 'error' : 'warning'
}

/** Title and body of a moderation decision (`actionResult` hide, remove, revoked, ban, mute, warn, disable_social). */
export function moderationNoticeTexts(d: ModerationDecision | Rec, t: Translate = translate): { title: string; body: string; tone: NoticeTone } {
  const action = text(d.actionResult)
  const tone = moderationTone(action)
  if (action === 'hide' || action === 'remove') {
    const note = text(d.actionNote).trim()
    const targetType = text(d.targetType)
    const target = t(`${M}.contentTarget.${CONTENT_TARGETS.has(targetType) ? targetType : 'default'}`)
    const verb = t(action === 'remove' ? `${M}.contentActionRemoved` : `${M}.contentActionHidden`)
    return { title: t(`${M}.titleContentDisposition`), body: note || t(`${M}.bodyContentDisposition`, { target, action: verb }), tone }
  }
  if (action === 'revoked') {
    const note = text(d.revokeNote).trim()
    const revoked = text(d.revokedAction)
    const label = t(`${M}.revokedAction.${REVOKED_ACTIONS.has(revoked) ? revoked : 'default'}`)
    return { title: t(`${M}.titleRevoked`), body: note || t(`${M}.bodyRevoked`, { action: label }), tone }
  }
  const suffix = ACCOUNT_ACTIONS[action]
  if (suffix) {
    return { title: t(`${M}.title${suffix}`), body: t(`${M}.body${suffix}`, { duration: durationText(d.banDuration, t) }), tone }
  }
  return { title: t('moderation.notificationTitle'), body: t('moderation.notificationBody'), tone }
}

export interface ReportPenalty {
  penaltyStage?: string
  /** Hours; undefined when the notice carries none. */
  reportBanDuration?: number
  maliciousReportCount?: number
  reportBanUntil?: string
}

/** Title and body of a penalty for malicious reports, by stage (default "warning"). */
export function reportPenaltyTexts(p: ReportPenalty, t: Translate = translate): { title: string; body: string } {
  const P = 'systemNotifications.reportPenalty'
  const stage = p.penaltyStage || 'warning'
  const count = p.maliciousReportCount && p.maliciousReportCount > 0 ? p.maliciousReportCount : undefined
  const withCount = count === undefined ? {} : { count }
  if (stage === 'warning') {
    const body = p.reportBanDuration === 0 ? t(`${P}.bodyWarningOnly`, withCount) : t(`${P}.bodyWarningRecorded`, withCount)
    return { title: t(`${P}.titleWarning`), body }
  }
  if (stage === 'report_ban') {
    let body: string
    if (p.reportBanUntil) body = t(`${P}.bodyReportBanUntil`, { date: formatTime(p.reportBanUntil, { style: 'date' }) })
    else if ((p.reportBanDuration ?? 0) > 0) body = t(`${P}.bodyReportBanHours`, { hours: p.reportBanDuration })
    else body = t(`${P}.bodyReportBanUntil`, { date: '' })
    return { title: t(`${P}.titleReportBan`), body }
  }
  return { title: t(`${P}.titleAccountFlag`), body: t(`${P}.bodyAccountFlag`, withCount) }
}
