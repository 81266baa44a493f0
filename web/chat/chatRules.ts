// The conversation page's rules that need no page: which conversation this is, what it is called,
// where a list opens, when a time label shows, how a focused row is centred, how long a cooldown
// lasts and what a drag carries. Kept pure so they are tested without a browser.
import type { Conversation } from '@/models/conversation'
import type { Message } from '@/models/message'
import { mergeCsBlocks } from '@/support'

type Rec = Record<string, unknown>

const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '')

export type ChatConversation = Partial<Conversation> & Rec & { id: string }

/** Fields the store record may lack and the list entry may carry (or the other way round). */
const EITHER_FIELDS = [
  'bot',
  'groupBotCommands',
  'isBot',
  'participants',
  'targetId',
  'conversationType',
  'type',
  'groupId',
  'groupInfo',
  'userSettings',
  'visitorTags',
] as const

const present = (v: unknown): boolean => v !== undefined && v !== null && v !== ''

/** The conversation store's record merged over the message store's list entry. */
export function mergeConversation(detail: Rec | null | undefined, entry: Rec | null | undefined, id: string): ChatConversation | null {
  if (!detail && !entry) return null
  const merged: Rec = { ...(entry ?? {}) }
  for (const [k, v] of Object.entries(detail ?? {})) if (present(v)) merged[k] = v
  for (const k of EITHER_FIELDS) {
    if (present(merged[k])) continue
    const from = present(detail?.[k]) ? detail?.[k] : entry?.[k]
    if (present(from)) merged[k] = from
  }
  // The block describing the later state wins (a stale copy never undoes a claim or a close).
  const cs = mergeCsBlocks(entry?.customerService, detail?.customerService)
  if (cs) merged.customerService = cs
  merged.id = id
  return merged as ChatConversation
}

export function isGroupConversation(c: Rec | null | undefined): boolean {
  if (!c) return false
  const type = text(c.type)
  if (type === 'private' || type === 'user') return false
  if (type === 'group') return true
  const groupInfo = isRec(c.groupInfo) ? c.groupInfo : null
  return text(c.conversationType) === 'group' && !!(text(c.groupId) || text(groupInfo?.groupId))
}

export function groupIdOf(c: Rec | null | undefined): string {
  if (!c || !isGroupConversation(c)) return ''
  const groupInfo = isRec(c.groupInfo) ? c.groupInfo : null
  return text(c.groupId) || text(c.targetId) || text(groupInfo?.groupId)
}

function userIdOf(u: unknown): string {
  if (isRec(u)) return text(u._id) || text(u.id)
  return text(u)
}

export function isBotChat(c: Rec | null | undefined, entry?: Rec | null): boolean {
  if (!c || isGroupConversation(c)) return false
  if (c.isBot === true || present(c.bot) || entry?.isBot === true || present(entry?.bot)) return true
  const target = text(c.targetId)
  const participants = Array.isArray(c.participants) ? c.participants : []
  return participants.some((p) => {
    if (!isRec(p)) return false
    const user = p.userId
    if (!target || userIdOf(user) !== target) return false
    return isRec(user) && (user.isBot === true || isRec(user.bot))
  })
}

export function isMutedConversation(c: Rec | null | undefined): boolean {
  if (!c) return false
  const settings = isRec(c.userSettings) ? c.userSettings : null
  return c.isMuted === true || settings?.muted === true
}

export function isVisitorChat(c: Rec | null | undefined): boolean {
  return !!c && (c.type === 'cs_visitor' || c.conversationType === 'cs_visitor')
}

/** Groups only: the detail's count when known, 0 while it loads, else the record's (1 means unknown). */
export function memberCountOf(isGroup: boolean, detailCount: unknown, detailLoading: boolean, conversationCount: unknown): number {
  if (!isGroup) return 0
  if (typeof detailCount === 'number' && detailCount > 0) return detailCount
  if (detailLoading) return 0
  const n = Number(conversationCount)
  return Number.isFinite(n) && n > 1 ? n : 0
}

export interface TitleSources {
  isGroup: boolean
  detailName: string
  conversation: Rec | null
  conversationDisplayName: (c: Rec) => string
  messages: ReadonlyArray<Pick<DecoratedMessage, 'isOwn' | 'senderName'>>
  fallback: string
}

