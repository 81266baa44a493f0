// The conversation list's rules that do not need a page: the order of pinned rows, notice entries
// and conversations, a row's name and preview, the visitor inbox filter and the page loader with
// its version guard.
import type { Conversation } from '@/models/conversation'
import { isCsVisitor, isRemovedGroup } from './visibleConversations'

/** A notice entry shown among the conversations (new friends, the service notices). */
export interface NotificationEntry {
  id: string
  lastActiveAt?: number | string | null
  count?: number
  [key: string]: unknown
}

export type ListRow =
  | { kind: 'conversation'; key: string; conversation: Conversation }
  | { kind: 'entry'; key: string; entry: NotificationEntry }

const CURRENT_BONUS = 1e16
const ACTIVE_VISITOR_BONUS = 1e15
const PENDING_VISITOR_BONUS = 1e12

function millis(v: unknown): number {
  if (typeof v === 'number' && Number.isFinite(v)) return v < 1e12 ? v * 1000 : v
  if (typeof v === 'string' && v.trim()) {
    if (/^\d+$/.test(v.trim())) return millis(Number(v.trim()))
    const t = Date.parse(v)
    return Number.isFinite(t) ? t : 0
  }
  return 0
}

export function visitorStatus(c: Partial<Conversation>): string {
  const cs = (c.customerService ?? {}) as Record<string, unknown>
  if (cs.closedAt || c.closedAt) return 'closed'
  const s = String(cs.status ?? c.csStatus ?? c.status ?? '').trim()
  return s || 'pending'
}

export function conversationSortKey(c: Conversation, currentId: string | null): number {
  let key = millis(c.lastMessageTime) || millis(c.lastActiveTime)
  if (currentId && c.id === currentId) key += CURRENT_BONUS
  if (isCsVisitor(c)) {
    const s = visitorStatus(c)
    if (s === 'active' || s === 'reopened' || s === 'transferred') key += ACTIVE_VISITOR_BONUS
    else if (s === 'pending') key += PENDING_VISITOR_BONUS
  }
  return key
}

export function entrySortKey(e: NotificationEntry, now: number): number {
  const t = millis(e.lastActiveAt)
  if (t) return t
  return (e.count ?? 0) > 0 ? now : 0
}

const rowCache = new WeakMap<object, ListRow>()
function cachedRow(item: Conversation | NotificationEntry, kind: 'conversation' | 'entry'): ListRow {
  let row = rowCache.get(item)
  if (!row) {
    row = kind === 'conversation' ? { kind, key: `c:${item.id}`, conversation: item as Conversation } : { kind, key: `e:${item.id}`, entry: item as NotificationEntry }
    rowCache.set(item, row)
  }
  return row
}

/**
 * Pinned conversations first, in the given (store) order; then entries and unpinned
 * conversations by their time key, latest first. Rows are reused per record, so a long list
 * re-sorts without building new row objects.
 */
export function mergeRows(conversations: readonly Conversation[], entries: readonly NotificationEntry[], currentId: string | null, now: number): ListRow[] {
  const pinned: ListRow[] = []
  const stream: ListRow[] = []
  const keys: number[] = []
  for (const c of conversations) {
    if (c.isPinned) {
      pinned.push(cachedRow(c, 'conversation'))
    } else {
      stream.push(cachedRow(c, 'conversation'))
      keys.push(conversationSortKey(c, currentId))
    }
  }
  for (const e of entries) {
    stream.push(cachedRow(e, 'entry'))
    keys.push(entrySortKey(e, now))
  }
  const order = Array.from(stream.keys())
  // Ties keep the store's order.
  order.sort((a, b) => keys[b] - keys[a] || a - b)
  for (const i of order) pinned.push(stream[i])
  return pinned
}

export function isDeletedUser(c: Partial<Conversation>): boolean {
  return c.targetUserStatus === 'deleted'
}

/** The row of a removed group or a deleted user cannot be opened. */
export function isDisabledRow(c: Conversation): boolean {
  return isRemovedGroup(c) || isDeletedUser(c)
}

export function rowName(c: Conversation, conversationName: (c: Conversation) => string, deactivated: string): string {
  const trim = (v: unknown) => (typeof v === 'string' ? v.trim() : '')
  const name = trim(c.remark) || trim(conversationName(c)) || trim(c.nickname) || trim(c.name) || ''
  return isDeletedUser(c) ? `${name} (${deactivated})` : name
}

export interface PreviewDeps {
  messagePreviewOn: boolean
  clearedTexts: readonly string[]
  hiddenText: string
  /** The system sentence of a last message, empty when it is only the default. */
  systemText(c: Conversation): string
  listPreview(text: string, type: string): string
}

export function rowPreview(c: Conversation, d: PreviewDeps): string {
  if (isDisabledRow(c)) return ''
  const text = typeof c.lastMessage === 'string' ? c.lastMessage : ''
  if (text && d.clearedTexts.includes(text)) return text
  if (!d.messagePreviewOn) return text ? d.hiddenText : ''
  if (c.lastMessageType === 'system') {
    const s = d.systemText(c)
    if (s) return s
  }
  return d.listPreview(text, String(c.lastMessageType ?? ''))
}

export type InboxStatusFilter = '' | 'open' | 'pending' | 'active' | 'transferred' | 'mine' | 'closed'

