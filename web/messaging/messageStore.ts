// The `message` store: the client's one source of conversations and messages. It loads and
// merges the conversation list and each conversation's messages, sends with optimistic local
// copies, keeps sends the service could not take in a resend queue, and keeps read marks that
// survive restarts and lost connections. Pushed events reach it through the listeners module.
import { announceLoaded } from '@/core/loadedParts'
// The store's services are wired by the time any caller gets the store.
import './storeServices'
import { defineStore } from 'pinia'
import { markRaw, ref, shallowRef, triggerRef } from 'vue'
import type { Conversation } from '@/models/conversation'
import { type Message, deriveReplyTo, idText, isPlainObject, shouldApplyStatus, toMillis } from '@/models/message'
import {
  applyReadStatuses,
  conversationUnreadTotals,
  findExistingIndex,
  guardConversationChanges,
  mergeConversation,
  mergePushedConversation,
  mergeReload,
  readStatusHolds,
  resortConversation,
  sortConversations as sortedConversations,
} from './store/conversationList'
import { LocalDeletions } from './store/localDeletions'
import {
  belongsAfter,
  catchUpFrom,
  clientIdOf,
  collapseCopies,
  contiguousBelow,
  gapAfter,
  isLocalCopy,
  isUploadPlaceholder,
  mergeById,
  mergeFirstPage,
  mergeWindow,
  orderMessages,
  prependPage,
  withStoredRedPacket,
} from './store/messageList'
import { isCsVisitor, isRemovedGroup, timeOf } from './store/records'
import { PENDING_QUEUE_KEY, type PendingEntry, ResendQueue } from './store/resendQueue'
import {
  type PreSendProblem,
  SendMessageError,
  classifyPreSendFailure,
  classifySendFailure,
} from './store/sendFailure'
import { type SendInput, buildLocalCopy, cacheRecord, contentAsText, failedCacheRecord } from './store/copies'
import { IncomingCacheWriter } from './store/incomingCache'
import { type ApiReply, type HistoryCursor, messageStoreServices } from './store/services'

export { SendMessageError } from './store/sendFailure'
export type { SendInput } from './store/copies'

type Rec = Record<string, unknown>

export interface WindowResult {
  apiMessages: Message[]
  context: unknown
}

export interface FetchConversationsResult {
  success: boolean
  data?: { conversations: Conversation[]; pagination?: unknown }
  message?: string
  statusCode?: number
}

/** Ids confirmed by the service leave the in-flight set after this long. */
const CONFIRMED_ID_GRACE_MS = 30_000
const NOT_IN_GROUP = /不在该群|not_in_group|参与者|无权限查看|not_participant/i

const text = (v: unknown): string => (typeof v === 'string' ? v : '')

function messagesOf(data: Rec | undefined): Rec[] {
  const list = data?.messages ?? data?.list
  return Array.isArray(list) ? list.filter(isPlainObject) : []
}

