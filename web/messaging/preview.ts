// One-line previews of messages: for a message being added or sent, for the service's preview
// text of a list item, and for the stored preview the conversation list shows.

import { currentLocale, text } from './texts'
import { getSystemMessageText } from './systemText'

type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const str = (v: unknown): string => (typeof v === 'string' ? v : '')

export type PreviewLabel =
  | 'image'
  | 'file'
  | 'audio'
  | 'music'
  | 'video'
  | 'location'
  | 'link'
  | 'share'
  | 'call'
  | 'videoCall'
  | 'voiceCall'
  | 'card'
  | 'chatRecord'
  | 'redPacket'
  | 'unknown'
  | 'nonText'

export function previewLabel(label: PreviewLabel, locale?: string): string {
  return text(`chat.messagePreview.${label}`, undefined, locale || currentLocale())
}

/** Types whose preview is just their label. */
const LABEL_OF: Record<string, PreviewLabel> = {
  image: 'image',
  file: 'file',
  audio: 'audio',
  voice: 'audio',
  music: 'music',
  video: 'video',
  'link-preview': 'link',
  share: 'share',
  call: 'call',
  card: 'card',
  'chat-record': 'chatRecord',
}

const IMAGE_EXT_END = /\.(png|jpe?g|gif|webp|bmp|svg)(\?\S*)?$/i
const IMAGE_EXT = /\.(png|jpe?g|gif|webp|bmp|svg)/i
const HTTP_NO_SPACE = /^https?:\/\/\S+$/i

function looksLikeImage(t: string): boolean {
  const s = t.trim()
  return IMAGE_EXT_END.test(s) || (/^http/i.test(s) && IMAGE_EXT.test(s)) || HTTP_NO_SPACE.test(s)
}

function isDefaultSystemText(t: string, locale: string): boolean {
  const s = t.trim()
  return !s || s === '系统消息' || s === '[系统消息]' || s === text('chat.system.default', undefined, locale)
}

/** A JSON object in a text, also one wrapped once more in a JSON text. */
function parseJsonObject(t: string): Rec | undefined {
  try {
    let v: unknown = JSON.parse(t)
    if (typeof v === 'string') v = JSON.parse(v)
    return isRec(v) ? v : undefined
  } catch {
    return undefined
  }
}

function cardKind(obj: Rec): string {
  const card = isRec(obj.card) ? obj.card : isRec(obj.cardData) ? obj.cardData : obj
  return str(card.cardType) || str(card.type) || str(obj.cardType)
}

function cardPreview(obj: Rec, locale: string, emptyName: boolean): string | undefined {
  const card = isRec(obj.card) ? obj.card : isRec(obj.cardData) ? obj.cardData : obj
  const kind = cardKind(obj)
  if (kind === 'friend') {
    const name = str(card.userName).trim() || (emptyName ? '' : text('chat.card.friendCard', undefined, locale))
    return text('chat.messagePreview.friendCard', { name }, locale)
  }
  if (kind === 'enterprise') {
    const name = str(card.userName).trim() || str(card.enterpriseName).trim() || (emptyName ? '' : text('chat.card.enterpriseCard', undefined, locale))
    return text('chat.messagePreview.circleCard', { name }, locale)
  }
  return undefined
}

const withText = (label: string, t: string): string => (t ? `${label} ${t}` : label)

function objectPreview(obj: Rec, locale: string): string | undefined {
  const card = cardPreview(obj, locale, false)
  if (card !== undefined) return card
  const type = str(obj.type).toLowerCase()
  if (type === 'location' || isRec(obj.location) || obj.latitude !== undefined || obj.longitude !== undefined) {
    const loc = isRec(obj.location) ? obj.location : {}
    const name = str(obj.text).trim() || str(obj.name).trim() || str(obj.locationName).trim() || str(loc.name).trim()
    return withText(previewLabel('location', locale), name)
  }
  if (type === 'file' || isRec(obj.file)) {
    const file = isRec(obj.file) ? obj.file : obj
    const name = str(file.fileName).trim() || str(file.name).trim() || str(obj.fileName).trim()
    return withText(previewLabel('file', locale), name)
  }
  if (type === 'system') {
    const data = isRec(obj.data) ? obj.data : isRec(obj.system) && isRec(obj.system.data) ? obj.system.data : {}
    return str(data.messageText).trim() || text('chat.system.default', undefined, locale)
  }
  const label = LABEL_OF[type]
  return label && type !== 'voice' ? previewLabel(label, locale) : undefined
}

/** A "{" text that does not parse, classified by the keys it carries. */
function brokenJsonPreview(t: string, locale: string): string | undefined {
  if (!/"(location|latitude|longitude|fileName)"\s*:/.test(t)) return undefined
  if (/"(location|latitude|longitude)"\s*:/.test(t)) return previewLabel('location', locale)
  const typed = /"type"\s*:\s*"(image|audio|music|video|card|link-preview|link)"/.exec(t)
  if (typed) return previewLabel(typed[1] === 'link-preview' ? 'link' : (typed[1] as PreviewLabel), locale)
  if (/"fileName"\s*:/.test(t)) return previewLabel('file', locale)
  return previewLabel('unknown', locale)
}

