// What each bubble shows, as pure functions of the message record: which bubble a message gets,
// the texts of cards and quotes, sizes, durations, widths and the few addresses we build.

import { extensionBadge, formatShortFileSize, safeJsonParse } from '@/messaging'
import type { Message } from '@/models/message'

type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const str = (v: unknown): string => (typeof v === 'string' ? v : '')
const firstText = (...values: unknown[]): string => {
  for (const v of values) if (typeof v === 'string' && v.trim()) return v
  return ''
}

export type BubbleKind =
  | 'link-preview'
  | 'red-packet'
  | 'text'
  | 'image'
  | 'file'
  | 'video'
  | 'audio'
  | 'music'
  | 'location'
  | 'share'
  | 'call'
  | 'card'
  | 'forward'
  | 'chat-record'
  | 'unsupported'

export const metaOf = (message: Pick<Message, 'metadata'> | null | undefined): Rec => (isRec(message?.metadata) ? (message.metadata as Rec) : {})
const contentRec = (message: Pick<Message, 'content'>): Rec => (isRec(message.content) ? message.content : {})

/** The bubble of a message; the first matching rule wins. */
export function bubbleKind(message: Pick<Message, 'messageType' | 'metadata'>): BubbleKind {
  const type = message.messageType === 'voice' ? 'audio' : message.messageType === 'rich-text' ? 'text' : message.messageType
  switch (type) {
    case 'link-preview':
      return 'link-preview'
    case 'text':
      return isRec(metaOf(message).redPacket) ? 'red-packet' : 'text'
    case 'image':
    case 'sticker':
      return 'image'
    case 'file':
      return 'file'
    case 'video':
    case 'video_note':
    case 'animation':
      return 'video'
    case 'audio':
    case 'music':
    case 'location':
    case 'share':
    case 'call':
    case 'card':
    case 'forward':
    case 'chat-record':
      return type
    default:
      return 'unsupported'
  }
}

/** The text of a message: its content, or the `text` of a structured content. */
export function messageText(message: Pick<Message, 'content'>): string {
  if (typeof message.content === 'string') return message.content
  return str(contentRec(message).text)
}

export function isHttpUrl(value: unknown): value is string {
  if (typeof value !== 'string') return false
  try {
    const u = new URL(value.trim())
    return u.protocol === 'http:' || u.protocol === 'https:'
  } catch {
    return false
  }
}

/** Cut to `limit` characters (code points) with "..." when longer. */
export function cut(value: unknown, limit: number): string {
  const chars = Array.from(str(value))
  return chars.length > limit ? `${chars.slice(0, limit).join('')}...` : chars.join('')
}

// ---- files ------------------------------------------------------------------------------------

export const formatFileSize = formatShortFileSize
export { extensionBadge }

export type FileIconKind = 'archive' | 'pdf' | 'word' | 'excel' | 'ppt' | 'image' | 'video' | 'audio' | 'text' | 'default'

/** The icon style of a file by its MIME type. */
export function fileIconKind(mimeType: unknown): FileIconKind {
  const m = str(mimeType).toLowerCase()
  if (!m) return 'default'
  if (/zip|rar|7z|tar|gz/.test(m)) return 'archive'
  if (m.includes('pdf')) return 'pdf'
  // Office's own types all say "officedocument": sheets and slides are told apart first.
  if (/xls|sheet|excel/.test(m)) return 'excel'
  if (/ppt|presentation|powerpoint/.test(m)) return 'ppt'
  if (/doc|word/.test(m)) return 'word'
  if (m.startsWith('image/')) return 'image'
  if (m.startsWith('video/')) return 'video'
  if (m.startsWith('audio/')) return 'audio'
  if (m.startsWith('text/')) return 'text'
  return 'default'
}

export interface UploadProgress {
  loaded?: number
  total?: number
  percentage?: number
  stage?: string
}

export interface DownloadProgress {
  status?: 'downloading' | 'failed' | string
  percentage?: number
}

export type FileControl = 'pause' | 'retry-upload' | 'cancel-download' | 'retry-download' | null

