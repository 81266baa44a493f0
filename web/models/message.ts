// The message record and the rules that turn every copy the service sends (history pages,
// pushed frames, cache imports) into it. Pure: no stores, no catalogues.

export type MessageType =
  | 'text'
  | 'link-preview'
  | 'image'
  | 'sticker'
  | 'file'
  | 'video'
  | 'audio'
  | 'voice'
  | 'music'
  | 'video_note'
  | 'animation'
  | 'location'
  | 'share'
  | 'call'
  | 'card'
  | 'forward'
  | 'chat-record'
  | 'system'
  | 'rich-text'

export type MessageStatus = 'sending' | 'sent' | 'delivered' | 'read' | 'failed'

/** A time as records hold it: milliseconds, an ISO text, or a date object. */
export type TimeValue = number | string | Date

export const MEDIA_TYPES: ReadonlySet<string> = new Set(['file', 'music', 'audio', 'voice', 'video', 'video_note', 'animation', 'image', 'sticker'])
export const STRUCTURED_TYPES: ReadonlySet<string> = new Set(['card', 'forward', 'share', 'call', 'system', 'chat-record', 'link-preview', 'location'])
/** Types whose content is a file name once normalised. */
const FILE_CONTENT_TYPES: ReadonlySet<string> = new Set(['file', 'music', 'audio', 'voice'])
const VIDEO_URL_TYPES: ReadonlySet<string> = new Set(['video', 'video_note', 'animation'])

export interface MessageMetadata {
  clientMsgId?: string
  sequence?: number
  mentions?: Array<{ userId: string; [k: string]: unknown }>
  mentionAll?: boolean
  isAnonymous?: boolean
  anonymousProfile?: { nickname?: string; avatarColor?: string; avatarText?: string }
  replyToMessageId?: string
  replyToContent?: unknown
  replyToSenderId?: string
  replyToSender?: unknown
  isEdited?: boolean
  isForwarded?: boolean
  forwardFrom?: unknown
  sendErrorReason?: string
  fileId?: string
  fileName?: string
  fileSize?: number
  fileUrl?: string
  mimeType?: string
  duration?: number
  thumbnail?: string
  thumbnailUrl?: string
  originalImageUrl?: string
  [key: string]: unknown
}

export interface MessageSender {
  id: string
  username?: string
  remark?: string
  enterpriseDisplayName?: string
  groupNickname?: string
  nickname?: string
  name?: string
  avatar?: string
  accountType?: string
  [key: string]: unknown
}

export interface ReplyTo {
  messageId: string
  content: unknown
  senderId: string
  sender?: unknown
}

export interface RealSender {
  id?: string
  nickname?: string
  profile?: unknown
  username?: string
  name?: string
}

export interface Message {
  id: string
  conversationId: string
  senderId: string
  senderType?: string
  sender?: MessageSender
  content: string | Record<string, unknown>
  messageType: MessageType | string
  status: MessageStatus | string
  timestamp: TimeValue
  imageUrl?: string
  videoUrl?: string
  readBy: unknown[]
  metadata: MessageMetadata
  replyTo?: ReplyTo
  realSender?: RealSender
  /** Local copies only. */
  isOwn?: boolean
  senderName?: string
  avatar?: string
  [key: string]: unknown
}

type Rec = Record<string, unknown>

export function isPlainObject(value: unknown): value is Rec {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false
  const proto = Object.getPrototypeOf(value)
  return proto === Object.prototype || proto === null
}

const present = (v: unknown): boolean => v !== undefined && v !== null && v !== ''
const str = (v: unknown): string => (typeof v === 'string' ? v : '')
const DIGITS = /^\d+$/
const HTTP_URL = /^https?:\/\//i

/** An id as text: strings and numbers as they are, an embedded record by its `_id` or `id`. */
export function idText(value: unknown): string {
  if (typeof value === 'string') return value
  if (typeof value === 'number' && Number.isFinite(value)) return String(value)
  if (isPlainObject(value)) {
    const inner = value._id ?? value.id
    if (typeof inner === 'string' || typeof inner === 'number') return String(inner)
  }
  return ''
}

