// Pure builders that turn messages into copies elsewhere: forwarded messages, chat-record entries,
// summary lines and preview texts. Catalogue texts come in through `t`, so these stay pure.
import { isPlainObject, timeOf, type Message } from '@/models/message'

type Rec = Record<string, unknown>
export type Translate = (key: string, params?: Record<string, unknown>) => string

const str = (v: unknown): string => (typeof v === 'string' ? v : '')
const rec = (v: unknown): Rec => (isPlainObject(v) ? v : {})
const blank = (v: unknown): boolean => !str(v).trim()

/** A text is read as JSON only when, trimmed, it is wrapped in braces or brackets. */
export function looksLikeJson(value: unknown): value is string {
  if (typeof value !== 'string') return false
  const s = value.trim()
  return (s.startsWith('{') && s.endsWith('}')) || (s.startsWith('[') && s.endsWith(']'))
}

/** The JSON value of a JSON-looking text, else undefined. */
export function parseJsonText(value: unknown): unknown {
  if (!looksLikeJson(value)) return undefined
  try {
    return JSON.parse(value)
  } catch {
    return undefined
  }
}

export interface CardRecord {
  type: 'friend' | 'enterprise'
  userId?: string
  userName?: string
  userAvatar?: string
  username?: string
  email?: string
  phone?: string
  bio?: string
  department?: string
  position?: string
  enterpriseName?: string
  enterpriseLogo?: string
}

const CARD_TEXT_KEYS = ['userId', 'userName', 'userAvatar', 'username', 'email', 'phone', 'bio', 'department', 'position', 'enterpriseName', 'enterpriseLogo'] as const

/** A card record from a record or JSON text; a card without `type` is "enterprise" when it names one. */
export function readCardRecord(value: unknown): CardRecord | null {
  const raw = isPlainObject(value) ? value : parseJsonText(value)
  if (!isPlainObject(raw)) return null
  const type = raw.type === 'friend' || raw.type === 'enterprise' ? raw.type : str(raw.enterpriseName) ? 'enterprise' : 'friend'
  const card: CardRecord = { type }
  for (const key of CARD_TEXT_KEYS) {
    const v = raw[key]
    if (typeof v === 'string' || typeof v === 'number') card[key] = String(v)
  }
  return card
}

export interface AnonymousProfile {
  nickname: string
  avatarColor?: string
  avatarText?: string
}

/** The anonymous profile of a message, or null when it has no usable nickname. */
function anonymousProfileOf(message: Pick<Message, 'metadata'>): AnonymousProfile | null {
  const p = rec(rec(message.metadata).anonymousProfile)
  if (blank(p.nickname)) return null
  const out: AnonymousProfile = { nickname: str(p.nickname) }
  if (typeof p.avatarColor === 'string') out.avatarColor = p.avatarColor
  if (typeof p.avatarText === 'string') out.avatarText = p.avatarText
  return out
}

/** Anonymous when it has a nickname and is flagged (true, "true", 1), or when it sits in a group unless flagged false. */
export function isAnonymousMessage(message: Partial<Message> | null | undefined): boolean {
  if (!message) return false
  const meta = rec(message.metadata)
  if (!anonymousProfileOf({ metadata: meta })) return false
  const flag = meta.isAnonymous
  if (flag === false) return false
  if (flag === true || flag === 'true' || flag === 1) return true
  return message.isGroup === true || !blank(message.groupId)
}

/** The text of a message: the content when a text, else `content.text`, else "". */
export function contentText(message: Pick<Message, 'content'>): string {
  if (typeof message.content === 'string') return message.content
  return str(rec(message.content).text)
}

const typeOf = (m: Pick<Message, 'messageType'>): string => str(m.messageType) || 'text'

function fileNameOf(message: Message, t: Translate): string {
  const meta = rec(message.metadata)
  return str(meta.fileName) || contentText(message).trim().split(/\s+/)[0] || t('common.fallback.file')
}

/** The bracketed label a forwarded message carries as its content. */
function forwardContent(message: Message, t: Translate): string {
  const meta = rec(message.metadata)
  switch (typeOf(message)) {
    case 'image':
      return '[图片]'
    case 'file':
      return `[文件] ${fileNameOf(message, t)}`
    case 'audio':
      return '[语音]'
    case 'music':
      return `[音频] ${fileNameOf(message, t)}`
    case 'video':
      return '[视频]'
    case 'location':
      return `[位置] ${str(meta.locationName)}`
    case 'card':
      return '[名片]'
    case 'link-preview':
      return '[链接]'
    case 'share':
      return '[分享]'
    case 'chat-record':
      return '[聊天记录]'
    default:
      return contentText(message)
  }
}