export function isUploading(upload: UploadProgress | null | undefined): boolean {
  return !!upload && upload.stage !== 'completed' && upload.stage !== 'failed'
}

/** The file card's control button, in order of precedence. */
export function fileControl(upload: UploadProgress | null | undefined, download: DownloadProgress | null | undefined, status?: string): FileControl {
  if (upload && upload.stage !== 'completed') return upload.stage === 'failed' || status === 'failed' ? 'retry-upload' : 'pause'
  if (download?.status === 'downloading') return 'cancel-download'
  if (download?.status === 'failed') return 'retry-download'
  return null
}

export function percent(value: unknown): number {
  const n = Number(value)
  if (!Number.isFinite(n)) return 0
  return Math.max(0, Math.min(100, Math.round(n)))
}

/** Ring of radius 26 in a 60 × 60 box. */
export const RING_LENGTH = 163.36
export const ringOffset = (percentage: unknown): number => RING_LENGTH * (1 - percent(percentage) / 100)

export function fileNameOf(message: Pick<Message, 'content' | 'metadata'>, fallback: string): string {
  return firstText(metaOf(message).fileName, typeof message.content === 'string' ? message.content : '') || fallback
}

// ---- media ------------------------------------------------------------------------------------

/** Seconds as m:ss. */
export function formatDuration(seconds: unknown): string {
  const n = Number(seconds)
  const total = Number.isFinite(n) && n > 0 ? Math.round(n) : 0
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, '0')}`
}

export function roundedSeconds(seconds: unknown): number {
  const n = Number(seconds)
  return Number.isFinite(n) && n > 0 ? Math.round(n) : 0
}

export interface VideoInfo {
  url: string
  fileName: string
  duration: number | null
}

export function videoInfo(message: Pick<Message, 'content' | 'metadata' | 'videoUrl'>): VideoInfo {
  const meta = metaOf(message)
  const video = isRec(contentRec(message).video) ? (contentRec(message).video as Rec) : {}
  const d = [meta.duration, video.duration].find((v) => typeof v === 'number' && Number.isFinite(v) && v > 0)
  return {
    url: firstText(message.videoUrl, meta.fileUrl, video.url),
    fileName: firstText(meta.fileName, video.fileName),
    duration: typeof d === 'number' ? d : null,
  }
}

// ---- location ---------------------------------------------------------------------------------

export interface LocationInfo {
  name: string
  address: string
  latitude: number | null
  longitude: number | null
}

const finite = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null)

export function locationInfo(message: Pick<Message, 'content' | 'metadata'>, fallbackName: string): LocationInfo {
  const meta = metaOf(message)
  const loc = isRec(contentRec(message).location) ? (contentRec(message).location as Rec) : {}
  const metaHasCoords = finite(meta.latitude) !== null && finite(meta.longitude) !== null
  return {
    name: firstText(meta.locationName, loc.name, typeof message.content === 'string' ? message.content : '') || fallbackName,
    address: firstText(meta.locationAddress, loc.address),
    latitude: metaHasCoords ? finite(meta.latitude) : finite(loc.latitude),
    longitude: metaHasCoords ? finite(meta.longitude) : finite(loc.longitude),
  }
}

/** A public map at the coordinates, "lat,lng" as one query value; none unless both are numbers in range. */
export function mapUrl(latitude: unknown, longitude: unknown): string {
  const lat = finite(latitude)
  const lng = finite(longitude)
  if (lat === null || lng === null || Math.abs(lat) > 90 || Math.abs(lng) > 180) return ''
  return `https://www.openstreetmap.org/search?query=${lat},${lng}`
}

// ---- share, card, chat record -------------------------------------------------------------------

export interface ShareView {
  isArticle: boolean
  thumbnail: string
  title: string
  excerpt: string
}

