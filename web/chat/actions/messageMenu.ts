// The message context menu's rules: which entries a message offers, the text that copy and edit
// read, whether a message is still unsent, and where the menu may stand in the window.
import { timeOf, type Message } from '@/models/message'

export type MessageMenuKey = 'copy' | 'edit' | 'quote' | 'forward' | 'favorite' | 'readers' | 'multiSelect' | 'report' | 'recall' | 'delete'

export interface MessageMenuEntry {
  key: MessageMenuKey
  label: string
  params?: Record<string, unknown>
  danger?: boolean
}

/** A message may be recalled for this long after its timestamp. */
export const RECALL_WINDOW_MS = 120_000

export interface MenuContext {
  currentUserId: string
  isGroup: boolean
  now: number
}

export function isOwnMessage(message: Message, currentUserId: string): boolean {
  return message.isOwn === true || (!!currentUserId && String(message.senderId) === String(currentUserId))
}

/** Not yet stored by the service: a local id, or still sending. */
export function isUnsent(message: Message): boolean {
  const id = String(message.id ?? '')
  return id.startsWith('temp-') || id.startsWith('uploading_') || message.status === 'sending'
}

export function canRecall(message: Message, ctx: MenuContext): boolean {
  if (!isOwnMessage(message, ctx.currentUserId)) return false
  const id = String(message.id ?? '')
  if (id.startsWith('temp-') || id.startsWith('uploading_')) return false
  if (message.status === 'sending' || message.status === 'failed') return false
  return ctx.now - timeOf(message.timestamp) < RECALL_WINDOW_MS
}

/**
 * The text copy and edit work on: the content when it is a string, else its `text` (an edited
 * message holds a record).
 */
export function messageText(message: Message): string {
  const c = message.content
  if (typeof c === 'string') return c
  if (c && typeof c === 'object' && typeof (c as { text?: unknown }).text === 'string') return (c as { text: string }).text
  return ''
}

/** What copy puts on the clipboard: the text, else the file name. */
export function copyableText(message: Message): string {
  const text = messageText(message)
  if (text) return text
  const name = message.metadata?.fileName
  return typeof name === 'string' ? name : ''
}

export function readersOf(message: Message): unknown[] {
  return Array.isArray(message.readBy) ? message.readBy : []
}

/** The entries, in menu order, that a message offers. */
export function messageMenuEntries(message: Message, ctx: MenuContext): MessageMenuEntry[] {
  const own = isOwnMessage(message, ctx.currentUserId)
  const type = message.messageType || 'text'
  const readers = readersOf(message)
  const entries: MessageMenuEntry[] = []
  if (type === 'text') entries.push({ key: 'copy', label: 'chat.contextMenu.copy' })
  if (own && (type === 'text' || type === 'rich-text')) entries.push({ key: 'edit', label: 'chat.contextMenu.edit' })
  entries.push({ key: 'quote', label: 'chat.contextMenu.quote' })
  entries.push({ key: 'forward', label: 'chat.contextMenu.forward' })
  entries.push({ key: 'favorite', label: 'chat.contextMenu.favorite' })
  if (readers.length > 0 && (ctx.isGroup || own)) {
    entries.push({ key: 'readers', label: 'chat.contextMenu.readCount', params: { n: readers.length } })
  }
  entries.push({ key: 'multiSelect', label: 'chat.contextMenu.multiSelect' })
  if (!own) entries.push({ key: 'report', label: 'chat.contextMenu.report' })
  if (canRecall(message, ctx)) entries.push({ key: 'recall', label: 'chat.recallMessage', danger: true })
  entries.push({ key: 'delete', label: 'chat.contextMenu.delete', danger: true })
  return entries
}

export const MENU_MARGIN = 12

/** Moves a menu of the given size so it stays `MENU_MARGIN` px inside the window on every side. */
export function clampMenuPosition(x: number, y: number, width: number, height: number, viewportWidth: number, viewportHeight: number): { x: number; y: number } {
  const clamp = (v: number, size: number, room: number) => Math.max(MENU_MARGIN, Math.min(v, room - size - MENU_MARGIN))
  return { x: clamp(x, width, viewportWidth), y: clamp(y, height, viewportHeight) }
}

/** Anonymous messages name nobody: no reported user for them. */
export function reportedUserOf(message: Message): string {
  const sender = String(message.senderId ?? '')
  if (message.metadata?.isAnonymous === true || sender.startsWith('anon:')) return ''
  return sender
}