const TYPE_KEYS: Record<string, readonly string[]> = {
  file: ['fileName', 'fileSize', 'fileUrl', 'mimeType'],
  audio: ['duration', 'fileUrl'],
  music: ['fileName', 'fileSize', 'fileUrl', 'mimeType', 'duration'],
  video: ['fileUrl', 'fileName', 'fileSize', 'mimeType', 'duration'],
  location: ['locationName', 'locationAddress', 'latitude', 'longitude'],
  'link-preview': ['linkPreview'],
  share: ['title', 'excerpt', 'thumbnail', 'shareType', 'url', 'author'],
}

/** Metadata keys a forward of a forward carries on besides its type's keys. */
const ANON_KEYS = ['isAnonymous', 'anonymousProfile'] as const

export interface SenderNameOptions {
  /** The display name of a message's sender (contacts' remarks and the like); empty when unknown. */
  displayName?: (message: Message) => string
}

/** Anonymous nickname, else the display name, else `senderName`. */
export function forwardSenderName(message: Message, opts: SenderNameOptions = {}): string {
  const anon = isAnonymousMessage(message) ? anonymousProfileOf(message) : null
  if (anon) return anon.nickname
  return opts.displayName?.(message) || str(message.senderName) || str(message.sender?.name) || str(message.sender?.nickname) || str(message.sender?.username)
}

export interface ForwardPayload {
  content: string
  messageType: 'forward'
  imageUrl?: string
  metadata: Rec
}

/**
 * The forwarded copy of a message. A forward of a forward keeps its first source, and copies only
 * that source type's keys and the anonymous keys: a copied `clientMsgId` or `sequence` would make the
 * service treat the copy as the source.
 */
export function buildForwardMessage(source: Message, t: Translate, opts: SenderNameOptions = {}): ForwardPayload {
  const meta = rec(source.metadata)
  let type: string
  let text: string
  let imageUrl: string
  let forwardFrom: Rec
  const extra: Rec = {}
  if (typeOf(source) === 'forward' && meta.isForwarded) {
    type = str(meta.originalMessageType) || 'text'
    text = str(meta.originalContent)
    imageUrl = str(meta.originalImageUrl) || str(source.imageUrl)
    forwardFrom = { ...rec(meta.forwardFrom) }
    for (const key of [...(TYPE_KEYS[type] ?? []), ...ANON_KEYS, ...(type === 'card' ? ['cardData'] : [])]) if (meta[key] !== undefined) extra[key] = meta[key]
  } else {
    type = typeOf(source)
    text = contentText(source)
    imageUrl = str(source.imageUrl) || (type === 'image' && typeof source.content === 'string' ? source.content : '')
    const anonymous = isAnonymousMessage(source)
    forwardFrom = { senderName: forwardSenderName(source, opts) || t('common.unknownUser') }
    if (!anonymous && source.senderId) forwardFrom.senderId = source.senderId
    switch (type) {
      case 'file':
        Object.assign(extra, { fileName: fileNameOf(source, t), fileSize: meta.fileSize ?? 0, fileUrl: meta.fileUrl ?? '', mimeType: meta.mimeType })
        break
      case 'card':
        extra.cardData = source.content
        break
      default:
        for (const key of TYPE_KEYS[type] ?? []) if (meta[key] !== undefined) extra[key] = meta[key]
    }
    if (anonymous) {
      const p = anonymousProfileOf(source)!
      extra.isAnonymous = true
      extra.anonymousProfile = { nickname: p.nickname, avatarColor: p.avatarColor, avatarText: p.avatarText }
    }
  }
  for (const key of Object.keys(extra)) if (extra[key] === undefined) delete extra[key]
  const label = forwardContent({ ...source, messageType: type, content: text, metadata: { ...meta, ...extra } } as Message, t)
  const out: ForwardPayload = {
    content: label,
    messageType: 'forward',
    metadata: {
      ...extra,
      isForwarded: true,
      forwardFrom,
      originalMessageType: type,
      originalContent: text,
      originalImageUrl: imageUrl,
    },
  }
  if (imageUrl) out.imageUrl = imageUrl
  return out
}

/** Preview text of a message in the forward dialog and in chat-record entries. */
export function previewText(message: Message, t: Translate): string {
  const text = contentText(message)
  switch (typeOf(message)) {
    case 'text':
      return text
    case 'image':
      return t('chat.messagePreview.image')
    case 'file':
      return `${t('chat.messagePreview.file')} ${str(rec(message.metadata).fileName)}`.trim()
    case 'audio':
      return t('chat.messagePreview.audio')
    case 'music':
      return `${t('chat.messagePreview.music')} ${str(rec(message.metadata).fileName)}`.trim()
    case 'video':
      return t('chat.messagePreview.video')
    case 'location':
      return t('chat.messagePreview.location')
    case 'share':
      return t('chat.messagePreview.share')
    case 'card':
      return t('chat.messagePreview.card')
    case 'link-preview':
      return text || t('chat.messagePreview.link')
    case 'forward':
      return t('chat.messagePreview.forward')
    case 'chat-record':
      return t('chat.messagePreview.chatRecord')
    default:
      return text || t('chat.messagePreview.unknown')
  }
}