function fromNumber(n: number): number {
  return n > 0 && n < 1e12 ? n * 1000 : n
}

/**
 * Every time entering a record: dates stay, numbers below 1e12 are seconds, digit texts are read
 * as numbers, other texts (ISO) stay; an empty text or anything else gives no value.
 */
export function toMillis(value: unknown): TimeValue | undefined {
  if (value instanceof Date) return value
  if (typeof value === 'number') return Number.isFinite(value) ? fromNumber(value) : undefined
  if (typeof value === 'string') {
    if (value === '') return undefined
    if (DIGITS.test(value)) {
      const n = Number(value)
      return Number.isFinite(n) ? fromNumber(n) : undefined
    }
    return value
  }
  return undefined
}

/**
 * A record time as milliseconds for comparing and sorting: through `toMillis`, then the date
 * parser; what does not parse gives 0, or now where a time is required.
 */
export function timeOf(value: unknown, whenInvalid: 'zero' | 'now' = 'zero'): number {
  const v = toMillis(value)
  let ms = NaN
  if (v instanceof Date) ms = v.getTime()
  else if (typeof v === 'number') ms = v
  else if (typeof v === 'string') ms = Date.parse(v)
  if (Number.isFinite(ms)) return ms
  return whenInvalid === 'now' ? Date.now() : 0
}

// ---- status order ----

const STATUS_ORDER = ['sending', 'sent', 'delivered', 'read']

/** Position in the delivery order; "failed" and unknown statuses rank below "sending". */
export function statusRank(status: unknown): number {
  return typeof status === 'string' ? STATUS_ORDER.indexOf(status) : -1
}

/** A later status applies only when it is strictly further along than the current one. */
export function shouldApplyStatus(current: unknown, next: unknown): boolean {
  return statusRank(next) > statusRank(current)
}

// ---- normalisation ----

function mimeOf(file: Rec): string {
  const m = str(file.mimeType) || str(file.mime) || (str(file.type).includes('/') ? str(file.type) : '')
  return m.toLowerCase()
}

function typeByMime(mime: string): 'music' | 'video' | 'image' | 'file' {
  if (mime.startsWith('audio/')) return 'music'
  if (mime.startsWith('video/')) return 'video'
  if (mime.startsWith('image/')) return 'image'
  return 'file'
}

function resolveType(declaredRaw: string, content: unknown, metadata: MessageMetadata): string {
  const declared = declaredRaw.toLowerCase()
  if (declared && declared !== 'text' && declared !== 'unknown' && (MEDIA_TYPES.has(declared) || STRUCTURED_TYPES.has(declared))) {
    return declared
  }
  let resolved = declared
  if (isPlainObject(content)) {
    if (isPlainObject(content.file)) {
      const file = content.file
      resolved = content.voice || file.voice ? 'audio' : typeByMime(mimeOf(file))
    } else if (present(content.image)) resolved = 'image'
    else if (present(content.video)) resolved = 'video'
    else if (present(content.location) || present(content.latitude) || present(content.longitude)) resolved = 'location'
    else if (present(content.system)) resolved = 'system'
    else if (present(content.call)) resolved = 'call'
  }
  if (resolved === 'text' || resolved === '') {
    if (present(metadata.fileId) || present(metadata.fileUrl) || present(metadata.fileName)) {
      return metadata.voice ? 'audio' : typeByMime(mimeOf(metadata))
    }
    return declared || 'text'
  }
  return resolved
}

function parseObject(text: string): Rec | undefined {
  try {
    const parsed: unknown = JSON.parse(text)
    return isPlainObject(parsed) ? parsed : undefined
  } catch {
    return undefined
  }
}

function fillFromFile(metadata: MessageMetadata, file: Rec): void {
  const fill = (key: string, value: unknown) => {
    if (!present(metadata[key]) && present(value)) metadata[key] = value
  }
  fill('fileId', file.fileId ?? file.id)
  fill('fileName', file.fileName ?? file.name)
  fill('fileSize', file.fileSize ?? file.size)
  fill('fileUrl', file.url ?? file.fileUrl)
  fill('mimeType', file.mimeType ?? file.mime)
  fill('duration', file.duration)
}