export function chatTitle(s: TitleSources): string {
  if (s.isGroup && s.detailName.trim()) return s.detailName.trim()
  const c = s.conversation
  if (c) {
    for (const k of ['remark', 'nickname', 'name']) {
      const v = text(c[k]).trim()
      if (v) return v
    }
    const shown = s.conversationDisplayName(c).trim()
    if (shown) return shown
  }
  const peer = s.messages.find((m) => !m.isOwn && m.senderName)
  if (peer) return peer.senderName
  if (s.messages[0]?.senderName) return s.messages[0].senderName
  return s.fallback
}

export const UNKNOWN_SENDER = '未知用户'

export type DecoratedMessage = Message & { isOwn: boolean; senderName: string; avatar: string }

export interface SenderNameSources {
  groupId: string
  resolve: (o: { userId: string; groupId: string; userInfo: unknown; fallback: string }) => string
  userInfoOf: (m: Message) => unknown
}

/** The sender's name as the bubble shows it. */
export function senderNameOf(m: Message, s: SenderNameSources): string {
  const meta = isRec(m.metadata) ? (m.metadata as Rec) : {}
  const profile = isRec(meta.anonymousProfile) ? meta.anonymousProfile : null
  if (meta.isAnonymous === true && text(profile?.nickname)) return text(profile?.nickname)
  const sender = isRec(m.sender) ? (m.sender as Rec) : {}
  const senderProfile = isRec(sender.profile) ? sender.profile : {}
  const fallback =
    text((m as Rec).senderName) || text(sender.nickname) || text(senderProfile.nickname) || text(sender.name) || text(sender.username)
  let resolved = ''
  try {
    resolved = s.resolve({ userId: text(m.senderId), groupId: s.groupId, userInfo: s.userInfoOf(m), fallback })
  } catch {
    resolved = ''
  }
  return resolved.trim() || fallback || UNKNOWN_SENDER
}

export function messageMillis(m: { timestamp?: unknown } | undefined): number {
  if (!m) return 0
  const v = m.timestamp
  if (v instanceof Date) return v.getTime()
  if (typeof v === 'number') return v < 1e12 ? v * 1000 : v
  if (typeof v === 'string') {
    const n = Number(v)
    if (Number.isFinite(n) && v.trim() !== '') return n < 1e12 ? n * 1000 : n
    const p = Date.parse(v)
    return Number.isFinite(p) ? p : 0
  }
  return 0
}

export const TIME_LABEL_GAP_MS = 300_000

/** First message, or more than five minutes after the one before it. */
export function showTimeLabel(messages: ReadonlyArray<{ timestamp?: unknown }>, index: number): boolean {
  if (index <= 0) return true
  return messageMillis(messages[index]) - messageMillis(messages[index - 1]) > TIME_LABEL_GAP_MS
}

/**
 * The index of the message a conversation opens on: counting peer messages back from the newest,
 * the N-th one; when fewer than N are held (but some), the first peer message. -1 means the bottom.
 */
export function firstUnreadIndex(messages: ReadonlyArray<{ isOwn: boolean }>, unreadCount: number, isGroup: boolean): number {
  if (isGroup || !(unreadCount > 0)) return -1
  let count = 0
  for (let i = messages.length - 1; i >= 0; i--) {
    if (messages[i].isOwn) continue
    count++
    if (count === unreadCount) return i
  }
  if (count > 0) return messages.findIndex((m) => !m.isOwn)
  return -1
}

/** The scroll top that centres an element of the list, kept inside the scrollable range. */
export function centredScrollTop(elementOffset: number, elementHeight: number, listHeight: number, scrollHeight: number): number {
  const target = elementOffset - (listHeight / 2 - elementHeight / 2)
  const max = Math.max(0, scrollHeight - listHeight)
  return Math.min(Math.max(0, target), max)
}

/**
 * Seconds left before the alias may change again: counted down to the service's `nextAvailableAt`,
 * since that is when the service accepts the next change (a cap at the cooldown's length would
 * hold the count still while the button stays disabled).
 */
export function cooldownSeconds(nextAvailableAt: unknown, now: number): number {
  const at = typeof nextAvailableAt === 'number' ? nextAvailableAt : Date.parse(text(nextAvailableAt))
  if (!Number.isFinite(at)) return 0
  const left = at - now
  return left > 0 ? Math.max(1, Math.floor(left / 1000)) : 0
}