export function shareView(message: Pick<Message, 'content' | 'metadata'>, texts: { article: string; momentSuffix: string; user: string }): ShareView {
  const meta = metaOf(message)
  const isArticle = meta.shareType === 'article'
  const plain = typeof message.content === 'string' ? message.content : ''
  const title = isArticle ? firstText(meta.title) || texts.article : `${firstText(meta.author) || texts.user}${texts.momentSuffix}`
  const excerpt = isArticle ? firstText(meta.excerpt, meta.content, plain) : firstText(meta.content, plain)
  return { isArticle, thumbnail: str(meta.thumbnail), title, excerpt: cut(excerpt, 40) }
}

export interface CardRecord {
  type?: string
  userName?: string
  userAvatar?: string
  department?: string
  position?: string
  enterpriseName?: string
  enterpriseLogo?: string
}

export function parseCard(content: unknown): CardRecord | null {
  const parsed = typeof content === 'string' ? safeJsonParse<unknown>(content) : content
  if (!isRec(parsed)) return null
  const out: CardRecord = {}
  for (const key of ['type', 'userName', 'userAvatar', 'department', 'position', 'enterpriseName', 'enterpriseLogo'] as const) {
    if (typeof parsed[key] === 'string') out[key] = parsed[key] as string
  }
  return out
}

/** The four lines of a chat-record card. */
export function chatRecordLines(meta: Rec): string[] {
  if (Array.isArray(meta.summary)) return meta.summary.slice(0, 4).map((line) => (typeof line === 'string' ? line : String(line ?? '')))
  if (Array.isArray(meta.records) && meta.records.length) {
    return meta.records.slice(0, 4).map((r) => {
      const rec = isRec(r) ? r : {}
      const name = firstText(rec.senderName, isRec(rec.sender) ? (rec.sender as Rec).nickname : '', isRec(rec.sender) ? (rec.sender as Rec).username : '')
      const body = firstText(rec.preview, typeof rec.content === 'string' ? rec.content : '')
      return `${cut(name, 20)}: ${cut(body, 20)}`
    })
  }
  if (typeof meta.summary === 'string') return meta.summary.split(/\r?\n/).slice(0, 4)
  return []
}

export function chatRecordCount(meta: Rec): number {
  const n = Number(meta.count)
  if (meta.count !== undefined && meta.count !== null && meta.count !== '' && Number.isFinite(n)) return n
  return Array.isArray(meta.records) ? meta.records.length : 0
}

// ---- bot keyboard -----------------------------------------------------------------------------

export interface InlineButton {
  text?: string
  url?: string
  callback_data?: string
}

export function keyboardRows(message: Pick<Message, 'metadata'>): InlineButton[][] {
  const markup = metaOf(message).reply_markup
  const rows = isRec(markup) ? markup.inline_keyboard : undefined
  if (!Array.isArray(rows)) return []
  return rows.filter((row): row is InlineButton[] => Array.isArray(row) && row.length > 0).map((row) => row.map((b) => (isRec(b) ? (b as InlineButton) : {})))
}

export const KEYBOARD_GAP = 6

/** Minimum column width of a row of n buttons. */
export function keyboardColumnWidth(n: number): number {
  if (n === 1) return 108
  if (n === 2) return 122
  if (n === 3) return 94
  return Math.max(72, Math.floor(300 / Math.max(1, n)))
}

export function keyboardMinWidth(rows: ReadonlyArray<ReadonlyArray<unknown>>): number {
  let widest = 0
  for (const row of rows) {
    const n = row.length
    if (!n) continue
    widest = Math.max(widest, n * keyboardColumnWidth(n) + (n - 1) * KEYBOARD_GAP)
  }
  return widest
}

// ---- mentions and quotes ----------------------------------------------------------------------

/** The delimiters that end a mention name. */
export const MENTION_DELIMITERS = /[\s\u3000\n\r\t,，。.!！？、:：;；()（）[\]【】{}<>《》]/u
const MENTION_NAME = /@([^\s\u3000\n\r\t,，。.!！？、:：;；()（）[\]【】{}<>《》@]+)/gu

export interface MemberLike {
  userId?: unknown
  id?: unknown
  _id?: unknown
  groupNickname?: unknown
  nickname?: unknown
  username?: unknown
  user?: unknown
}

