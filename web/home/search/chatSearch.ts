// Searching one conversation: the service's results as rows, people the user blocked left out
// (each drop logged), and, when the service cannot answer, the messages already loaded here.
import type { Message } from '@/models/message'

type Rec = Record<string, unknown>

export interface ChatSearchRow {
  id: string
  conversationId: string
  content: string
  senderId: string
  senderName: string
  avatar: string
  timestamp: unknown
}

export interface ChatSearchDeps {
  isBlacklisted(userId: string): boolean
  logBlocked(event: { type: 'blocked:search:result'; targetUserId: string; conversationId: string; keyword: string }): void
  senderName(senderId: string, sender: Rec): string
}

const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const str = (v: unknown): string => (typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v))

export function chatContentText(content: unknown): string {
  if (typeof content === 'string') return content
  if (!isRec(content)) return ''
  const file = isRec(content.file) ? content.file : {}
  return str(content.text) || str(content.richText) || str(file.fileName) || ''
}

/** The result list of a reply: `data.data`, else `data.messages.data`. */
export function replyItems(data: unknown): Rec[] {
  if (!isRec(data)) return []
  if (Array.isArray(data.data)) return data.data.filter(isRec)
  const m = isRec(data.messages) ? data.messages : null
  return m && Array.isArray(m.data) ? m.data.filter(isRec) : []
}

export function toChatSearchRows(items: readonly Rec[], conversationId: string, keyword: string, d: ChatSearchDeps): ChatSearchRow[] {
  const rows: ChatSearchRow[] = []
  for (const item of items) {
    const senderRec = isRec(item.senderId) ? item.senderId : isRec(item.sender) ? item.sender : {}
    const senderId = isRec(item.senderId) ? str(senderRec.id ?? senderRec._id) : str(item.senderId ?? senderRec.id)
    if (senderId && d.isBlacklisted(senderId)) {
      d.logBlocked({ type: 'blocked:search:result', targetUserId: senderId, conversationId, keyword })
      continue
    }
    const meta = isRec(item.metadata) ? item.metadata : {}
    const anonymous = item.isAnonymous === true || meta.isAnonymous === true
    const anonName = str(item.anonymousNickname ?? meta.anonymousNickname)
    rows.push({
      id: str(item.id ?? item._id),
      conversationId: str(item.conversationId) || conversationId,
      content: chatContentText(item.content),
      senderId,
      senderName: anonymous && anonName ? anonName : d.senderName(senderId, senderRec),
      avatar: anonymous ? '' : str(senderRec.avatar),
      timestamp: item.createdAt ?? item.timestamp,
    })
  }
  return rows
}

/** The loaded messages whose text holds the keyword, as result items. */
export function loadedMatches(messages: readonly Message[], keyword: string): Rec[] {
  const needle = keyword.trim().toLowerCase()
  if (!needle) return []
  return messages
    .filter((m) => !m.isDeleted && !m.isRecalled && chatContentText(m.content).toLowerCase().includes(needle))
    .map((m) => ({
      id: m.id,
      conversationId: m.conversationId,
      content: m.content,
      senderId: m.senderId,
      sender: m.sender ?? {},
      metadata: m.metadata,
      createdAt: m.timestamp,
    }))
}

export function stateKey(conversationId: string): string {
  return `chat-search-state:${conversationId}`
}

export function readState(conversationId: string): { keyword: string; results: ChatSearchRow[] } | null {
  try {
    const v: unknown = JSON.parse(sessionStorage.getItem(stateKey(conversationId)) || 'null')
    if (!isRec(v)) return null
    return { keyword: str(v.keyword), results: Array.isArray(v.results) ? (v.results.filter(isRec) as unknown as ChatSearchRow[]) : [] }
  } catch {
    return null
  }
}

export function writeState(conversationId: string, state: { keyword: string; results: ChatSearchRow[] } | null): void {
  try {
    if (state) sessionStorage.setItem(stateKey(conversationId), JSON.stringify(state))
    else sessionStorage.removeItem(stateKey(conversationId))
  } catch {
    /* best effort */
  }
}