// ---------------------------------------------------------------- drag and drop

export interface DragCounts {
  files: number
  folders: number
  images: number
  videos: number
  audios: number
  others: number
}

interface DragItemLike {
  kind: string
  type: string
  webkitGetAsEntry?: () => { isDirectory: boolean } | null
}

function countType(c: DragCounts, type: string): void {
  c.files++
  if (type.startsWith('image/')) c.images++
  else if (type.startsWith('video/')) c.videos++
  else if (type.startsWith('audio/')) c.audios++
  else c.others++
}

/** What a drag carries, from its items, else from its file list. */
export function countDragItems(items: ArrayLike<DragItemLike> | null | undefined, files?: ArrayLike<{ type: string }> | null): DragCounts {
  const c: DragCounts = { files: 0, folders: 0, images: 0, videos: 0, audios: 0, others: 0 }
  for (const item of Array.from(items ?? [])) {
    if (item.kind !== 'file') continue
    let entry: { isDirectory: boolean } | null = null
    try {
      entry = item.webkitGetAsEntry?.() ?? null
    } catch {
      entry = null
    }
    if (entry?.isDirectory) c.folders++
    else countType(c, item.type || '')
  }
  if (!c.files && !c.folders) for (const f of Array.from(files ?? [])) countType(c, f.type || '')
  return c
}

type Translate = (key: string, params?: Record<string, unknown>) => string

export function dragTitles(c: DragCounts, t: Translate): { title: string; subtitle: string } {
  const count = c.files + c.folders
  const title = count === 0 ? t('chat.dragDrop.title') : count === 1 ? t('chat.dragDrop.titleSingle') : t('chat.dragDrop.titleMultiple', { count })
  let subtitle: string
  if (c.folders && c.files) subtitle = t('chat.dragDrop.subtitleMixedWithFolder', { count: c.files, folders: c.folders })
  else if (c.folders) subtitle = t('chat.dragDrop.subtitleFolderOnly', { folders: c.folders })
  else if (c.files && c.images === c.files) subtitle = t('chat.dragDrop.subtitleImages', { count: c.files })
  else if (c.files && c.images + c.videos + c.audios === c.files) subtitle = t('chat.dragDrop.subtitleMedia', { count: c.files })
  else subtitle = t('chat.dragDrop.subtitle')
  return { title, subtitle }
}

// ---------------------------------------------------------------- composer keys

export type KeyAction = 'send' | 'newline' | 'none'

/** What Enter does in the input; nothing while an input method composes. */
export function composerKeyAction(
  e: Pick<KeyboardEvent, 'key' | 'shiftKey' | 'ctrlKey' | 'metaKey' | 'isComposing' | 'keyCode'>,
  enterToSend: boolean,
): KeyAction {
  if (e.isComposing || e.keyCode === 229) return 'none'
  if (e.key !== 'Enter') return 'none'
  if (e.shiftKey) return 'newline'
  if (enterToSend) return e.ctrlKey || e.metaKey ? 'none' : 'send'
  return e.ctrlKey || e.metaKey ? 'send' : 'newline'
}

// ---------------------------------------------------------------- bots

/** The reply keyboard the newest bot message asks for, or null. */
export function replyKeyboardOf(messages: ReadonlyArray<Message>): string[][] | null {
  for (let i = messages.length - 1; i >= 0; i--) {
    const meta = isRec(messages[i].metadata) ? (messages[i].metadata as Rec) : null
    const markup = meta && isRec(meta.reply_markup) ? meta.reply_markup : null
    if (!markup) continue
    if (markup.remove_keyboard) return null
    if (Array.isArray(markup.keyboard) && markup.keyboard.length) {
      return markup.keyboard
        .filter(Array.isArray)
        .map((row: unknown[]) => row.map((b) => (isRec(b) ? text(b.text) : text(b))).filter(Boolean))
        .filter((row) => row.length)
    }
  }
  return null
}

/** The text a `start` parameter sends. */
export function botStartText(value: string): string {
  const v = value.trim()
  if (!v) return ''
  return v.startsWith('/') ? v : `/start ${v}`
}

/** The stored sender-name preference of a group: shown unless "0" or "false". */
export function senderNamePreference(value: string | null): boolean {
  if (value === null) return true
  return !(value === '0' || value === 'false')
}