export interface NormalizedParts {
  content: string | Rec
  metadata: MessageMetadata
  messageType: string
}

/**
 * Content, metadata and type of one service copy, whatever shape it came in: metadata always an
 * object, JSON-object texts parsed, the type resolved from the declared type, the content and the
 * metadata, and file-like content reduced to the file name.
 */
export function normalizeMessage(raw: Rec): NormalizedParts {
  const metadata: MessageMetadata = isPlainObject(raw.metadata) ? { ...raw.metadata } : {}
  if (!present(metadata.fileName) && !present(metadata.fileUrl) && !present(metadata.fileId)) {
    if (present(raw.fileName) || present(raw.fileUrl) || present(raw.fileId)) {
      for (const key of ['fileId', 'fileName', 'fileSize', 'fileUrl', 'mimeType']) {
        if (!present(metadata[key]) && present(raw[key])) metadata[key] = raw[key]
      }
    }
  }

  const original = raw.content
  let content: unknown = original
  if (typeof content === 'string' && content.trim().startsWith('{')) content = parseObject(content.trim()) ?? content

  const declared = str(raw.messageType) || str(raw.type)
  const messageType = resolveType(declared, content, metadata)

  if (messageType === 'system') {
    if (typeof content === 'string') content = parseObject(content) ?? content
  } else if (messageType === 'link-preview') {
    content = typeof content === 'string' ? content : isPlainObject(content) ? str(content.text) : ''
  } else if (messageType === 'location') {
    if (typeof content === 'string') {
      const t = content.trim()
      if (t.startsWith('{') && t.endsWith('}')) content = parseObject(t) ?? content
    }
  } else if (FILE_CONTENT_TYPES.has(messageType)) {
    if (isPlainObject(content)) {
      const file = isPlainObject(content.file) ? content.file : content
      fillFromFile(metadata, file)
      content =
        str(metadata.fileName) ||
        str(file.fileName) ||
        str(file.name) ||
        str(content.text).trim() ||
        (typeof original === 'string' ? original : '') ||
        ''
    } else if (typeof content === 'string' && content !== '' && !DIGITS.test(content) && !present(metadata.fileName)) {
      // A digits-only text is a stray file id, not a name.
      metadata.fileName = content
    }
  } else if (messageType === 'image' || messageType === 'sticker') {
    if (isPlainObject(content) && isPlainObject(content.image) && present(content.image.url) && !present(metadata.fileUrl)) {
      metadata.fileUrl = content.image.url as string
    }
  }

  if (MEDIA_TYPES.has(messageType) && typeof content === 'string' && DIGITS.test(content)) {
    content = str(metadata.fileName) || str(metadata.fileUrl) || ''
  }

  if (typeof content !== 'string' && !isPlainObject(content)) content = content === undefined || content === null ? '' : String(content)
  return { content: content as string | Rec, metadata, messageType }
}

// ---- reply reference ----

/** The quoted message of a service copy: its own `replyTo`, else the reply keys of the metadata. */
export function deriveReplyTo(raw: Rec, metadata: MessageMetadata = isPlainObject(raw.metadata) ? raw.metadata : {}): ReplyTo | undefined {
  if ('replyTo' in raw && raw.replyTo === null) return undefined
  const r = raw.replyTo
  if (isPlainObject(r)) {
    return {
      messageId: idText(r.messageId ?? r.id),
      content: r.content ?? '',
      senderId: idText(r.senderId),
      sender: r.sender,
    }
  }
  if (present(metadata.replyToMessageId)) {
    return {
      messageId: idText(metadata.replyToMessageId),
      content: metadata.replyToContent ?? '',
      senderId: idText(metadata.replyToSenderId),
      sender: metadata.replyToSender,
    }
  }
  return undefined
}

// ---- media addresses ----

type MediaSource = Pick<Message, 'messageType' | 'content' | 'metadata'> & { imageUrl?: unknown; videoUrl?: unknown }

