// The body of a moderation report from the page's kind, route id, query and chosen evidence.
import { clientPlatform } from './feedbackRules'

type Rec = Record<string, unknown>
const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '')

const TARGETS: Record<string, string> = {
  user: 'user',
  message: 'message',
  group: 'group',
  article: 'article',
  comment: 'article_comment',
  moment: 'moment',
  moment_comment: 'moment_comment',
}
export const targetTypeOf = (kind: string): string => TARGETS[kind] ?? 'user'

/** Whether the kind lists chat messages as evidence. */
export function listsMessages(kind: string, messageIds: string[]): boolean {
  if (['article', 'comment', 'moment', 'moment_comment'].includes(kind)) return false
  return kind === 'message' || messageIds.length > 0
}

/** A chat message as evidence; anonymous senders stay anonymous. */
export function evidenceOf(m: Rec, senderName: string): Rec {
  const meta = (m.metadata && typeof m.metadata === 'object' ? m.metadata : {}) as Rec
  const anonymous = meta.isAnonymous === true
  const profile = (meta.anonymousProfile && typeof meta.anonymousProfile === 'object' ? meta.anonymousProfile : {}) as Rec
  const content = typeof m.content === 'string' ? m.content : text((m.content as Rec | undefined)?.text)
  const out: Rec = {
    messageId: text(m.id),
    senderId: anonymous ? `anon:${text(m.id)}` : text(m.senderId),
    senderName: anonymous ? text(profile.nickname) : senderName,
    content,
    messageType: text(m.messageType),
    timestamp: m.timestamp,
    isAnonymous: anonymous,
  }
  if (!anonymous) out.senderAvatar = text((m.sender as Rec | undefined)?.avatar)
  else out.metadata = { isAnonymous: true, anonymousProfile: profile }
  const image = text(m.imageUrl) || text(meta.fileUrl)
  if (image) out.imageUrl = image
  return out
}

export interface ReportInput {
  kind: string
  id: string
  query: Record<string, string>
  reasonCode: string
  description: string
  contact: string
  evidence: string[]
  related: Rec[]
  /** The author found while loading an article or moment. */
  authorId?: string
  version: string
  userAgent: string
  platform: string
}

export function buildReportRequest(i: ReportInput): Rec {
  const targetType = targetTypeOf(i.kind)
  const q = i.query
  const drop = (o: Rec): Rec => Object.fromEntries(Object.entries(o).filter(([, v]) => v !== undefined && v !== '' && !(Array.isArray(v) && !v.length)))
  let reported = ''
  if (targetType === 'user') reported = i.id
  else if (targetType === 'message') reported = text(q.reportedUserId)
  else if (['article', 'moment'].includes(targetType)) reported = text(i.authorId)
  const snapshot = targetType === 'user' && (text(q.profileNickname) || text(q.profileBio)) ? drop({ nickname: text(q.profileNickname), bio: text(q.profileBio) }) : undefined
  const context = drop({
    conversationId: text(q.conversationId),
    relatedMessages: i.related,
    articleId: targetType === 'article' ? i.id : targetType === 'article_comment' ? text(q.articleId) : '',
    commentId: targetType === 'article_comment' || targetType === 'moment_comment' ? i.id : '',
    momentId: targetType === 'moment' ? i.id : targetType === 'moment_comment' ? text(q.momentId) : '',
    profileSnapshot: snapshot,
  })
  return drop({
    targetType,
    targetId: i.id,
    reasonCode: i.reasonCode,
    description: i.description.trim().slice(0, 500),
    contact: i.contact.trim().slice(0, 100),
    evidence: i.evidence.slice(0, 3),
    triggerType: 'manual_report',
    clientInfo: { platform: clientPlatform(i.userAgent), version: i.version, os: i.platform, browser: i.userAgent },
    reportedUserId: reported,
    context,
  })
}
