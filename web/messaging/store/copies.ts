// The copies the store makes of a message: the optimistic local copy of a send, and the records
// it keeps in the offline cache (failed sends and pushed messages).
import { type Message, isPlainObject, timeOf } from '@/models/message'
import type { SignedInUser } from './services'

type Rec = Record<string, unknown>

export interface SendInput {
  conversationId: string
  content: unknown
  messageType?: string
  imageUrl?: string
  metadata?: Record<string, unknown>
}

const REPLY_KEYS = ['replyToMessageId', 'replyToContent', 'replyToSenderId', 'replyToSender'] as const
const QUOTE_MAX = 200

const text = (v: unknown): string => (typeof v === 'string' ? v : '')

export function withoutReplyKeys(metadata: Rec | undefined): Rec {
  const out: Rec = { ...(metadata ?? {}) }
  for (const key of REPLY_KEYS) delete out[key]
  return out
}

/** Content as the queue and the cache keep it: text, objects JSON-encoded. */
export function contentAsText(content: unknown): string {
  if (typeof content === 'string') return content
  try {
    return JSON.stringify(content) ?? ''
  } catch {
    return String(content)
  }
}

function deepCopy<T>(value: T): T | null {
  try {
    return JSON.parse(JSON.stringify(value)) as T
  } catch {
    return null
  }
}

/** The sender block of the user's own messages. */
export function ownSender(user: SignedInUser | null): { id: string; name: string; avatar: string } {
  return { id: user?.id ?? '', name: user?.nickname || user?.username || '我', avatar: user?.avatar ?? '' }
}

/** A location send shows its place: a JSON object text, or the coordinates of the metadata. */
function locationContent(input: SendInput, metadata: Rec): Message['content'] {
  const content = input.content as Message['content']
  const raw = typeof content === 'string' ? content.trim() : ''
  if (raw.startsWith('{') && raw.endsWith('}')) {
    try {
      const value: unknown = JSON.parse(raw)
      if (isPlainObject(value)) return value
    } catch {
      /* plain text */
    }
  }
  if (metadata.latitude === undefined && metadata.longitude === undefined) return content
  const name = text(metadata.locationName) || text(input.content) || 'Location'
  return {
    text: name,
    location: { latitude: metadata.latitude, longitude: metadata.longitude, name, address: text(metadata.locationAddress) },
  }
}

/** The bubble shown at once while a send is under way. */
export function buildLocalCopy(input: SendInput, localId: string, user: SignedInUser | null, now: number): Message {
  const metadata = input.metadata ?? {}
  const type = input.messageType || 'text'
  const copy: Message = {
    id: localId,
    conversationId: input.conversationId,
    senderId: user?.id ?? '',
    content: type === 'location' ? locationContent(input, metadata) : (input.content as Message['content']),
    messageType: type,
    status: 'sending',
    timestamp: now,
    imageUrl: input.imageUrl,
    metadata: withoutReplyKeys(metadata),
    sender: ownSender(user),
    readBy: [],
    isOwn: true,
  }
  if (metadata.replyToMessageId && metadata.replyToContent !== undefined && metadata.replyToContent !== null) {
    const quoted = metadata.replyToContent
    copy.replyTo = {
      messageId: String(metadata.replyToMessageId),
      content: typeof quoted === 'string' ? quoted.slice(0, QUOTE_MAX) : quoted,
      senderId: text(metadata.replyToSenderId),
      sender: metadata.replyToSender,
    }
  }
  return copy
}

/** The cached copy of a failed send, shown again when the conversation opens. */
export function failedCacheRecord(message: Message, user: SignedInUser | null, displayName: string, now: number): Rec {
  const sender = isPlainObject(message.sender)
    ? {
        id: text(message.sender.id) || user?.id || '',
        name: text(message.sender.name) || displayName || '未知用户',
        avatar: text(message.sender.avatar) || null,
      }
    : { ...ownSender(user), avatar: user?.avatar || null }
  return {
    id: message.id,
    conversationId: message.conversationId,
    senderId: message.senderId,
    content: message.content,
    messageType: message.messageType,
    timestamp: timeOf(message.timestamp) || now,
    imageUrl: message.imageUrl ?? null,
    metadata: deepCopy(message.metadata) ?? null,
    replyTo: message.replyTo,
    sender,
    status: 'failed',
  }
}

/** The cached copy of a message as it was received. */
export function cacheRecord(message: Message, now: number): Rec {
  return {
    id: message.id,
    conversationId: message.conversationId,
    senderId: message.senderId,
    content: contentAsText(message.content),
    messageType: message.messageType,
    timestamp: timeOf(message.timestamp) || now,
    status: message.status,
    metadata: message.metadata,
    sender: message.sender,
    imageUrl: message.imageUrl ?? null,
    replyTo: message.replyTo ?? null,
  }
}
