// How feedback items and reports read on the history and detail pages: type and status labels
// with their tag styles, the latest reply, the device line, links that may open, and the texts a
// refused report maps to.
import { reportPenaltyTexts, type ReportPenalty } from './moderationTexts'

type Rec = Record<string, unknown>
type T = (key: string, params?: Record<string, unknown>) => string
export type TagType = 'default' | 'primary' | 'success' | 'warning' | 'danger' | 'info'

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '')
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)

const TYPE_KEYS = new Set(['bug', 'feature', 'complaint', 'user_report', 'other'])
export function typeKey(type: unknown): string {
  const t = text(type)
  if (t === 'report_case') return 'user_report'
  return TYPE_KEYS.has(t) ? t : 'other'
}
export function typeTag(type: unknown): TagType {
  const k = typeKey(type)
  if (k === 'user_report') return 'danger'
  if (k === 'complaint') return 'warning'
  if (k === 'bug' || k === 'feature') return 'primary'
  return 'default'
}
export function typeBackground(type: unknown): string {
  const k = typeKey(type)
  if (k === 'bug' || k === 'feature') return 'linear-gradient(135deg, #f093fb 0%, #f5576c 100%)'
  if (k === 'complaint') return 'linear-gradient(135deg, #fa709a 0%, #fee140 100%)'
  if (k === 'user_report') return 'linear-gradient(135deg, #ff512f 0%, #dd2476 100%)'
  return 'linear-gradient(135deg, #a8edea 0%, #fed6e3 100%)'
}

export function repliesOf(item: Rec): Rec[] {
  const list = Array.isArray(item.replies) ? (item.replies.filter(isRec) as Rec[]) : []
  if (list.length) return list
  return isRec(item.reply) ? [item.reply] : []
}
const isPenalty = (r: Rec) => r.reportReplyKind === 'penalty'
const hasImages = (r: Rec) => Array.isArray(r.images) && r.images.some((i) => !!text(i))
export function meaningfulReply(r: Rec): boolean {
  return isPenalty(r) || !!text(r.content).trim() || hasImages(r)
}

const STATUS_KEYS: Record<string, string> = {
  pending: 'statusPending',
  processing: 'statusProcessing',
  resolved: 'statusResolved',
  rejected: 'statusRejected',
  closed: 'statusClosed',
  replied: 'statusReplied',
}
const STATUS_TAGS: Record<string, TagType> = { pending: 'warning', processing: 'info', resolved: 'success', replied: 'success', rejected: 'warning', closed: 'default' }

/** "replied" once a meaningful reply exists, unless the item was closed or rejected. */
export function displayedStatus(item: Rec): string {
  const status = text(item.status)
  if (status !== 'closed' && status !== 'rejected' && repliesOf(item).some(meaningfulReply)) return 'replied'
  return status
}
export const statusKey = (status: string): string => `feedbackHistory.${STATUS_KEYS[status] ?? 'statusUnknown'}`
export const statusTag = (status: string): TagType => STATUS_TAGS[status] ?? 'default'

const ACTION_TAGS: Record<string, TagType> = { remove: 'danger', ban: 'danger', mute: 'danger', warn: 'warning', hide: 'warning', disable_social: 'info' }
export function actionResultOf(item: Rec): { key: string; tag: TagType } | null {
  const a = text(item.actionResult)
  if (!a || a === 'none') return null
  return { key: `feedbackHistory.actionResult.${a}`, tag: ACTION_TAGS[a] ?? 'default' }
}

function penaltyOf(r: Rec): ReportPenalty {
  const duration = r.reportBanDuration
  return {
    penaltyStage: text(r.penaltyStage) || undefined,
    reportBanDuration: typeof duration === 'number' ? duration : duration === undefined || duration === null || duration === '' ? undefined : Number(duration),
    maliciousReportCount: Number(r.maliciousReportCount) || undefined,
    reportBanUntil: text(r.reportBanUntil) || undefined,
  }
}

/** A reply's own text: the penalty body for a penalty notice, else its trimmed content. */
export function replyText(r: Rec, t: T): string {
  return isPenalty(r) ? reportPenaltyTexts(penaltyOf(r), t).body : text(r.content).trim()
}

export function latestReply(item: Rec, t: T): { preview: string; time: string; penalty: boolean } | null {
  const list = repliesOf(item)
  const last = list[list.length - 1]
  if (!last) return null
  const preview = replyText(last, t) || (hasImages(last) ? '[图片]' : '')
  return { preview, time: text(last.repliedAt), penalty: isPenalty(last) }
}

const PLATFORMS: Record<string, string> = {
  ios: 'iOS',
  android: 'Android',
  windows: 'Windows',
  macos: 'macOS',
  linux: 'Linux',
  freebsd: 'FreeBSD',
  dragonfly: 'DragonFly',
  netbsd: 'NetBSD',
  openbsd: 'OpenBSD',
  solaris: 'Solaris',
}

/** "Platform · version", or '' when nothing is known. */
export function platformLine(info: unknown, t: T): string {
  const d = isRec(info) ? info : {}
  const platform = text(d.platform)
  const version = text(d.version)
  let name = ''
  if (platform === 'web') name = t('feedbackDetail.platformWeb')
  else if (platform) name = PLATFORMS[platform] ?? platform
  else if (version || text(d.os) || text(d.browser)) name = t('feedbackDetail.platformUnknown')
  if (!name) return ''
  return version ? `${name} · ${version}` : name
}

/** Only http(s) and blob addresses open from replies, supplements and evidence. */
export function safeLink(url: unknown): string {
  const u = text(url).trim()
  return /^(https?:|blob:)/i.test(u) || u.startsWith('/') ? u : ''
}

/** The text shown for a refused report. */
export function reportFailureText(message: string, t: T): string {
  const m = message || ''
  const banned = /多次恶意举报|reporting\s*function\s*is\s*restricted|reporting\s*feature\s*has\s*been\s*limited/i.test(m)
  if (banned) {
    const date = m.match(/(?:解禁日期\s*[：:]|unban\s*date\s*[：:]?|can\s*report\s*again\s*on)\s*(\S+?)\s*[。.]?\s*$/i)
    if (date) return t('report.maliciousReportBan', { date: date[1] })
  }
  const daily = m.match(/每日最多可提交\s*(\d+)\s*次举报/) ?? m.match(/up\s*to\s*(\d+)\s*reports\s*per\s*day/i)
  if (daily) return t('report.dailyLimitExceeded', { limit: Number(daily[1]) })
  const cooldown = m.match(/近\s*(\d+)\s*天内举报过该对象/) ?? m.match(/past\s*(\d+)\s*days/i)
  if (cooldown) return t('report.targetCooldown', { days: Number(cooldown[1]) })
  return m || t('report.submitFailed')
}

/** "ios" when the user agent names an iPhone, iPad or iPod, else "web". */
export function clientPlatform(userAgent: string): string {
  return /iPhone|iPad|iPod/.test(userAgent) ? 'ios' : 'web'
}
