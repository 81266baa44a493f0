// The chat-record message the viewer opens for a kept chat record. Sender names and avatars are
// read again from the contacts and the user's own profile; anonymous entries keep their alias.
import { isPlainObject, type Message } from '@/models/message'
import type { FavoriteRecord } from '../forward/favoriteAPI'

type Rec = Record<string, unknown>
const str = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '')

export interface RecordNaming {
  currentUserId: string
  ownAvatar: string
  /** A user's display name, else the fallback. */
  nameOf(userId: string, fallback: string): string
  title: string
}

export function recordFromFavorite(f: FavoriteRecord, n: RecordNaming): Message {
  const c = isPlainObject(f.content) ? f.content : {}
  const list = Array.isArray(c.records) ? c.records.filter(isPlainObject) : []
  const records = list.map((r: Rec) => {
    const meta = isPlainObject(r.metadata) ? r.metadata : {}
    if (meta.isAnonymous) return r
    const id = str(r.senderId)
    if (!id) return r
    const own = id === n.currentUserId
    return { ...r, senderName: n.nameOf(id, str(r.senderName)) || str(r.senderName), senderAvatar: own && n.ownAvatar ? n.ownAvatar : str(r.senderAvatar) }
  })
  return {
    id: str(f.sourceId) || f.id,
    conversationId: str(f.conversationId),
    content: n.title,
    messageType: 'chat-record',
    metadata: { title: n.title, count: typeof c.count === 'number' ? c.count : records.length, summary: c.summary, records },
  } as unknown as Message
}
