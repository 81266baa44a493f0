// A message record or a favourite as the export package writes it.
type Rec = Record<string, unknown>

export interface PackageMessage {
  id: string
  conversationId: string
  senderId: string
  content: string
  messageType: string
  timestamp: number
  status: unknown
  metadata: unknown
  sender: unknown
  imageUrl?: string
  replyTo?: { messageId: unknown; content: unknown; senderId: unknown; sender: unknown }
}

const rec = (v: unknown): Rec => (v && typeof v === 'object' ? (v as Rec) : {})

/** JSON text with repeated references as "[Circular]" and big integers as text; `fallback` when it fails. */
export function contentText(value: unknown, fallback: string): string {
  if (typeof value === 'string') return value
  if (value === undefined || value === null) return fallback
  const seen = new WeakSet<object>()
  try {
    const text = JSON.stringify(value, (_k, v: unknown) => {
      if (typeof v === 'bigint') return v.toString()
      if (v && typeof v === 'object') {
        if (seen.has(v)) return '[Circular]'
        seen.add(v)
      }
      return v
    })
    return text ?? fallback
  } catch {
    return fallback
  }
}

/** Milliseconds: numbers below 10^12 and digit texts are seconds; ISO texts are parsed. */
export function toMs(v: unknown, fallback: number): number {
  if (typeof v === 'number' && Number.isFinite(v)) return v < 1e12 ? v * 1000 : v
  if (typeof v === 'string' && v.trim()) {
    const s = v.trim()
    if (/^\d+$/.test(s)) {
      const n = Number(s)
      return n < 1e12 ? n * 1000 : n
    }
    const t = Date.parse(s)
    if (Number.isFinite(t)) return t
  }
  return fallback
}

export function toPackageMessage(m: Rec, conversationId: string): PackageMessage {
  const meta = rec(m.metadata)
  const type = typeof m.messageType === 'string' && m.messageType ? m.messageType : typeof m.type === 'string' && m.type ? m.type : 'text'
  const content = contentText(m.content, '""')
  const out: PackageMessage = {
    id: String(m.id ?? m._id ?? ''),
    conversationId: String(m.conversationId ?? conversationId),
    senderId: String(m.senderId ?? rec(m.sender).id ?? ''),
    content,
    messageType: type,
    timestamp: toMs(m.timestamp ?? m.createdAt, 0),
    status: m.status,
    metadata: m.metadata,
    sender: m.sender,
  }
  if (type === 'image') out.imageUrl = typeof meta.imageUrl === 'string' && meta.imageUrl ? meta.imageUrl : content
  if (meta.replyToMessageId) {
    out.replyTo = { messageId: meta.replyToMessageId, content: meta.replyToContent, senderId: meta.replyToSenderId, sender: meta.replyToSender }
  }
  return out
}

export function toFavoritePackageMessage(f: Rec, now: number): PackageMessage {
  const author = rec(f.author)
  const content = rec(f.content)
  const urls = Array.isArray(content.urls) ? content.urls : []
  const image = [content.thumbnail, content.cover, urls[0]].find((u) => typeof u === 'string' && u)
  return {
    id: String(f.id ?? f._id ?? ''),
    conversationId: '__favorites__',
    senderId: String(author.id ?? author._id ?? f.userId ?? ''),
    content: contentText(f.content, '{}'),
    messageType: String(f.subType || f.type || 'text'),
    timestamp: toMs(f.createdAt, now),
    status: 'sent',
    metadata: { favoriteType: f.type, favoriteSubType: f.subType, navigate: f.navigate, author: f.author, targetId: f.targetId, sourceId: f.sourceId },
    sender: f.author,
    ...(image ? { imageUrl: String(image) } : {}),
  }
}