/** Multi-select's preview: as `previewText`, but red packets and forwards say what they are. */
export function getMessagePreview(message: Message, t: Translate): string {
  const meta = rec(message.metadata)
  if (typeOf(message) === 'text' && isPlainObject(meta.redPacket)) return t('chat.messagePreview.redPacket')
  if (typeOf(message) === 'forward') return t('chat.forwardedFrom', { name: str(rec(meta.forwardFrom).senderName) || t('common.unknownUser') })
  return previewText(message, t)
}

/** Multi-select's sender name: anonymous nickname, `senderName`, the sender's names, else empty. */
export function getSenderName(message: Message): string {
  return forwardSenderName(message)
}

/** Metadata keys a chat-record entry keeps; anything else (ids, sequences, reply keys) stays behind. */
export const RECORD_METADATA_KEYS = [
  'fileName',
  'fileSize',
  'fileUrl',
  'fileExtension',
  'mimeType',
  'duration',
  'locationName',
  'locationAddress',
  'latitude',
  'longitude',
  'thumbnail',
  'linkPreview',
  'title',
  'url',
  'author',
  'isAnonymous',
  'anonymousProfile',
] as const

export interface RecordEntry {
  id: string
  senderId: string
  senderName: string
  senderAvatar: string
  messageType: string
  content: string
  imageUrl: string
  metadata: Rec
  timestamp: Message['timestamp']
  preview: string
}

function recordMetadata(message: Message, anonymous: AnonymousProfile | null): Rec {
  if (anonymous) return { isAnonymous: true, anonymousProfile: { ...anonymous } }
  const meta = rec(message.metadata)
  const out: Rec = {}
  for (const key of RECORD_METADATA_KEYS) if (meta[key] !== undefined && meta[key] !== null) out[key] = meta[key]
  if (typeOf(message) === 'card') {
    const card = readCardRecord(message.content)
    if (card) out.card = card
  }
  return out
}

/** The entries of a chat record, oldest first, with the allowlisted metadata only. */
export function buildAggregatedRecords(messages: Message[], t: Translate, opts: SenderNameOptions & { preview?: (m: Message) => string } = {}): RecordEntry[] {
  const preview = opts.preview ?? ((m: Message) => getMessagePreview(m, t))
  return [...messages]
    .sort((a, b) => timeOf(a.timestamp) - timeOf(b.timestamp))
    .map((m) => {
      const anonymous = isAnonymousMessage(m) ? anonymousProfileOf(m) : null
      const content = typeOf(m) === 'card' && isPlainObject(m.content) ? JSON.stringify(m.content) : contentText(m)
      return {
        id: m.id,
        senderId: anonymous ? '' : str(m.senderId),
        senderName: forwardSenderName(m, opts),
        senderAvatar: anonymous ? '' : str(m.avatar) || str(m.sender?.avatar),
        messageType: typeOf(m),
        content,
        imageUrl: str(m.imageUrl) || str(rec(m.metadata).fileUrl),
        metadata: recordMetadata(m, anonymous),
        timestamp: m.timestamp,
        preview: preview(m),
      }
    })
}

const SUMMARY_LINES = 4
const SUMMARY_CUT = 20

/** Up to four "name: preview" lines, each preview cut to 20 characters. */
export function buildAggregatedSummary(messages: Message[], t: Translate, opts: SenderNameOptions & { preview?: (m: Message) => string } = {}): string[] {
  const preview = opts.preview ?? ((m: Message) => getMessagePreview(m, t))
  return [...messages]
    .sort((a, b) => timeOf(a.timestamp) - timeOf(b.timestamp))
    .slice(0, SUMMARY_LINES)
    .map((m) => {
      const chars = Array.from(preview(m))
      const cut = chars.length > SUMMARY_CUT ? `${chars.slice(0, SUMMARY_CUT).join('')}...` : chars.join('')
      return `${forwardSenderName(m, opts)}: ${cut}`
    })
}

export interface ChatRecordPayload {
  content: string
  messageType: 'chat-record'
  metadata: { title: string; count: number; summary: string[]; records: RecordEntry[] }
}

/** The chat record that merged forwarding sends. */
export function buildChatRecordMessage(messages: Message[], t: Translate, opts: SenderNameOptions = {}): ChatRecordPayload {
  const title = t('chat.multiSelect.forwardMergePreview')
  const withPreview = { ...opts, preview: (m: Message) => previewText(m, t) }
  return {
    content: title,
    messageType: 'chat-record',
    metadata: {
      title,
      count: messages.length,
      summary: buildAggregatedSummary(messages, t, withPreview),
      records: buildAggregatedRecords(messages, t, withPreview),
    },
  }
}