export interface MentionEntry {
  userId: string
  name: string
}

const idOf = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : isRec(v) ? idOf(v._id ?? v.id) : '')

function memberId(member: MemberLike): string {
  return idOf(member.userId) || idOf(member.user) || idOf(member.id) || idOf(member._id)
}

function memberNames(member: MemberLike): string[] {
  const user = isRec(member.user) ? (member.user as Rec) : {}
  return [member.groupNickname, member.nickname, member.username, user.nickname, user.username].filter((n): n is string => typeof n === 'string' && n !== '')
}

/** Members named by "@name" in the text, each name matched exactly, in text order. */
export function matchMentionedMembers(text: string, members: ReadonlyArray<MemberLike>): MentionEntry[] {
  const found: MentionEntry[] = []
  for (const m of text.matchAll(MENTION_NAME)) {
    const name = m[1]
    if (name === '所有人') continue
    const member = members.find((mb) => memberNames(mb).includes(name))
    const userId = member ? memberId(member) : ''
    if (userId && !found.some((f) => f.userId === userId && f.name === name)) found.push({ userId, name })
  }
  return found
}

/** The mention list the formatter highlights. */
export function mentionEntries(message: Pick<Message, 'metadata'>, text: string, members: ReadonlyArray<MemberLike>): MentionEntry[] {
  const meta = metaOf(message)
  const own = Array.isArray(meta.mentions) ? (meta.mentions as unknown[]) : []
  const entries: MentionEntry[] = own.map((m) => {
    const rec = isRec(m) ? m : {}
    const userId = idOf(rec.userId)
    return { userId, name: firstText(rec.name, rec.username) || (userId === 'all' ? '所有人' : '') }
  })
  if (meta.mentionAll === true && text.includes('@所有人')) entries.push({ userId: 'all', name: '所有人' })
  if (!own.length) entries.push(...matchMentionedMembers(text, members))
  // A stored list can name everyone without the text saying so: the highlight needs the text.
  return entries.filter((e) => e.userId && e.name && (e.userId !== 'all' || text.includes('@所有人')))
}

export interface ReplyQuoteSources {
  isBotPrivateConversation: boolean
  conversationName: string
  /** Display name in the group's context; empty when unknown. */
  nameOf: (senderId: string, sender: unknown) => string
  currentUserId: string
  ownName: string
  otherText: string
}

const GENERIC_NAMES = ['对方', 'Other', '用户', '未知用户', 'User', 'Unknown User']

/** The quote above a reply; in a bot's private chat generic names become the bot's name. */
export function replyQuote(message: Pick<Message, 'replyTo'>, s: ReplyQuoteSources): { name: string; text: string } | null {
  const reply = message.replyTo as unknown
  if (!isRec(reply)) return null
  const id = idOf(reply.messageId)
  if (!id) return null
  const content = typeof reply.content === 'string' ? reply.content : isRec(reply.content) ? str(reply.content.text) : ''
  const text = content ? cut(content, 80) : '[消息]'
  return { name: replyName(reply, s), text }
}

function replyName(reply: Rec, s: ReplyQuoteSources): string {
  const meta = isRec(reply.metadata) ? reply.metadata : {}
  const sender = isRec(reply.sender) ? reply.sender : {}
  const anonymous =
    firstText(isRec(meta.anonymousProfile) ? meta.anonymousProfile.nickname : '', isRec(sender.anonymousProfile) ? sender.anonymousProfile.nickname : '') ||
    (sender.isAnonymous === true ? firstText(sender.nickname) : '')
  if (anonymous) return anonymous
  const senderId = idOf(reply.senderId) || idOf(sender)
  let name = senderId ? s.nameOf(senderId, reply.sender) : ''
  if (!name) name = senderId && senderId === s.currentUserId ? s.ownName : s.isBotPrivateConversation ? s.conversationName : s.otherText
  if (s.isBotPrivateConversation && (GENERIC_NAMES.includes(name.trim()) || name.trim() === s.otherText)) return s.conversationName
  return name
}