/** The conversation preview of a list item's `preview` text and its last message type. */
export function conversationPreviewFromText(value: unknown, type: unknown, locale = currentLocale()): string {
  const t = str(value)
  if (!t) return ''
  const kind = str(type).toLowerCase()
  if (kind === 'image' || looksLikeImage(t)) return previewLabel('image', locale)
  if (kind === 'location') {
    const label = previewLabel('location', locale)
    return t.startsWith(label) ? t : `${label} ${t}`
  }
  if (kind === 'system') return isDefaultSystemText(t, locale) ? text('chat.system.default', undefined, locale) : t
  if (LABEL_OF[kind] && kind !== 'voice') return previewLabel(LABEL_OF[kind], locale)
  const trimmed = t.trim()
  if (trimmed.startsWith('{') || trimmed.startsWith('"')) {
    const obj = parseJsonObject(trimmed)
    if (obj) return objectPreview(obj, locale) ?? t
    if (trimmed.startsWith('{')) return brokenJsonPreview(trimmed, locale) ?? t
  }
  return t
}

/** The preview the conversation list shows for a stored preview text and type. */
export function listPreview(value: unknown, type: unknown, locale = currentLocale()): string {
  const t = str(value)
  if (!t) return ''
  const kind = str(type).toLowerCase()
  if (kind === 'text' && t === '[红包]') return previewLabel('redPacket', locale)
  if (kind === 'image' || looksLikeImage(t)) return previewLabel('image', locale)
  if (kind === 'location') return t.startsWith('[位置]') ? t : `${previewLabel('location', locale)} ${t}`
  if (kind === 'forward') return text('chat.forwardedFrom', { name: '' }, locale)
  if (kind === 'system') return isDefaultSystemText(t, locale) ? text('chat.system.default', undefined, locale) : t
  if (LABEL_OF[kind] && kind !== 'card' && kind !== 'voice') return previewLabel(LABEL_OF[kind], locale)
  const trimmed = t.trim()
  if (kind === 'card' || (trimmed.startsWith('{') && /"type"/.test(t))) {
    const obj = parseJsonObject(trimmed)
    if (obj) return cardPreview(obj, locale, true) ?? t
    if (/"(type|cardType)"\s*:\s*"(friend|enterprise)"/.test(t)) return previewLabel('card', locale)
  }
  return t
}

function contentText(content: unknown): string {
  if (typeof content === 'string') return content
  return isRec(content) ? str(content.text) : ''
}

/** The preview of a message being added to or sent in a conversation. */
export function messagePreview(message: { messageType?: unknown; content?: unknown; metadata?: unknown } | null | undefined, locale = currentLocale()): string {
  if (!message) return previewLabel('unknown', locale)
  const type = str(message.messageType).toLowerCase() || 'text'
  const content = message.content
  const meta: Rec = isRec(message.metadata) ? message.metadata : {}
  const body = contentText(content)
  switch (type) {
    case 'text':
      return body || previewLabel('unknown', locale)
    case 'image':
    case 'file':
    case 'audio':
    case 'voice':
    case 'music':
    case 'video':
      return previewLabel(LABEL_OF[type], locale)
    case 'location': {
      const label = previewLabel('location', locale)
      const loc = isRec(content) && isRec(content.location) ? content.location : undefined
      return loc && str(loc.name).trim() ? `${label} ${str(loc.name).trim()}` : label
    }
    case 'link-preview': {
      const lp = isRec(meta.linkPreview) ? meta.linkPreview : {}
      return str(lp.title).trim() || body || previewLabel('link', locale)
    }
    case 'system':
      if (isRec(content)) return getSystemMessageText({ content }, { locale })
      return str(content).trim() || text('chat.system.default', undefined, locale)
    case 'share': {
      const shareType = str(meta.shareType) || (isRec(content) ? str(content.shareType) : '')
      if (shareType === 'article') return `[文章] ${str(meta.title).trim() || body.trim() || '文章'}`
      if (shareType === 'moment') {
        const author = isRec(meta.author) ? str(meta.author.nickname) || str(meta.author.name) : str(meta.author)
        return `[动态] ${author.trim() || '动态'}`
      }
      return previewLabel('share', locale)
    }
    case 'call': {
      const call = isRec(content) && isRec(content.call) ? content.call : {}
      const callType = str(meta.callType) || str(call.callType) || (isRec(content) ? str(content.callType) : '')
      if (callType === 'video') return previewLabel('videoCall', locale)
      if (callType === 'audio' || callType === 'voice') return previewLabel('voiceCall', locale)
      return previewLabel('call', locale)
    }
    case 'card':
      return previewLabel('card', locale)
    case 'chat-record':
      return previewLabel('chatRecord', locale)
    default:
      return body || previewLabel('unknown', locale)
  }
}

/** The text of a message for copying, searching and notifications. */
export function getMessageText(message: { messageType?: unknown; content?: unknown; metadata?: unknown } | null | undefined, locale = currentLocale()): string {
  if (!message) return previewLabel('nonText', locale)
  const type = str(message.messageType).toLowerCase()
  if (type === 'system') return getSystemMessageText({ content: message.content }, { locale })
  const meta = isRec(message.metadata) ? message.metadata : {}
  if ((type === 'text' || type === '') && meta.redPacket) return previewLabel('redPacket', locale)
  if (typeof message.content === 'string') return message.content
  if (isRec(message.content) && typeof message.content.text === 'string') return message.content.text
  return previewLabel('nonText', locale)
}