export const useMessageStore = defineStore('message', () => {
  // Every change installs new objects (the map of message lists excepted: it gets a new list and
  // its ref is triggered), so the state is watched shallowly: records are not proxied.
  const conversations = shallowRef<Conversation[]>([])
  const conversationsSyncedFromApi = ref(false)
  const messages = shallowRef<Record<string, Message[]>>({})
  const currentConversation = shallowRef<Conversation | null>(null)
  const messagesListScrollTop = ref(0)

  const svc = () => messageStoreServices()
  const now = () => svc().now()
  const userId = () => svc().currentUser()?.id ?? ''

  // Per application run, outside the reactive state.
  const pageLoads = new Map<string, Promise<FetchConversationsResult>>()
  const clientMsgIds = new Set<string>()
  const offlineReadMarks = new Map<string, Set<string>>()
  let tempCounter = 0
  /** Pushed statuses for ids not held yet: a receipt can overtake the reply to its send. */
  const earlyStatuses = new Map<string, { status: string; at: number }>()
  let readMarksSending: Promise<void> | null = null

  const localDeletions = new LocalDeletions({
    getMeta: (key) => svc().cache.getMeta(key),
    putMeta: (key, value) => svc().cache.putMeta(key, value),
    now,
  })

  const queue = new ResendQueue({
    loadCached: () => svc().cache.getMeta(PENDING_QUEUE_KEY),
    saveCached: (entries) => svc().cache.putMeta(PENDING_QUEUE_KEY, entries),
    removeCachedMessage: (conversationId, tempId) => svc().cache.removeMessage(conversationId, tempId),
    resend: async (entry) => {
      await send(
        {
          conversationId: entry.conversationId,
          content: entry.content,
          messageType: entry.messageType,
          imageUrl: entry.imageUrl ?? undefined,
          metadata: entry.metadata ?? undefined,
        },
        { tempId: entry.tempId, bubbleId: entry.tempId },
      )
    },
    isPermanentFailure: (e) => e instanceof SendMessageError && e.permanent,
    currentUserId: () => userId() || null,
    now,
  })

  // ---------------------------------------------------------------- conversation list

  // Id → position in each conversation list, built on first use and carried along by changes that
  // keep the order: every pushed message looks its conversation up several times, and a scan
  // through hundreds of conversations each time adds up over a backlog.
  const conversationPositions = new WeakMap<Conversation[], Map<string, number>>()

  function conversationIndex(list: Conversation[], id: string): number {
    let index = conversationPositions.get(list)
    if (!index) {
      index = new Map()
      for (let i = 0; i < list.length; i++) if (!index.has(list[i].id)) index.set(list[i].id, i)
      conversationPositions.set(list, index)
    }
    const at = index.get(id)
    if (at !== undefined && list[at]?.id === id) return at
    // Not indexed, or the list was changed in place: a scan tells, and the index is built anew.
    if (at !== undefined) conversationPositions.delete(list)
    return list.findIndex((c) => c.id === id)
  }

  /** Hands the positions of `from` on to `to`, where only the entries from `lo` to `hi` moved. */
  function carryPositions(from: Conversation[], to: Conversation[], lo: number, hi: number): void {
    const index = conversationPositions.get(from)
    // With a repeated id the index holds only its first place: built anew rather than patched.
    if (!index || index.size !== to.length) return
    for (let i = lo; i <= hi; i++) index.set(to[i].id, i)
    conversationPositions.delete(from)
    conversationPositions.set(to, index)
  }

  function findConversation(id: string): Conversation | undefined {
    const list = conversations.value
    const at = conversationIndex(list, id)
    return at === -1 ? undefined : list[at]
  }

  function sortConversations(): void {
    conversations.value = sortedConversations(conversations.value)
  }

  // The totals walk every conversation and write the badge store: a backlog's slice asks for them
  // once per message, so they are worked out once its own work (and the microtasks queued by
  // then) has run.
  let totalsQueued = false

  function pushUnreadTotals(): void {
    if (totalsQueued) return
    totalsQueued = true
    queueMicrotask(() => {
      totalsQueued = false
      writeUnreadTotals()
    })
  }

  function writeUnreadTotals(): void {
    if (!conversationsSyncedFromApi.value) return
    try {
      const s = svc()
      const totals = conversationUnreadTotals(conversations.value, {
        enterpriseId: s.currentEnterpriseId(),
        includeCsVisitor: s.includeCsVisitorInTotals(),
      })
      s.patchBadgeConversations({ totalUnread: totals.totalUnread, totalUnreadUnmuted: totals.totalUnreadUnmuted })
    } catch (e) {
      console.warn('[messages] unread totals not pushed', e)
    }
  }

  // The cached read statuses this run has seen, so that a burst of messages does not read the
  // database once per message. The store is their only writer; a reset forgets them.
  const readStatuses = new Map<string, { unreadCount: number; lastReadAt: number } | null>()

  async function zeroReadStatus(conversationId: string): Promise<{ unreadCount: number; lastReadAt: number } | null> {
    let status = readStatuses.get(conversationId)
    if (status === undefined) {
      try {
        status = (await svc().cache.getReadStatus(conversationId)) ?? null
      } catch (e) {
        console.warn('[messages] read status unreadable', e)
        return null
      }
      if (!readStatuses.has(conversationId)) readStatuses.set(conversationId, status)
      status = readStatuses.get(conversationId) ?? null
    }
    return status && status.unreadCount === 0 ? status : null
  }

  function dropReadStatus(conversationId: string): Promise<void> {
    readStatuses.set(conversationId, null)
    return svc()
      .cache.removeReadStatus(conversationId)
      .catch((e) => console.warn('[messages] read status not removed', e))
  }

  function saveZeroReadStatus(conversationId: string): Promise<void> {
    const at = now()
    readStatuses.set(conversationId, { unreadCount: 0, lastReadAt: at })
    return svc()
      .cache.saveReadStatus(conversationId, 0, at)
      .catch((e) => console.warn('[messages] read status not saved', e))
  }

  /**
   * Adds a conversation, or merges it into the listed one it stands for. `pushed`: it was made
   * from a pushed message for a list that lacked it; the list may have been loaded meanwhile, and
   * a listed conversation then takes only what the message carries (preview and times), never the
   * made-up unread count, mute or pin.
   */
  async function addConversation(conversation: Conversation, pushed = false): Promise<void> {
    let incoming = conversation
    const status = await zeroReadStatus(conversation.id)
    if (status) {
      if (readStatusHolds({ conversationId: conversation.id, ...status }, conversation.lastMessageTime)) {
        incoming = { ...incoming, unreadCount: 0, hasUnreadMention: false, unreadMentionCount: 0 }
      } else {
        await dropReadStatus(conversation.id)
      }
    }
    const list = conversations.value
    const index = findExistingIndex(list, incoming)
    if (index === -1) {
      conversations.value = [incoming, ...list]
    } else {
      const next = [...list]
      next[index] = pushed ? mergePushedConversation(list[index], incoming) : mergeConversation(list[index], incoming)
      conversations.value = next
    }
  }

  function applyConversationChanges(id: string, changes: Partial<Conversation>, hasReadMark: boolean): void {
    const list = conversations.value
    const index = conversationIndex(list, id)
    if (index === -1) return
    const guarded = guardConversationChanges(list[index], changes, hasReadMark)
    const next = [...list]
    next[index] = { ...list[index], ...guarded }
    const positions = conversationPositions.get(list)
    if (positions) conversationPositions.set(next, positions)
    conversations.value = next
    if ('unreadCount' in changes) pushUnreadTotals()
  }

  /** Merges changes under the list's guards; applied at once unless a positive count must be checked. */
  function updateConversation(id: string, changes: Partial<Conversation>): Promise<void> {
    const positive = typeof changes.unreadCount === 'number' && changes.unreadCount > 0
    if (!positive) {
      applyConversationChanges(id, changes, false)
      return Promise.resolve()
    }
    return zeroReadStatus(id).then((status) => applyConversationChanges(id, changes, status !== null))
  }

  function updateConversationByGroupId(groupId: string, changes: Partial<Conversation>): void {
    const list = conversations.value
    const index = list.findIndex((c) => c.targetId === groupId || c.groupId === groupId)
    if (index === -1) return
    const next = [...list]
    next[index] = { ...list[index], ...changes }
    conversations.value = next
  }

  function deleteConversation(id: string): void {
    conversations.value = conversations.value.filter((c) => c.id !== id)
    if (id in messages.value) {
      const next = { ...messages.value }
      delete next[id]
      messages.value = next
    }
    if (currentConversation.value?.id === id) currentConversation.value = null
  }

  async function pinConversation(id: string): Promise<void> {
    await updateConversation(id, { isPinned: true })
    sortConversations()
  }

  async function unpinConversation(id: string): Promise<void> {
    await updateConversation(id, { isPinned: false })
    sortConversations()
  }

  function fetchConversations(
    query: { page?: number; limit?: number; [key: string]: unknown } = {},
    opts: { append?: boolean } = {},
  ): Promise<FetchConversationsResult> {
    const page = query.page ?? 1
    const limit = query.limit ?? 50
    const append = opts.append === true
    const key = `${page}:${limit}:${append ? 1 : 0}`
    const running = pageLoads.get(key)
    if (running) return running
    const load = loadConversationPage({ ...query, page, limit }, append).finally(() => {
      pageLoads.delete(key)
    })
    pageLoads.set(key, load)
    return load
  }

  async function loadConversationPage(query: Rec, append: boolean): Promise<FetchConversationsResult> {
    const s = svc()
    const enterpriseId = s.currentEnterpriseId() || s.currentUser()?.currentEnterpriseId || text(query.enterpriseId) || undefined
    const reply = await s.conversationAPI.getConversations({ ...query, enterpriseId, skipBrowsingHistory: true })
    if (!reply.success || !reply.data) return reply as FetchConversationsResult
    const items = (reply.data.conversations ?? reply.data.list) as unknown
    const mapped = (Array.isArray(items) ? items : []).filter(isPlainObject).map((item) => s.mapConversation(item))
    noteListed(mapped)
    if (append) {
      for (const c of mapped) await addConversation(c)
    } else {
      let statuses: Awaited<ReturnType<typeof s.cache.getAllReadStatuses>> = {}
      try {
        statuses = await s.cache.getAllReadStatuses()
        for (const [id, status] of Object.entries(statuses)) readStatuses.set(id, status)
      } catch (e) {
        console.warn('[messages] read statuses unreadable', e)
      }
      const merged = mergeReload(conversations.value, mapped)
      const { list, stale } = applyReadStatuses(merged, statuses)
      conversations.value = list
      conversationsSyncedFromApi.value = true
      for (const id of stale) void dropReadStatus(id)
      pushUnreadTotals()
    }
    sortConversations()
    return { success: true, data: { conversations: mapped, pagination: reply.data.pagination } }
  }

  function offlineMarksOf(user: string): Set<string> {
    let set = offlineReadMarks.get(user)
    if (!set) {
      set = new Set()
      offlineReadMarks.set(user, set)
    }
    return set
  }

  async function markConversationAsRead(
    id: string,
    offline = false,
    notifyOthers = true,
  ): Promise<ApiReply & { offline?: boolean }> {
    const s = svc()
    const owner = userId()
    await updateConversation(id, { unreadCount: 0 })
    await saveZeroReadStatus(id)
    if (offline || !s.isConnected()) {
      if (owner) offlineMarksOf(owner).add(id)
      return { success: true, offline: true }
    }
    try {
      const reply = await s.conversationAPI.markConversationAsRead(id, notifyOthers)
      if (owner) {
        if (reply.success) offlineMarksOf(owner).delete(id)
        else offlineMarksOf(owner).add(id)
      }
      return reply
    } catch (e) {
      await updateConversation(id, { unreadCount: 0 })
      if (owner) offlineMarksOf(owner).add(id)
      await saveZeroReadStatus(id)
      return { success: false, offline: true, message: e instanceof Error ? e.message : String(e) }
    }
  }

  /** Sends the read marks made while offline, one after another; only the signed-in user's. */
  function sendOfflineReadMarks(): Promise<void> {
    if (readMarksSending) return readMarksSending
    readMarksSending = (async () => {
      const owner = userId()
      if (!owner) return
      const marks = offlineMarksOf(owner)
      for (const id of [...marks]) {
        if (userId() !== owner) return
        try {
          const reply = await svc().conversationAPI.markConversationAsRead(id, true)
          if (reply.success) marks.delete(id)
        } catch (e) {
          console.warn('[messages] read mark not sent', e)
        }
      }
    })().finally(() => {
      readMarksSending = null
    })
    return readMarksSending
  }

  function hasOfflineReadMark(id: string): boolean {
    const owner = userId()
    return !!owner && (offlineReadMarks.get(owner)?.has(id) ?? false)
  }

  function clearCsVisitorUnreadCounts(): void {
    conversations.value = conversations.value.map((c) =>
      isCsVisitor(c) ? { ...c, unreadCount: 0, hasUnreadMention: false, unreadMentionCount: 0, lastMentionMessageId: undefined } : c,
    )
    pushUnreadTotals()
  }

  function pruneGhostVisitorConversations(keepIds: ReadonlySet<string> | string[]): void {
    const keep = keepIds instanceof Set ? keepIds : new Set(keepIds)
    const next: Conversation[] = []
    const dropped: string[] = []
    for (const c of conversations.value) {
      const ghost = c.name.startsWith('游客') && !isCsVisitor(c)
      if (!ghost) next.push(c)
      else if (keep.has(c.id)) next.push({ ...c, conversationType: 'cs_visitor', type: 'cs_visitor' })
      else dropped.push(c.id)
    }
    conversations.value = next
    if (dropped.length) {
      const map = { ...messages.value }
      for (const id of dropped) delete map[id]
      messages.value = map
    }
  }

  // The newest message time each conversation had when the service last listed it: the service's
  // unread count already holds every message up to then, so the missed messages it sends after
  // sign-in must not be counted a second time.
  const listedUpTo = new Map<string, number>()

  function noteListed(list: readonly Conversation[]): void {
    for (const c of list) {
      const at = timeOf(c.lastMessageTime)
      if (at > (listedUpTo.get(c.id) ?? 0)) listedUpTo.set(c.id, at)
    }
  }

  /**
   * Raises the unread count by one for a new message; a read mark made here no longer holds.
   * Done at once when the conversation's read status is known already (every message of a
   * backlog after its conversation's first).
   */
  function countIncoming(conversationId: string, mention: { messageId: string } | null, sentAt?: number): void | Promise<void> {
    // Asked again after the wait: the list may have come in meanwhile, already counting it.
    const counted = () => {
      const listed = listedUpTo.get(conversationId)
      return sentAt !== undefined && listed !== undefined && sentAt <= listed
    }
    if (counted()) return
    const raise = () => {
      const held = findConversation(conversationId)
      if (!held) return
      const changes: Partial<Conversation> = { unreadCount: (held.unreadCount || 0) + 1 }
      if (mention) {
        changes.hasUnreadMention = true
        changes.unreadMentionCount = (held.unreadMentionCount || 0) + 1
        changes.lastMentionMessageId = mention.messageId
      }
      applyConversationChanges(conversationId, changes, false)
    }
    const known = readStatuses.get(conversationId)
    if (known !== undefined && !(known && known.unreadCount === 0)) {
      raise()
      return
    }
    return zeroReadStatus(conversationId).then(async (status) => {
      if (counted()) return
      if (status) await dropReadStatus(conversationId)
      raise()
    })
  }

  // ---------------------------------------------------------------- message lists

  function getMessagesByConversationId(conversationId: string): Message[] {
    return messages.value[conversationId] ?? []
  }

  function setList(conversationId: string, list: Message[]): void {
    // The list is a new array; the map of lists is not copied for it, since a backlog spread over
    // many conversations would copy the whole map for every message. Its watchers are told.
    messages.value[conversationId] = list
    triggerRef(messages)
  }

  // Id → position of each list, built on first use and carried along by appends, so a backlog
  // of pushed messages does not rescan the list for every message. Client message ids are indexed
  // too (under a prefix no id has), so a copy of an own send finds its local copy at once.
  const positions = new WeakMap<Message[], Map<string, number>>()
  const CLIENT_KEY = '\u0001'

  function indexEntry(index: Map<string, number>, m: Message, at: number): void {
    index.set(m.id, at)
    const client = clientIdOf(m)
    if (client && client !== m.id) index.set(CLIENT_KEY + client, at)
  }

  function positionsOf(list: Message[]): Map<string, number> {
    let index = positions.get(list)
    if (!index) {
      index = new Map()
      for (let i = 0; i < list.length; i++) indexEntry(index, list[i], i)
      positions.set(list, index)
    }
    return index
  }

  function hasMessage(conversationId: string, id: string): boolean {
    return positionsOf(getMessagesByConversationId(conversationId)).has(id)
  }

  /** Where a copy of `m` is held: the same id, or a copy of the same send (client message id). */
  function heldIndexOf(list: Message[], m: Message): number {
    const index = positionsOf(list)
    const byId = index.get(m.id)
    if (byId !== undefined) return byId
    const client = clientIdOf(m)
    if (!client) return -1
    return index.get(client) ?? index.get(CLIENT_KEY + client) ?? -1
  }

  function appendToList(conversationId: string, list: Message[], message: Message): void {
    const index = positions.get(list)
    const next = list.slice()
    next.push(message)
    if (index) {
      positions.delete(list)
      indexEntry(index, message, list.length)
      positions.set(next, index)
    }
    setList(conversationId, next)
  }

  function locate(id: string): { conversationId: string; index: number } | null {
    for (const [conversationId, list] of Object.entries(messages.value)) {
      const index = positionsOf(list).get(id)
      if (index !== undefined) return { conversationId, index }
    }
    return null
  }

  function previewChanges(message: Message): Partial<Conversation> {
    const s = svc()
    const type = text(message.messageType) || 'text'
    const changes: Partial<Conversation> = {
      lastMessage: s.messagePreview(message),
      lastMessageType: type,
      lastMessageTime: toMillis(message.timestamp) ?? now(),
      lastActiveTime: timeOf(message.timestamp) || now(),
    }
    if (type === 'system') {
      const system = isPlainObject(message.content) ? message.content.system : undefined
      changes.lastMessageRaw = { content: message.content, system, messageType: 'system' }
    }
    return changes
  }

  function addMessage(conversationId: string, message: Message): void {
    if (insertMessage(conversationId, message)) void updateConversation(conversationId, previewChanges(message))
  }

  /** A pushed message: stored and cached; its conversation is updated when its road ends. */
  function receiveIncoming(conversationId: string, message: Message): void {
    if (insertMessage(conversationId, message)) cacheIncoming(conversationId, message)
  }

  /** The end of a pushed message's road: its preview, the list order and the unread totals. */
  function settleIncoming(conversationId: string, changes: Partial<Conversation>): void {
    // Messages of a backlog can end their roads out of order: an older one never takes the
    // preview of a newer one.
    const held = findConversation(conversationId)
    if (held && timeOf(changes.lastMessageTime) < timeOf(held.lastMessageTime)) {
      const { lastMessage: _m, lastMessageType: _t, lastMessageRaw: _r, lastMessageTime: _at, ...rest } = changes
      changes = rest
    }
    applyConversationChanges(conversationId, changes, false)
    // The order a full sort gives; when only this conversation is out of place, it is just moved.
    const list = conversations.value
    const next = resortConversation(list, conversationId)
    if (next !== list) {
      const from = conversationIndex(list, conversationId)
      const to = from === -1 ? -1 : next.indexOf(list[from])
      // Other entries moved too (a full sort) are caught by the lookups' check.
      if (to !== -1) carryPositions(list, next, Math.min(from, to), Math.max(from, to))
      conversations.value = next
    }
    pushUnreadTotals()
  }

  function insertMessage(conversationId: string, message: Message): boolean {
    const conversation = findConversation(conversationId)
    if (conversation && isRemovedGroup(conversation)) return false
    const list = getMessagesByConversationId(conversationId)
    const index = heldIndexOf(list, message)
    if (index === -1) {
      // Pushed backlogs may arrive after newer messages: those are put where they belong.
      const last = list[list.length - 1]
      if (!last || belongsAfter(last, message)) appendToList(conversationId, list, message)
      else setList(conversationId, orderMessages([...list, message]))
    } else if (list[index].id === message.id) {
      const next = [...list]
      next[index] = { ...list[index], ...message }
      const held = positions.get(list)
      if (held) {
        indexEntry(held, next[index], index)
        positions.set(next, held)
      }
      setList(conversationId, next)
    } else if (isLocalCopy(message) && !isLocalCopy(list[index])) {
      // The service's copy of this send is held already; a local copy adds nothing.
      return false
    } else {
      // The service's copy of a send held as a local copy: it takes the local copy's place, then
      // its own place in the service's order.
      const next = [...list]
      next[index] = message
      setList(conversationId, orderMessages(collapseCopies(next)))
    }
    return true
  }

  function addLocalMessage(message: Partial<Message> & { conversationId: string; id: string }): void {
    const user = svc().currentUser()
    const local: Message = {
      senderId: user?.id ?? '',
      content: '',
      messageType: 'text',
      status: 'sending',
      timestamp: now(),
      readBy: [],
      metadata: {},
      isOwn: true,
      ...message,
    } as Message
    setList(local.conversationId, [...getMessagesByConversationId(local.conversationId), local])
  }

  function updateLocalMessage(id: string, changes: Partial<Message>): boolean {
    const where = locate(id)
    if (!where) return false
    const list = [...messages.value[where.conversationId]]
    list[where.index] = { ...list[where.index], ...changes }
    setList(where.conversationId, list)
    return true
  }

  function removeLocalMessage(id: string): void {
    const where = locate(id)
    if (!where) return
    setList(
      where.conversationId,
      messages.value[where.conversationId].filter((m) => m.id !== id),
    )
  }

  function updateMessage(conversationId: string, id: string, changes: Partial<Message>): void {
    const list = getMessagesByConversationId(conversationId)
    const index = list.findIndex((m) => m.id === id)
    if (index === -1) return
    const next = [...list]
    next[index] = { ...list[index], ...changes }
    setList(conversationId, next)
  }

  function updateMessageStatus(conversationId: string, id: string, status: string): void {
    updateMessage(conversationId, id, { status })
    if (status !== 'failed') return
    const message = getMessagesByConversationId(conversationId).find((m) => m.id === id)
    if (!message) return
    const s = svc()
    s.cache
      .saveMessages(conversationId, [failedCacheRecord(message, s.currentUser(), s.senderDisplayName(message), now())])
      .catch((e) => console.warn('[messages] failed copy not cached', e))
  }

  const incomingCache = new IncomingCacheWriter({
    save: (conversationId, records) => svc().cache.saveMessages(conversationId, records),
    saveAll: async (batches) => {
      const cache = svc().cache
      if (cache.saveMessageBatches) return cache.saveMessageBatches(batches)
      for (const [conversationId, records] of batches) {
        await cache.saveMessages(conversationId, records).catch((e) => console.warn('[messages] pushed messages not cached', e))
      }
    },
    now,
  })

  /** Keeps a pushed message in the offline cache (written with the rest of its burst). */
  function cacheIncoming(conversationId: string, message: Message): void {
    incomingCache.add(conversationId, cacheRecord(message, now()))
  }

  function flushIncomingCache(): Promise<void> {
    return incomingCache.flush()
  }

  /** A pushed status, applied only forward; kept for a short while when the message is not held yet. */
  function applyPushedStatus(messageId: string, status: string): boolean {
    const where = locate(messageId)
    if (!where) {
      const t = now()
      for (const [id, early] of earlyStatuses) if (t - early.at > CONFIRMED_ID_GRACE_MS) earlyStatuses.delete(id)
      earlyStatuses.set(messageId, { status, at: t })
      return false
    }
    const current = messages.value[where.conversationId][where.index]
    if (!shouldApplyStatus(current.status, status)) return false
    updateMessage(where.conversationId, messageId, { status })
    return true
  }

  /** Every own message of a conversation that is sent or delivered becomes read. */
  function markOwnMessagesRead(conversationId: string): void {
    const owner = userId()
    const list = getMessagesByConversationId(conversationId)
    let changed = false
    const next = list.map((m) => {
      if (m.senderId !== owner || (m.status !== 'sent' && m.status !== 'delivered')) return m
      changed = true
      return { ...m, status: 'read' }
    })
    if (changed) setList(conversationId, next)
  }

  /** An edit or a bot-button change pushed by the service. */
  function applyPushedUpdate(p: Rec): void {
    const conversationId = text(p.conversationId)
    const id = text(p.messageId) || text(p.id)
    if (!conversationId || !id) return
    const held = getMessagesByConversationId(conversationId).find((m) => m.id === id)
    if (!held) return
    const sent = isPlainObject(p.metadata) ? p.metadata : {}
    const metadata: Rec = { ...(held.metadata ?? {}), ...sent }
    if (isPlainObject(held.metadata?.redPacket) || isPlainObject(sent.redPacket)) {
      const merged = withStoredRedPacket({ id, metadata: { redPacket: sent.redPacket } }, held)
      metadata.redPacket = merged.metadata?.redPacket ?? metadata.redPacket
    }
    const changes: Partial<Message> = {}
    if (p.isMarkupUpdate === true) {
      if (!('reply_markup' in sent) || sent.reply_markup === null) delete metadata.reply_markup
    } else {
      changes.isEdited = true
    }
    changes.metadata = metadata
    if (p.content !== undefined) changes.content = p.content as Message['content']
    const type = text(p.messageType) || text(p.type)
    if (type) changes.messageType = type
    updateMessage(conversationId, id, changes)
  }

  /** The user was removed from a group: it stays listed, marked, without unread or mentions. */
  function markRemovedFromConversation(conversationId: string, removedAt: unknown, previewText: string): void {
    const list = conversations.value
    const index = list.findIndex((c) => c.id === conversationId)
    if (index === -1) return
    const next = [...list]
    next[index] = {
      ...list[index],
      removedFromConversation: true,
      selfIsActive: false,
      removedAt,
      lastMessage: previewText,
      unreadCount: 0,
      unreadMentionCount: 0,
      hasUnreadMention: false,
      lastMentionMessageId: undefined,
    }
    conversations.value = next
    pushUnreadTotals()
  }

  /** The conversation's history was cleared on the service: drop the list, show the notice. */
  function clearConversationMessages(conversationId: string, previewText: string): void {
    setList(conversationId, [])
    const list = conversations.value
    const index = list.findIndex((c) => c.id === conversationId)
    if (index === -1) return
    const next = [...list]
    next[index] = { ...list[index], lastMessage: previewText, lastMessageTime: now(), lastMessageType: undefined, lastMessageRaw: undefined }
    conversations.value = next
  }

  function removeMessages(conversationId: string, ids: readonly string[]): void {
    const list = getMessagesByConversationId(conversationId)
    const gone = new Set(ids.map(String))
    const next = list.filter((m) => !gone.has(m.id))
    if (next.length === list.length) return
    const lastRemoved = list.length > 0 && gone.has(list[list.length - 1].id)
    setList(conversationId, next)
    if (!lastRemoved) return
    const last = next[next.length - 1]
    if (last) void updateConversation(conversationId, previewChanges(last))
    else void updateConversation(conversationId, { lastMessage: '', lastMessageTime: undefined, lastMessageType: undefined, lastMessageRaw: undefined })
  }

  async function markMessagesLocallyDeleted(conversationId: string, ids: readonly unknown[]): Promise<void> {
    const owner = userId()
    if (!owner) return
    await localDeletions.add(owner, conversationId, ids)
  }

  async function deletedIdsOf(conversationId: string): Promise<ReadonlySet<string>> {
    const owner = userId()
    return owner ? localDeletions.load(owner, conversationId) : new Set()
  }

  function syncRedPacketMessageMetadata(redPacketId: string, changes: Rec, conversationId?: string): void {
    const ids = conversationId ? [conversationId] : Object.keys(messages.value)
    for (const cid of ids) {
      const list = getMessagesByConversationId(cid)
      const changed: Message[] = []
      const next = list.map((m) => {
        const rp = m.metadata?.redPacket
        if (!isPlainObject(rp) || rp.redPacketId !== redPacketId) return m
        const updated = { ...m, metadata: { ...m.metadata, redPacket: { ...rp, ...changes } } }
        changed.push(updated)
        return updated
      })
      if (!changed.length) continue
      setList(cid, next)
      svc()
        .cache.saveMessages(cid, changed as unknown as Rec[])
        .catch((e) => console.warn('[messages] red packet not cached', e))
    }
  }

  function setCurrentConversation(conversation: Conversation | null): void {
    currentConversation.value = conversation
    if (!conversation) return
    void updateConversation(conversation.id, { unreadCount: 0 })
    void saveZeroReadStatus(conversation.id)
  }

  function mapItems(conversationId: string, items: Rec[]): Message[] {
    const s = svc()
    return items.map((item) => {
      const m = s.mapHistoryMessage(item)
      return m.conversationId ? m : { ...m, conversationId }
    })
  }

  // Page-1 loads per conversation: the one under way (a second caller joins it) and when the last
  // one started, so a reconnect's reloads can tell that the conversation was reloaded already.
  const firstPageLoads = new Map<string, Promise<Message[]>>()
  const firstPageStarted = new Map<string, number>()

  // Older pages asked for ahead of the reader, so that their requests are already answered when
  // the reader reaches the top: PAGES_AHEAD of them, since a request may take longer than the
  // reader takes over a page (in the desktop shell each goes through the HTTP plug-in). They are
  // asked only once the page before them is in: messages arriving between the requests make
  // them overlap (merged by id) and never leave a hole. A reply older than PAGE_AHEAD_MS is not
  // used.
  type PageAhead = { limit: number; at: number; reply: Promise<ApiReply<Rec>> }
  const pagesAhead = new Map<string, Map<number, PageAhead>>()
  const PAGE_AHEAD_MS = 30_000
  const PAGES_AHEAD = 2

  function prefetchOlderPage(conversationId: string, page: number, limit = 50): void {
    if (page < 2) return
    let held = pagesAhead.get(conversationId)
    if (!held) pagesAhead.set(conversationId, (held = new Map()))
    for (let p = page; p < page + PAGES_AHEAD; p++) {
      const ahead = held.get(p)
      if (ahead && ahead.limit === limit && now() - ahead.at < PAGE_AHEAD_MS) continue
      const reply = svc().messageAPI.getMessageHistory(conversationId, p, limit)
      // Nobody may come for it: its failure is met, if at all, by the load that takes it.
      reply.catch(() => {})
      held.set(p, { limit, at: now(), reply })
    }
  }

  function historyReply(conversationId: string, page: number, limit: number): Promise<ApiReply<Rec>> {
    const ask = () => svc().messageAPI.getMessageHistory(conversationId, page, limit)
    const held = pagesAhead.get(conversationId)
    const ahead = held?.get(page)
    // A first page starts the paging over; a later one leaves only the pages past it ahead.
    if (held) for (const p of [...held.keys()]) if (page === 1 || p <= page) held.delete(p)
    if (page === 1 || !ahead || ahead.limit !== limit || now() - ahead.at >= PAGE_AHEAD_MS) return ask()
    return ahead.reply.then((r) => (r.success && r.data ? r : ask()), ask)
  }

  function fetchMessages(conversationId: string, page = 1, limit = 50): Promise<Message[]> {
    if (page !== 1) return loadPage(conversationId, page, limit)
    const key = `${conversationId}\u0000${limit}`
    const running = firstPageLoads.get(key)
    if (running) return running
    firstPageStarted.set(conversationId, now())
    const load = loadPage(conversationId, 1, limit).finally(() => firstPageLoads.delete(key))
    firstPageLoads.set(key, load)
    return load
  }

  /** Whether a page-1 load of the conversation started at or after `since`. */
  function firstPageLoadedSince(conversationId: string, since: number): boolean {
    const at = firstPageStarted.get(conversationId)
    return at !== undefined && at >= since
  }

  async function loadPage(conversationId: string, page: number, limit: number): Promise<Message[]> {
    const s = svc()
    const reply = await historyReply(conversationId, page, limit)
    if (!reply.success || !reply.data) {
      if (page === 1) {
        if (reply.statusCode === 403 && NOT_IN_GROUP.test(reply.message ?? '')) leaveGroupConversation(conversationId)
        s.toastWarning(s.t('pages.messages.toast.loadMessagesFailed'))
      }
      return []
    }
    const deleted = await deletedIdsOf(conversationId)
    const newestFirst = mapItems(
      conversationId,
      messagesOf(reply.data).filter((item) => !deleted.has(idText(item.id ?? item._id))),
    )
    const oldestFirst = [...newestFirst].reverse()
    if (page !== 1) {
      const held = getMessagesByConversationId(conversationId)
      const gap = gapAfter(held, oldestFirst)
      setList(conversationId, prependPage(held, oldestFirst))
      if (gap) await fillGap(conversationId, { beforeSequence: gap.before, limit: Math.min(limit, gap.before - gap.after - 1) })
      return newestFirst
    }
    let cached: Message[] = []
    try {
      const records = await s.cache.getMessages(conversationId, { limit: 500 })
      cached = mapItems(
        conversationId,
        records.filter((r) => r.status === 'sent' && !deleted.has(String(r.id))),
      ).map((m) => ({ ...m, status: 'sent' }))
    } catch (e) {
      console.warn('[messages] cached copies unreadable', e)
    }
    const merged = mergeFirstPage({ server: oldestFirst, stored: getMessagesByConversationId(conversationId), cached, now: now() })
    setList(conversationId, merged)
    const gap = gapAfter(merged, oldestFirst)
    if (gap) await fillGap(conversationId, { afterSequence: gap.after, limit: Math.min(limit, gap.before - gap.after - 1) })
    await catchUp(conversationId)
    return newestFirst
  }

  /** Asks the service for the messages a page left out between itself and the held list. */
  async function fillGap(conversationId: string, cursor: HistoryCursor): Promise<void> {
    try {
      const reply = await svc().messageAPI.getMessageHistoryCursor(conversationId, cursor)
      if (!reply.success || !reply.data) return
      const deleted = await deletedIdsOf(conversationId)
      const items = mapItems(conversationId, messagesOf(reply.data)).filter((m) => !deleted.has(m.id))
      if (items.length) setList(conversationId, mergeById(getMessagesByConversationId(conversationId), items))
    } catch (e) {
      console.warn('[messages] missing messages not loaded', e)
    }
  }

  /**
   * Copies of older messages from the offline cache, put in front of the list only as far as they
   * join it without a hole; the rest waits for the service's pages.
   */
  function placeOlderCopies(conversationId: string, older: Message[]): number {
    const held = getMessagesByConversationId(conversationId)
    const run = contiguousBelow(held, older)
    if (run.length) setList(conversationId, mergeById(held, run))
    return run.length
  }

  function leaveGroupConversation(conversationId: string): never {
    const s = svc()
    const conversation = findConversation(conversationId)
    const groupId = conversation ? conversation.targetId || text(conversation.groupInfo && (conversation.groupInfo as Rec).groupId) : ''
    deleteConversation(conversationId)
    if (groupId) s.removeGroup(groupId)
    const warning = s.t('message.errors.not_in_group')
    s.toastWarning(warning)
    throw Object.assign(new Error(warning), { code: 'NOT_IN_GROUP' })
  }

  async function catchUp(conversationId: string): Promise<void> {
    const conversation = findConversation(conversationId)
    if (!conversation) return
    const from = catchUpFrom(conversation.lastMessageTime, getMessagesByConversationId(conversationId))
    if (from === null) return
    try {
      const cursor: HistoryCursor = { limit: 50 }
      if (from > 0) cursor.afterTimestamp = from
      const reply = await svc().messageAPI.getMessageHistoryCursor(conversationId, cursor)
      if (!reply.success || !reply.data) {
        console.warn('[messages] catch-up failed:', reply.message)
        return
      }
      // Messages deleted on this device stay deleted: the list entry still names the newest one.
      const deleted = await deletedIdsOf(conversationId)
      const items = mapItems(
        conversationId,
        messagesOf(reply.data).filter((item) => !deleted.has(idText(item.id ?? item._id))),
      )
      setList(conversationId, mergeById(getMessagesByConversationId(conversationId), items))
    } catch (e) {
      console.warn('[messages] catch-up failed', e)
    }
  }

  async function loadWindow(
    conversationId: string,
    request: () => Promise<ApiReply<Rec>>,
    opts: { replace?: boolean; keepFailed?: boolean },
    dropDeleted: boolean,
  ): Promise<WindowResult> {
    try {
      const reply = await request()
      const context = reply.data && 'context' in reply.data ? reply.data.context : null
      if (!reply.success || !reply.data) return { apiMessages: [], context }
      const deleted = dropDeleted ? await deletedIdsOf(conversationId) : new Set<string>()
      const items = mapItems(conversationId, messagesOf(reply.data)).filter((m) => !deleted.has(m.id))
      const stored = getMessagesByConversationId(conversationId)
      setList(
        conversationId,
        mergeWindow({
          base: opts.replace ? [] : stored,
          items,
          keepFailed: opts.keepFailed !== false,
          placeholders: stored.filter(isUploadPlaceholder),
        }),
      )
      return { apiMessages: items, context }
    } catch (e) {
      console.warn('[messages] window load failed', e)
      return { apiMessages: [], context: null }
    }
  }

  function fetchMessageContext(
    conversationId: string,
    messageId: string,
    before = 30,
    after = 30,
    opts: { replace?: boolean; keepFailed?: boolean } = {},
  ): Promise<WindowResult> {
    return loadWindow(conversationId, () => svc().messageAPI.getMessageContext(conversationId, messageId, before, after), opts, true)
  }

  function fetchMessagesCursor(
    conversationId: string,
    cursor: HistoryCursor,
    opts: { replace?: boolean; keepFailed?: boolean } = {},
  ): Promise<WindowResult> {
    return loadWindow(conversationId, () => svc().messageAPI.getMessageHistoryCursor(conversationId, cursor), opts, false)
  }

  // ---------------------------------------------------------------- sending

  function conversationForSend(conversationId: string): Conversation | null {
    const held = findConversation(conversationId)
    if (held) return held
    const detail = svc().conversationDetails.get(conversationId)
    if (!detail) return null
    return {
      id: conversationId,
      conversationType: (text(detail.conversationType) || 'user') as Conversation['conversationType'],
      name: text(detail.name),
      avatar: text(detail.avatar),
      unreadCount: typeof detail.unreadCount === 'number' ? detail.unreadCount : 0,
      lastActiveTime: timeOf(toMillis(detail.lastMessageTime)) || now(),
      targetId: text(detail.targetId),
    } as Conversation
  }

  async function queueFailedSend(input: SendInput, localId: string): Promise<void> {
    try {
      await queue.enqueue({
        conversationId: input.conversationId,
        content: contentAsText(input.content),
        messageType: input.messageType || 'text',
        imageUrl: input.imageUrl ?? null,
        metadata: input.metadata ?? null,
        tempId: localId,
      })
    } catch (e) {
      console.warn('[messages] send not queued', e)
    }
  }

  async function failBeforeRequest(problem: PreSendProblem, input: SendInput, localId: string, isResend: boolean): Promise<never> {
    const failure = classifyPreSendFailure(problem, { isResend })
    if (failure.kind === 'queued') await queueFailedSend(input, localId)
    throw new SendMessageError(failure)
  }

  interface SendOptions {
    /** A resend under this client message id: no new bubble, never queued again. */
    tempId?: string
    /** The bubble a resend updates (the failed copy), when it is in the list. */
    bubbleId?: string
  }

  async function send(input: SendInput, opts: SendOptions = {}): Promise<Message> {
    const s = svc()
    const isResend = opts.tempId !== undefined
    const localId = opts.tempId ?? `temp-${now()}-${tempCounter++}`
    clientMsgIds.add(localId)

    const conversation = conversationForSend(input.conversationId)
    if (!conversation) return failBeforeRequest('noConversation', input, localId, isResend)
    const isGroup = conversation.conversationType === 'group'
    const target = text(conversation.targetId)
    if (!target) return failBeforeRequest('noReceiver', input, localId, isResend)
    if (!isGroup && s.isBlacklisted(target)) {
      s.securityLog('blocked:message:send', { targetUserId: target, conversationId: input.conversationId })
      return failBeforeRequest('peerBlacklisted', input, localId, isResend)
    }

    const copy = buildLocalCopy(input, localId, s.currentUser(), now())
    const bubbleId = opts.bubbleId ?? localId
    if (!isResend) addMessage(input.conversationId, copy)
    else updateLocalMessage(bubbleId, { status: 'sending' })

    let reply: ApiReply<Rec>
    try {
      reply = await s.messageAPI.sendTextMessage(
        input.conversationId,
        input.content,
        isGroup ? 'group' : 'user',
        isGroup ? undefined : target,
        isGroup ? target : undefined,
        input.messageType || 'text',
        input.imageUrl,
        input.metadata,
        localId,
      )
    } catch (e) {
      reply = { success: false, message: e instanceof Error ? e.message : String(e) }
    }

    if (reply.success && reply.data) {
      confirmSend(input, copy, bubbleId, localId, conversation, reply.data)
      return copy
    }

    const failure = classifySendFailure(reply, { isResend })
    // Kept for a resend before the bubble says "failed": a user who closes the app on seeing it
    // must find the message sent at the next start.
    if (failure.kind === 'queued') await queueFailedSend(input, localId)
    if (failure.kind === 'dropped') {
      removeLocalMessage(bubbleId)
      if (isResend) void s.cache.removeMessage(input.conversationId, bubbleId).catch(() => {})
    } else {
      updateMessageStatus(input.conversationId, bubbleId, 'failed')
    }
    const error = new SendMessageError(failure, reply.statusCode)
    if (failure.kind !== 'dropped') error.withdraw = () => withdrawSend(input.conversationId, bubbleId, localId)
    throw error
  }

  function confirmSend(input: SendInput, copy: Message, bubbleId: string, localId: string, conversation: Conversation, data: Rec): void {
    const s = svc()
    const serverId = idText(data.id ?? data._id) || localId
    const serverTime = toMillis(data.timestamp ?? data.createdAt)
    const metadata = { ...(input.metadata ?? {}), ...(isPlainObject(data.metadata) ? data.metadata : {}) }
    const changes: Partial<Message> = { id: serverId, status: 'sent', timestamp: serverTime ?? copy.timestamp, metadata }
    let replyTo = copy.replyTo
    if ('replyTo' in data) {
      if (data.replyTo === null) replyTo = undefined
      else {
        const derived = deriveReplyTo({ replyTo: data.replyTo })
        if (derived) replyTo = { ...derived, sender: derived.sender ?? copy.replyTo?.sender }
      }
      changes.replyTo = replyTo
    }
    if (typeof data.imageUrl === 'string' && data.imageUrl) changes.imageUrl = data.imageUrl
    if (Array.isArray(data.readBy)) changes.readBy = data.readBy
    const early = earlyStatuses.get(serverId)
    if (early) {
      earlyStatuses.delete(serverId)
      if (shouldApplyStatus('sent', early.status)) changes.status = early.status
    }
    const before = getMessagesByConversationId(input.conversationId)
    if (serverId !== bubbleId && positionsOf(before).has(serverId)) {
      // The service's copy came in first (a reload or catch-up while the reply was lost): the
      // message is held once, as the service's copy.
      setList(input.conversationId, before.filter((m) => m.id !== bubbleId))
    } else {
      updateLocalMessage(bubbleId, changes)
    }
    // The copy was placed by the device's clock; messages of others may have come in since
    // that the service ordered before it.
    const list = getMessagesByConversationId(input.conversationId)
    const ordered = orderMessages(collapseCopies(list))
    if (ordered.length !== list.length || ordered.some((m, i) => m !== list[i])) setList(input.conversationId, ordered)
    setTimeout(() => clientMsgIds.delete(localId), CONFIRMED_ID_GRACE_MS)

    const sent: Message = { ...copy, ...changes }
    const user = s.currentUser()
    const cachedContent = typeof input.content === 'string' ? input.content : isPlainObject(input.content) ? text(input.content.text) : ''
    const derivedReply = deriveReplyTo({ replyTo: data.replyTo, metadata }, metadata)
    s.cache
      .saveMessages(input.conversationId, [
        {
          id: serverId,
          conversationId: input.conversationId,
          senderId: user?.id ?? '',
          sender: copy.sender,
          content: cachedContent,
          messageType: copy.messageType,
          timestamp: timeOf(sent.timestamp) || now(),
          status: 'sent',
          metadata,
          imageUrl: changes.imageUrl ?? input.imageUrl ?? null,
          replyTo: derivedReply ?? null,
        },
      ])
      .catch((e) => console.warn('[messages] sent copy not cached', e))

    const preview = {
      lastMessage: s.messagePreview(sent),
      lastMessageType: sent.messageType,
      lastMessageTime: serverTime ?? now(),
      lastActiveTime: now(),
    }
    if (findConversation(input.conversationId)) {
      void updateConversation(input.conversationId, preview)
      sortConversations()
    } else {
      void addConversation({
        ...conversation,
        conversationId: input.conversationId,
        conversationType: conversation.conversationType || 'user',
        name: conversation.name || '',
        ...preview,
        unreadCount: 0,
      } as Conversation).then(sortConversations)
    }
  }

  async function withdrawSend(conversationId: string, bubbleId: string, localId: string): Promise<void> {
    removeLocalMessage(bubbleId)
    clientMsgIds.delete(localId)
    await queue.remove(localId).catch((e) => console.warn('[messages] withdrawn send not dequeued', e))
    await svc()
      .cache.removeMessage(conversationId, bubbleId)
      .catch((e) => console.warn('[messages] withdrawn send not uncached', e))
  }

  function sendMessage(input: SendInput, tempId?: string): Promise<Message> {
    return send(input, tempId === undefined ? {} : { tempId, bubbleId: tempId })
  }

  /** Sends a failed message again under its client message id; its bubble stays, as "sending". */
  async function retryMessage(message: Message): Promise<Message> {
    const clientId = text(message.metadata?.clientMsgId) || message.id
    await svc()
      .cache.removeMessage(message.conversationId, message.id)
      .catch((e) => console.warn('[messages] failed copy not removed', e))
    const content = typeof message.content === 'string' ? message.content : contentAsText(message.content)
    const metadata: Rec = { ...(message.metadata ?? {}) }
    if (message.replyTo) {
      metadata.replyToMessageId = message.replyTo.messageId
      metadata.replyToContent = message.replyTo.content
      metadata.replyToSenderId = message.replyTo.senderId
      metadata.replyToSender = message.replyTo.sender
    }
    return send(
      { conversationId: message.conversationId, content, messageType: message.messageType, imageUrl: message.imageUrl, metadata },
      { tempId: clientId, bubbleId: message.id },
    )
  }

  function flushPendingQueue(): Promise<void> {
    return queue.flush()
  }

  function pendingEntries(): PendingEntry[] {
    const owner = userId()
    return owner ? queue.entriesFor(owner) : []
  }

  function isClientMsgIdInFlight(id: string): boolean {
    return clientMsgIds.has(id)
  }

  function clientMsgIdsInFlight(): ReadonlySet<string> {
    return clientMsgIds
  }

  /** Shows the account's failed sends of a conversation again (they live in the offline cache). */
  async function restoreFailedMessages(conversationId: string): Promise<void> {
    let records: Rec[] = []
    try {
      records = await svc().cache.getFailedMessages(conversationId)
    } catch (e) {
      console.warn('[messages] failed copies unreadable', e)
      return
    }
    const list = getMessagesByConversationId(conversationId)
    const held = new Set(list.map((m) => m.id))
    const restored = records
      .filter((r) => !held.has(String(r.id)))
      .map((r) => ({ ...svc().mapHistoryMessage(r), conversationId, status: 'failed', isOwn: true }) as Message)
    if (restored.length) setList(conversationId, orderMessages(collapseCopies([...list, ...restored])))
  }

  function reset(): void {
    listedUpTo.clear()
    conversations.value = []
    conversationsSyncedFromApi.value = false
    messages.value = {}
    currentConversation.value = null
    messagesListScrollTop.value = 0
    pageLoads.clear()
    localDeletions.clear()
    readStatuses.clear()
    firstPageStarted.clear()
  }

  /**
   * The incoming road's own entry points, called for every pushed message: kept out of the
   * store's action tracking, which would otherwise cost more than the work itself in a backlog.
   */
  const incoming = markRaw({ hasMessage, receiveIncoming, settleIncoming, countIncoming, clientMsgIdsInFlight, findConversation })

  return {
    incoming,
    // state
    conversations,
    conversationsSyncedFromApi,
    messages,
    currentConversation,
    messagesListScrollTop,
    // list
    fetchConversations,
    addConversation,
    updateConversation,
    updateConversationByGroupId,
    deleteConversation,
    sortConversations,
    pinConversation,
    unpinConversation,
    markConversationAsRead,
    sendOfflineReadMarks,
    hasOfflineReadMark,
    clearCsVisitorUnreadCounts,
    pruneGhostVisitorConversations,
    pushUnreadTotals,
    countIncoming,
    saveReadMark: saveZeroReadStatus,
    cacheIncoming,
    flushIncomingCache,
    // messages
    fetchMessages,
    prefetchOlderPage,
    firstPageLoadedSince,
    placeOlderCopies,
    fetchMessageContext,
    fetchMessagesCursor,
    getMessagesByConversationId,
    addMessage,
    receiveIncoming,
    settleIncoming,
    addLocalMessage,
    updateLocalMessage,
    removeLocalMessage,
    updateMessage,
    updateMessageStatus,
    applyPushedStatus,
    applyPushedUpdate,
    markOwnMessagesRead,
    markRemovedFromConversation,
    clearConversationMessages,
    removeMessages,
    markMessagesLocallyDeleted,
    syncRedPacketMessageMetadata,
    setCurrentConversation,
    restoreFailedMessages,
    // sending
    sendMessage,
    retryMessage,
    flushPendingQueue,
    pendingEntries,
    isClientMsgIdInFlight,
    clientMsgIdsInFlight,
    hasMessage,
    reset,
    currentUserId: userId,
  }
})

export type MessageStore = ReturnType<typeof useMessageStore>

announceLoaded('messageStore', useMessageStore)