export interface InboxFilter {
  search: string
  status: InboxStatusFilter
  userId: string
  statusLabels: readonly string[]
  visitorTagLabel: string
}

/** The agent serving a visitor chat: the block's `currentAgentId`, as the service and the incoming road keep it. */
function assignedTo(c: Conversation): string {
  const cs = (c.customerService ?? {}) as Record<string, unknown>
  const id = cs.currentAgentId
  return id === undefined || id === null ? '' : String(id)
}

/** Visitor chats assigned to the user that are still being served. */
export function openSessionsOf(list: readonly Conversation[], userId: string): number {
  return list.filter((c) => {
    if (!isCsVisitor(c)) return false
    const s = visitorStatus(c)
    return (s === 'active' || s === 'reopened' || s === 'transferred') && assignedTo(c) === userId
  }).length
}

export function passesInboxFilter(c: Conversation, f: InboxFilter): boolean {
  if (!isCsVisitor(c)) return true
  const s = visitorStatus(c)
  switch (f.status) {
    case 'open':
      if (s === 'closed') return false
      break
    case 'pending':
    case 'transferred':
    case 'closed':
      if (s !== f.status) return false
      break
    case 'active':
      if (s !== 'active' && s !== 'reopened') return false
      break
    case 'mine':
      if (assignedTo(c) !== f.userId || s === 'pending' || s === 'closed') return false
      break
    default:
      break
  }
  const needle = f.search.trim().toLowerCase()
  if (!needle) return true
  const cs = (c.customerService ?? {}) as Record<string, unknown>
  const hay = [
    c.name,
    cs.visitorId ?? c.visitorId,
    cs.siteId ?? c.siteId,
    cs.domainId ?? c.domainId,
    assignedTo(c),
    s,
    c.lastMessage,
    ...f.statusLabels,
    f.visitorTagLabel,
    ...(Array.isArray(c.visitorTags) ? c.visitorTags : []),
  ]
    .filter((v) => v !== undefined && v !== null && v !== '')
    .join(' ')
    .toLowerCase()
  return hay.includes(needle)
}

export interface PageReply {
  success: boolean
  data?: { conversations?: unknown[]; pagination?: { total?: unknown; pages?: unknown } | unknown }
  message?: string
}

export interface PagingState {
  page: number
  total: number
  hasMore: boolean
  loading: boolean
  firstLoading: boolean
}

/**
 * Loads pages of 50. A first page is not started while another runs unless forced (the reload
 * after an enterprise switch); every load takes a new version and a reply whose version is no
 * longer current changes nothing.
 */
export class ConversationPager {
  readonly state: PagingState = { page: 1, total: 0, hasMore: true, loading: false, firstLoading: false }
  private version = 0
  private firstInFlight: Promise<unknown> | null = null
  private lastFirst = 0
  private lastAppend = 0
  constructor(
    private fetchPage: (page: number, limit: number, append: boolean) => Promise<PageReply>,
    private onFirstPageFailed: () => void,
    private onChange: (s: PagingState) => void = () => {},
  ) {}

  static readonly LIMIT = 50

  async load(page: number, append: boolean, force = false): Promise<void> {
    const first = page === 1 && !append
    if (first && this.state.firstLoading && !force) return
    const version = ++this.version
    if (first) {
      this.lastFirst = version
      this.state.firstLoading = true
    } else {
      this.lastAppend = version
      this.state.loading = true
    }
    this.onChange(this.state)
    let reply: PageReply | null = null
    // The store shares a running request for the same page; a forced reload waits for the older
    // one to end so that its own request really goes out with the new enterprise.
    const older = first && force ? this.firstInFlight : null
    const run = (async () => {
      if (older) await older.catch(() => undefined)
      return this.fetchPage(page, ConversationPager.LIMIT, append)
    })()
    if (first) this.firstInFlight = run
    try {
      reply = await run
    } catch {
      reply = null
    } finally {
      if (first && this.firstInFlight === run) this.firstInFlight = null
    }
    if (first && version === this.lastFirst) this.state.firstLoading = false
    if (!first && version === this.lastAppend) this.state.loading = false
    if (version !== this.version) {
      this.onChange(this.state)
      return
    }
    if (!reply || !reply.success) {
      if (first) this.onFirstPageFailed()
      this.onChange(this.state)
      return
    }
    const items = Array.isArray(reply.data?.conversations) ? reply.data!.conversations! : []
    const pagination = (reply.data?.pagination ?? {}) as { total?: unknown; pages?: unknown }
    const total = Number(pagination.total)
    this.state.total = Number.isFinite(total) ? total : items.length
    if (append && items.length === 0) {
      // Nothing came: the page before stays the last one.
      this.state.hasMore = false
    } else {
      const pages = Number(pagination.pages)
      this.state.hasMore = Number.isFinite(pages) && pages > 0 ? page < pages : items.length >= ConversationPager.LIMIT
      this.state.page = page
    }
    this.onChange(this.state)
  }

  loadNext(): Promise<void> {
    if (this.state.loading || !this.state.hasMore) return Promise.resolve()
    return this.load(this.state.page + 1, true)
  }

  /** The reload after an enterprise switch: always sent, and any older reply is ignored. */
  reloadForSwitch(): Promise<void> {
    return this.load(1, false, true)
  }
}
