// What the chat-record viewer draws for each entry of a record, and the card message a pressed
// card becomes. Pure, so the reading rules are tested without the viewer.
import { isPlainObject, type Message } from '@/models/message'
import { parseJsonText, readCardRecord, type CardRecord, type Translate } from './builders'

type Rec = Record<string, unknown>
const str = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '')
const rec = (v: unknown): Rec => (isPlainObject(v) ? v : {})

export type RecordBody =
  | { kind: 'text'; text: string }
  | { kind: 'image'; url: string }
  | { kind: 'file'; name: string }
  | { kind: 'voice'; url: string; seconds: number }
  | { kind: 'card'; card: CardRecord; raw: string }

export interface RecordRow {
  key: string
  senderId: string
  senderName: string
  senderAvatar: string
  timestamp: unknown
  body: RecordBody
}

const isHttp = (s: string) => /^https?:\/\//i.test(s.trim())
// A record comes from another user: only addresses a picture can safely come from.
const isImageSource = (s: string) => /^(https?:\/\/|data:image\/|blob:|\/(?!\/))/i.test(s.trim())

/** The card a record carries: `metadata.card`, `metadata.cardData` (record or JSON), or the content. */
export function recordCard(entry: Rec): CardRecord | null {
  const meta = rec(entry.metadata)
  return readCardRecord(meta.card) ?? readCardRecord(meta.cardData) ?? readCardRecord(entry.content)
}

function bodyOf(entry: Rec, t: Translate): RecordBody {
  const meta = rec(entry.metadata)
  const content = str(entry.content)
  const type = str(entry.messageType) || 'text'
  switch (type) {
    case 'text':
      return { kind: 'text', text: content }
    case 'image': {
      const url = str(entry.imageUrl) || content
      return isImageSource(url) ? { kind: 'image', url: url.trim() } : { kind: 'text', text: t('chat.messagePreview.image') }
    }
    case 'file':
    case 'music':
      return { kind: 'file', name: str(meta.fileName) || t(type === 'music' ? 'chat.messagePreview.music' : 'chat.messagePreview.file') }
    case 'audio': {
      const url = str(meta.fileUrl) || (isHttp(content) ? content.trim() : '')
      return { kind: 'voice', url, seconds: Math.max(0, Math.round(Number(meta.duration) || 0)) }
    }
    case 'video':
      return { kind: 'text', text: t('chat.messagePreview.video') }
    case 'card': {
      const card = recordCard(entry)
      if (card) return { kind: 'card', card, raw: content }
      return { kind: 'text', text: t('chat.messagePreview.card') }
    }
    case 'location':
      return { kind: 'text', text: content || t('chat.messagePreview.location') }
    default:
      return { kind: 'text', text: str(entry.preview) || content || t('chat.messagePreview.unknown') }
  }
}

/** The records of a chat-record message: its metadata's list, else the content's when it is one. */
export function recordsOf(message: Pick<Message, 'content' | 'metadata'> | null | undefined): Rec[] {
  if (!message) return []
  const meta = rec(message.metadata)
  if (Array.isArray(meta.records)) return meta.records.filter(isPlainObject)
  const content = isPlainObject(message.content) ? message.content : parseJsonText(message.content)
  const list = rec(content).records
  return Array.isArray(list) ? list.filter(isPlainObject) : []
}

export function recordTitle(message: Pick<Message, 'content' | 'metadata'> | null | undefined, t: Translate): string {
  const meta = rec(message?.metadata)
  const content = typeof message?.content === 'string' ? message.content : ''
  return str(meta.title) || content || t('chat.chatRecord.title')
}

export function recordRows(records: Rec[], t: Translate): RecordRow[] {
  return records.map((entry, i) => ({
    key: `${str(entry.id) || 'r'}-${i}`,
    senderId: str(entry.senderId),
    senderName: str(entry.senderName) || t('common.unknownUser'),
    senderAvatar: str(entry.senderAvatar),
    timestamp: entry.timestamp,
    body: bodyOf(entry, t),
  }))
}

/** The card message a pressed card hands to the page, as a card bubble would. */
export function cardMessageOf(body: Extract<RecordBody, { kind: 'card' }>, entry: { key: string; senderId: string; timestamp: unknown }, conversationId = ''): Message {
  const text = body.raw.trim() ? body.raw : JSON.stringify(body.card)
  return {
    id: `record-card-${entry.key}`,
    conversationId,
    senderId: entry.senderId,
    content: text,
    messageType: 'card',
    timestamp: entry.timestamp,
    metadata: { card: body.card, cardData: body.card },
  } as unknown as Message
}