/** The video address: `videoUrl`, the file URL, the content's media URLs, or an http(s) text. */
export function messageVideoUrl(message: MediaSource): string {
  const own = str(message.videoUrl)
  if (own) return own
  const meta = isPlainObject(message.metadata) ? message.metadata : {}
  if (str(meta.fileUrl)) return str(meta.fileUrl)
  const c = message.content
  if (isPlainObject(c)) {
    for (const key of ['video', 'file', 'image']) {
      const inner = c[key]
      if (isPlainObject(inner) && str(inner.url)) return str(inner.url)
    }
    const text = str(c.text).trim()
    if (HTTP_URL.test(text)) return text
    return ''
  }
  const text = str(c).trim()
  return HTTP_URL.test(text) ? text : ''
}

/** The image address: `imageUrl` (unless a stringified object), the original, the file URL, else the video rule. */
export function messageImageUrl(message: MediaSource): string {
  const own = str(message.imageUrl)
  if (own && !own.startsWith('[object')) return own
  const meta = isPlainObject(message.metadata) ? message.metadata : {}
  if (str(meta.originalImageUrl)) return str(meta.originalImageUrl)
  if ((message.messageType === 'image' || message.messageType === 'sticker') && str(meta.fileUrl)) return str(meta.fileUrl)
  return messageVideoUrl(message)
}

// ---- mappers ----

/** A history item (or any service copy) as a message record. */
export function mapHistoryMessage(raw: Rec): Message {
  const { content, metadata, messageType } = normalizeMessage(raw)
  const rawTime = raw.timestamp ?? raw.createdAt
  const timestamp = (toMillis(rawTime) ?? rawTime) as TimeValue
  const message: Message = {
    id: idText(raw.id ?? raw._id),
    conversationId: idText(raw.conversationId),
    senderId: idText(raw.senderId),
    content,
    messageType,
    status: str(raw.status) || 'sent',
    timestamp,
    readBy: Array.isArray(raw.readBy) ? raw.readBy : [],
    metadata,
  }
  if (typeof raw.senderType === 'string') message.senderType = raw.senderType
  if (isPlainObject(raw.sender)) message.sender = { ...(raw.sender as Rec), id: idText(raw.sender.id ?? raw.sender._id) || message.senderId }
  const media = { messageType, content, metadata, imageUrl: raw.imageUrl, videoUrl: raw.videoUrl }
  if (messageType === 'image' || messageType === 'sticker') {
    const url = messageImageUrl(media)
    if (url) message.imageUrl = url
  }
  if (VIDEO_URL_TYPES.has(messageType)) {
    const url = messageVideoUrl(media)
    if (url) message.videoUrl = url
  }
  const replyTo = deriveReplyTo(raw, metadata)
  if (replyTo) message.replyTo = replyTo
  if (isPlainObject(raw.realSender)) message.realSender = raw.realSender as RealSender
  return message
}

/**
 * The sender block of a pushed message. `resolvedName` is the name in the conversation's group
 * context, resolved by the caller; without a block the sender is just the id.
 */
export function buildSenderBlock(block: unknown, senderId: string, resolvedName = ''): MessageSender {
  if (!isPlainObject(block)) return { id: senderId }
  const profile = isPlainObject(block.profile) ? block.profile : {}
  const trimmed = (v: unknown) => str(v).trim()
  const nickname = trimmed(block.nickname) || trimmed(profile.nickname)
  const sender: MessageSender = {
    id: idText(block.id ?? block._id) || senderId,
    username: str(block.username),
    remark: str(block.remark),
    enterpriseDisplayName: str(block.enterpriseDisplayName),
    groupNickname: str(block.groupNickname),
    nickname,
    name:
      resolvedName.trim() ||
      trimmed(block.name) ||
      trimmed(block.enterpriseDisplayName) ||
      nickname ||
      trimmed(block.username) ||
      '用户',
    avatar: str(block.avatar),
  }
  if (block.accountType !== undefined) sender.accountType = str(block.accountType)
  return sender
}

/** The sender block of a message this client sends. */
export function ownSenderBlock(
  user: { id?: unknown; username?: unknown; profile?: { nickname?: unknown } | null } | null | undefined,
  avatarUrl: string,
): MessageSender {
  const name = str(user?.profile?.nickname).trim() || str(user?.username).trim() || '我'
  return { id: idText(user?.id), name, avatar: avatarUrl }
}
