// The device's message cache in IndexedDB: recent and failed messages, the resend queue, read
// statuses and local deletions. It only speeds up and preserves; the service stays the truth.
// Every write operation is one transaction, so a prune never lands half done.
//
// Records that belong to one account carry it: failed messages are stamped with the cache user
// that wrote them (`ownerId`) and only that user gets them back; read statuses and the resend
// queue live under keys that name the user.

import { openDB, unwrap, type DBSchema, type IDBPDatabase } from 'idb'
import { announceLoaded } from '@/core/loadedParts'

export const CACHE_DB_NAME = 'veim-cache'
// 2 adds the ordered indexes (conversation, time) and (conversation, status); the records and
// the two first indexes stay as they are, and an older database gains the new ones on upgrade.
// 3 drops the index by time alone, which nothing reads: every put paid for it. Records stay.
// 4 drops the index by conversation alone: the (conversation, time) index answers the same reads,
// and every put paid for both. Records stay.
// 5 replaces the (conversation, status) index, read only for failed records, with an index of the
// failed records alone (`failedIn`, set on them only): every other put paid for an entry nothing
// read. Failed records gain the field on upgrade; records stay.
const CACHE_DB_VERSION = 5
const DAY_MS = 86_400_000
const ANON = 'anon'
const MAX_LOCAL_DELETED = 800

export interface CachedMessage {
  id: string
  conversationId: string
  senderId: string
  content: unknown
  messageType: string
  timestamp: number
  status?: string
  metadata?: unknown
  sender?: unknown
  imageUrl?: unknown
  replyTo?: unknown
  /** The cache user that wrote the record; failed messages are shown to that user only. */
  ownerId?: string
  /** The conversation of a failed record, absent on every other: the failed records' index. */
  failedIn?: string
  [key: string]: unknown
}

export interface MetaEntry<T = unknown> {
  key: string
  value: T
}

export interface ReadStatusEntry {
  conversationId: string
  userId: string
  unreadCount: number
  lastReadAt: number
  cachedAt: number
}

export interface LocalDeletedEntry {
  ids: string[]
  updatedAt: number
}

export interface CacheUsage {
  messagesBytes: number
  metaBytes: number
  totalBytes: number
}

export interface ConversationStat {
  conversationId: string
  count: number
  bytes: number
}

interface CacheSchema extends DBSchema {
  messages: {
    key: string
    value: CachedMessage
    indexes: { byConversationTime: [string, number]; failedByConversation: string }
  }
  meta: {
    key: string
    value: MetaEntry
  }
}

type Db = IDBPDatabase<CacheSchema>

let dbPromise: Promise<Db> | null = null
let currentUserId = ANON

function db(): Promise<Db> {
  // One open per run; a failed open is not retried.
  dbPromise ??= openDB<CacheSchema>(CACHE_DB_NAME, CACHE_DB_VERSION, {
    upgrade(database, _oldVersion, _newVersion, tx) {
      const messages = database.objectStoreNames.contains('messages')
        ? tx.objectStore('messages')
        : database.createObjectStore('messages', { keyPath: 'id' })
      // The time index and the conversation index of the older layouts (outside the typed schema) go.
      const bare = unwrap(messages)
      if (bare.indexNames.contains('byTimestamp')) bare.deleteIndex('byTimestamp')
      if (bare.indexNames.contains('byConversation')) bare.deleteIndex('byConversation')
      // Reading the newest page of one conversation, or its failed records, without walking the
      // rest of its history.
      if (!messages.indexNames.contains('byConversationTime')) {
        messages.createIndex('byConversationTime', ['conversationId', 'timestamp'], { unique: false })
      }
      if (!messages.indexNames.contains('failedByConversation')) {
        messages.createIndex('failedByConversation', 'failedIn', { unique: false })
        markFailedRecords(bare)
      }
      if (bare.indexNames.contains('byConversationStatus')) bare.deleteIndex('byConversationStatus')
      if (!database.objectStoreNames.contains('meta')) database.createObjectStore('meta', { keyPath: 'key' })
    },
  })
  return dbPromise
}

/** Gives the failed records of an older layout their `failedIn`, within the upgrade. */
function markFailedRecords(store: IDBObjectStore): void {
  const walk = store.openCursor()
  walk.onsuccess = () => {
    const cursor = walk.result
    if (!cursor) return
    const r = cursor.value as CachedMessage
    if (isFailed(r) && r.failedIn !== r.conversationId) cursor.update({ ...r, failedIn: r.conversationId })
    cursor.continue()
  }
}

const byteLength = (value: unknown): number => {
  try {
    return JSON.stringify(value)?.length ?? 0
  } catch {
    return 0
  }
}

const isFailed = (m: CachedMessage): boolean => m.status === 'failed'

/** Failed records of another account (or of no known account) stay out of sight. */
const visibleToCurrentUser = (m: CachedMessage): boolean => !isFailed(m) || m.ownerId === currentUserId

const byTimeThenId = (a: CachedMessage, b: CachedMessage): number =>
  (Number(a.timestamp) || 0) - (Number(b.timestamp) || 0) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)

/** Milliseconds for the time index: numbers as they are, texts parsed, anything else now. */
function timeMs(value: unknown): number {
  if (typeof value === 'number' && Number.isFinite(value)) return value
  if (typeof value === 'string' && value.trim()) {
    const ms = /^\d+$/.test(value.trim()) ? Number(value.trim()) : Date.parse(value)
    if (Number.isFinite(ms)) return ms
  }
  if (value instanceof Date && Number.isFinite(value.getTime())) return value.getTime()
  return Date.now()
}

function textOr(value: unknown, fallback: string): string {
  if (typeof value === 'string') return value
  if (typeof value === 'number' && Number.isFinite(value)) return String(value)
  return fallback
}

/** Thrown by `plainCopy` for what it leaves to JSON itself. */
const LEAVE_TO_JSON = Symbol('leave to JSON')
const PLAIN_DEPTH = 32

/**
 * What a JSON round trip makes of plain data (texts, numbers, booleans, null, arrays and plain
 * objects), built directly: a record of a backlog is copied without writing and reading its text.
 * Anything else JSON has rules of its own for (toJSON, other objects, deep nesting) is thrown
 * back to JSON; a bigint throws as JSON does.
 */
function plainCopy(value: unknown, depth: number): unknown {
  switch (typeof value) {
    case 'string':
    case 'boolean':
      return value
    case 'number':
      // JSON writes -0 as 0, and has no form for NaN or the infinities.
      return Number.isFinite(value) ? value + 0 : null
    case 'object':
      break
    case 'bigint':
      throw new TypeError('a bigint has no JSON form')
    default:
      return undefined
  }
  if (value === null) return null
  if (depth > PLAIN_DEPTH || typeof (value as { toJSON?: unknown }).toJSON === 'function') throw LEAVE_TO_JSON
  if (Array.isArray(value)) {
    const out: unknown[] = new Array(value.length)
    for (let i = 0; i < value.length; i++) out[i] = plainCopy(value[i], depth + 1) ?? null
    return out
  }
  const proto = Object.getPrototypeOf(value)
  if (proto !== Object.prototype && proto !== null) throw LEAVE_TO_JSON
  const out: Record<string, unknown> = {}
  for (const key of Object.keys(value)) {
    const v = plainCopy((value as Record<string, unknown>)[key], depth + 1)
    if (v !== undefined) out[key] = v
  }
  return out
}

function jsonCopy(value: Record<string, unknown>): CachedMessage {
  try {
    return plainCopy(value, 0) as CachedMessage
  } catch (e) {
    if (e !== LEAVE_TO_JSON) throw e
    return JSON.parse(JSON.stringify(value)) as CachedMessage
  }
}

/** The record as stored: a JSON deep copy, or a reduced copy when JSON cannot carry it. */
export function toCachedRecord(conversationId: string, message: Record<string, unknown>, ownerId = currentUserId): CachedMessage {
  try {
    const copy = jsonCopy({ ...message, conversationId })
    if (typeof copy.id !== 'string') copy.id = textOr(copy.id, '')
    copy.timestamp = timeMs(message.timestamp)
    copy.ownerId = ownerId
    return markFailed(copy)
  } catch {
    const reduced: CachedMessage = {
      id: textOr(message.id, ''),
      conversationId,
      senderId: textOr(message.senderId, ''),
      content: typeof message.content === 'string' ? message.content : '',
      messageType: typeof message.messageType === 'string' && message.messageType ? message.messageType : 'text',
      timestamp: timeMs(message.timestamp),
      ownerId,
    }
    if (typeof message.status === 'string') reduced.status = message.status
    if (typeof message.imageUrl === 'string') reduced.imageUrl = message.imageUrl
    return markFailed(reduced)
  }
}

/** Puts a failed record in the failed records' index, and any other out of it. */
function markFailed(record: CachedMessage): CachedMessage {
  if (isFailed(record)) record.failedIn = record.conversationId
  else delete record.failedIn
  return record
}

/** Records put in one task; the next slice follows once the database has taken up this one. */
const PUT_SLICE = 200

/**
 * Puts every conversation's records in one transaction (the first failure aborts it all). A large
 * batch is put a slice per task, so that writing a backlog never holds the page for long. Each
 * slice is put from the success callback of the previous slice's first request (where the
 * transaction is still active): the database works through the rest of that slice meanwhile,
 * instead of waiting idle for the page between slices.
 */
async function putBatches(batches: ReadonlyArray<readonly [string, ReadonlyArray<Record<string, unknown>>]>): Promise<void> {
  const pending: Array<readonly [string, Record<string, unknown>]> = []
  for (const [conversationId, messages] of batches) for (const m of messages) pending.push([conversationId, m])
  if (!pending.length) return
  const database = await db()
  const tx = database.transaction('messages', 'readwrite')
  // The bare store: the transaction's end reports every request, so none needs its own promise.
  const store = unwrap(tx.objectStore('messages'))
  let next = 0
  const putSlice = (): void => {
    let first: IDBRequest | null = null
    const end = Math.min(pending.length, next + PUT_SLICE)
    for (; next < end; next++) {
      const [conversationId, m] = pending[next]
      const record = toCachedRecord(conversationId, m)
      if (!record.id) continue
      const request = store.put(record)
      first ??= request
    }
    if (next < pending.length) {
      if (first) first.onsuccess = putSlice
      else putSlice()
    }
  }
  try {
    putSlice()
  } catch (e) {
    // Nothing of a refused batch is kept.
    tx.abort()
    await tx.done.catch(() => {})
    throw e
  }
  await tx.done
}

const putAll = (conversationId: string, messages: ReadonlyArray<Record<string, unknown>>): Promise<void> => putBatches([[conversationId, messages]])

/** Deletes the given records in one transaction over the store. */
/** Deletes the records `pick` chooses, never a failed one (it is an unsent message). */
async function deleteWhere(conversationId: string | null | undefined, pick: (m: CachedMessage) => boolean): Promise<number> {
  const database = await db()
  const tx = database.transaction('messages', 'readwrite')
  const store = tx.objectStore('messages')
  const records = conversationId ? await store.index('byConversationTime').getAll(wholeConversation(conversationId)) : await store.getAll()
  let removed = 0
  for (const r of records) {
    if (isFailed(r) || !pick(r)) continue
    void store.delete(r.id)
    removed++
  }
  await tx.done
  return removed
}

/** Every record of one conversation, on the (conversation, time) index. */
function wholeConversation(conversationId: string): IDBKeyRange {
  // Arrays sort after every number, so [id, []] bounds the whole conversation from above.
  return IDBKeyRange.bound([conversationId, -Infinity], [conversationId, []])
}

/** The keys of one conversation's records older than `before` (all of them without it), by time. */
function timeRange(conversationId: string, before: number | null | undefined): IDBKeyRange | null {
  if (before === undefined || before === null) return wholeConversation(conversationId)
  if (typeof before !== 'number' || Number.isNaN(before)) return null
  return IDBKeyRange.bound([conversationId, -Infinity], [conversationId, before], false, true)
}

/** From this limit on, a page is read after counting its conversation rather than stepped to. */
const WHOLE_READ_LIMIT = 1_000

/** Deletes to put in one task; the next slice follows from the last one's success callback. */
const DELETE_SLICE = 500

/** Deletes the keys inside the running transaction a slice per task, so a large prune never holds the page. */
function deleteKeys(store: IDBObjectStore, keys: readonly string[]): void {
  let next = 0
  const slice = (): void => {
    let last: IDBRequest | null = null
    const end = Math.min(keys.length, next + DELETE_SLICE)
    for (; next < end; next++) last = store.delete(keys[next])
    if (next < keys.length && last) last.onsuccess = slice
  }
  slice()
}

/** Records measured per request while sizing the store: each chunk is a task of its own. */
const MEASURE_CHUNK = 1_000

/** The summed JSON lengths of every message record, read a chunk at a time. */
async function measureMessages(database: Db): Promise<number> {
  const store = database.transaction('messages').store
  let total = 0
  let after: string | null = null
  for (;;) {
    const chunk: CachedMessage[] = await store.getAll(after === null ? null : IDBKeyRange.lowerBound(after, true), MEASURE_CHUNK)
    for (const r of chunk) total += byteLength(r)
    if (chunk.length < MEASURE_CHUNK) return total
    after = chunk[chunk.length - 1].id
  }
}

const readStatusPrefix = (userId: string) => `readStatus:${userId}:`
const localDeletedKey = (conversationId: string) => `local_deleted_messages:${conversationId}`
const PENDING_QUEUE_PREFIX = 'pendingQueue:'
/**
 * Meta entries a clear may drop: everything but resend queues (the message store's "pendingQueue"
 * and the per-user "pendingQueue:<id>") and local deletion marks.
 */
const isClearableMeta = (key: string): boolean => !key.startsWith('pendingQueue') && !key.startsWith('local_deleted_messages:')

export const offlineCache = {
  setCurrentUserId(id: unknown): void {
    const text = id === null || id === undefined ? '' : String(id).trim()
    currentUserId = text || ANON
  },

  getCurrentUserId(): string {
    return currentUserId
  },

  saveMessages(conversationId: string, messages: ReadonlyArray<Record<string, unknown>>): Promise<void> {
    return putAll(conversationId, messages)
  },

  /** Several conversations' messages in one transaction. */
  saveMessageBatches(batches: ReadonlyArray<readonly [string, ReadonlyArray<Record<string, unknown>>]>): Promise<void> {
    return putBatches(batches)
  },

  importConversationMessages(conversationId: string, messages: ReadonlyArray<Record<string, unknown>>): Promise<void> {
    return putAll(conversationId, messages)
  },

  /** The newest `limit` records older than `beforeTimestamp`, oldest first. */
  async getMessages(conversationId: string, options: { limit?: number; beforeTimestamp?: number } = {}): Promise<CachedMessage[]> {
    const limit = options.limit ?? 50
    const before = options.beforeTimestamp
    if (!(limit > 0)) return []
    const range = timeRange(conversationId, before)
    if (!range) return []
    const index = (await db()).transaction('messages').store.index('byConversationTime')
    // Ordered by (conversation, time, id). The newest entry and the one `limit` places older are
    // found by stepping over keys, then that window is read in one request: a long history is
    // neither counted nor read beyond the page asked for.
    // A limit of a thousand or more reads most of what it counts anyway.
    if (limit >= WHOLE_READ_LIMIT && (await index.count(range)) <= limit) return (await index.getAll(range)).filter(visibleToCurrentUser)
    const newest = await index.openKeyCursor(range, 'prev')
    if (!newest) return []
    const edge = limit > 1 ? await newest.advance(limit - 1) : newest
    if (!edge) return (await index.getAll(range)).filter(visibleToCurrentUser)
    const window = await index.getAll(IDBKeyRange.bound(edge.key, range.upper, false, range.upperOpen))
    const visible = window.filter(visibleToCurrentUser)
    if (visible.length >= limit) return visible.slice(visible.length - limit)
    // Another account's failed records took places in the window: walk on past them.
    const out: CachedMessage[] = []
    let cursor = await index.openCursor(range, 'prev')
    while (cursor) {
      if (visibleToCurrentUser(cursor.value)) out.push(cursor.value)
      if (out.length >= limit) break
      cursor = await cursor.continue()
    }
    return out.reverse()
  },

  /** The current user's failed records of the conversation, oldest first. */
  async getFailedMessages(conversationId: string): Promise<CachedMessage[]> {
    const failed = await (await db()).getAllFromIndex('messages', 'failedByConversation', conversationId)
    return failed.filter((m) => isFailed(m) && m.ownerId === currentUserId).sort(byTimeThenId)
  },

  async removeMessage(conversationId: string, id: string): Promise<void> {
    void conversationId
    await (await db()).delete('messages', String(id))
  },

  // Clearing frees space, never unsent work: failed records, the resend queues and local
  // deletion marks survive every clear.
  async clearConversation(conversationId: string): Promise<void> {
    await deleteWhere(conversationId, () => true)
  },

  async clearAll(): Promise<void> {
    await deleteWhere(null, () => true)
    await deleteMetaWhere(isClearableMeta)
  },

  async clearMessagesAll(): Promise<void> {
    await deleteWhere(null, () => true)
  },

  async clearMeta(): Promise<void> {
    await deleteMetaWhere(isClearableMeta)
  },

  async putMeta(key: string, value: unknown): Promise<void> {
    await (await db()).put('meta', { key, value })
  },

  async getMeta<T = unknown>(key: string): Promise<T | null> {
    const entry = await (await db()).get('meta', key)
    return entry ? (entry.value as T) : null
  },

  async removeMeta(key: string): Promise<void> {
    await (await db()).delete('meta', key)
  },

  async getUsage(): Promise<CacheUsage> {
    const database = await db()
    const messages = await database.getAll('messages')
    const meta = await database.getAll('meta')
    const messagesBytes = messages.reduce((sum, r) => sum + byteLength(r), 0)
    const metaBytes = meta.reduce((sum, r) => sum + byteLength(r), 0)
    return { messagesBytes, metaBytes, totalBytes: messagesBytes + metaBytes }
  },

  async getConversationStats(): Promise<ConversationStat[]> {
    const stats = new Map<string, ConversationStat>()
    for (const r of await (await db()).getAll('messages')) {
      const s = stats.get(r.conversationId) ?? { conversationId: r.conversationId, count: 0, bytes: 0 }
      s.count++
      s.bytes += byteLength(r)
      stats.set(r.conversationId, s)
    }
    return [...stats.values()].sort((a, b) => b.bytes - a.bytes)
  },

  /** Keeps every failed record and the newest others, `max` records in all where possible. */
  async pruneConversationByCount(conversationId: string, max: number): Promise<number> {
    if (!(max > 0)) return 0
    const database = await db()
    const tx = database.transaction('messages', 'readwrite')
    // Counted and picked by key: a conversation within its bound costs two counts, not a read
    // of its whole history.
    const total = await tx.store.index('byConversationTime').count(wholeConversation(conversationId))
    const failed = await tx.store.index('failedByConversation').getAllKeys(conversationId)
    const keep = Math.max(0, Math.floor(max) - failed.length)
    const excess = total - failed.length - keep
    if (excess <= 0) {
      await tx.done
      return 0
    }
    const failedIds = new Set<string>(failed)
    const oldest = await tx.store.index('byConversationTime').getAllKeys(timeRange(conversationId, undefined), excess + failed.length)
    const drop = oldest.filter((id) => !failedIds.has(id)).slice(0, excess)
    deleteKeys(unwrap(tx.store), drop)
    await tx.done
    return drop.length
  },

  /** Deletes records older than `days` days, never failed ones. */
  async pruneConversationByAge(conversationId: string, days: number): Promise<number> {
    if (!(days > 0)) return 0
    const cutoff = Date.now() - days * DAY_MS
    const database = await db()
    const tx = database.transaction('messages', 'readwrite')
    const range = timeRange(conversationId, cutoff)
    const old = range ? await tx.store.index('byConversationTime').getAllKeys(range) : []
    let drop: string[] = []
    if (old.length) {
      const failedIds = new Set<string>(await tx.store.index('failedByConversation').getAllKeys(conversationId))
      drop = old.filter((id) => !failedIds.has(id))
      deleteKeys(unwrap(tx.store), drop)
    }
    await tx.done
    return drop.length
  },

  /** Fits the store into `megabytes`: others oldest first, failed records only after them. */
  async pruneTotalMB(megabytes: number): Promise<number> {
    if (!(megabytes > 0)) return 0
    const limit = Math.floor(megabytes * 1024 * 1024)
    const database = await db()
    // Measured first in chunks, without holding the store against readers; only a cache over its
    // bound is read again whole inside the deleting transaction.
    if ((await measureMessages(database)) <= limit) return 0
    const tx = database.transaction('messages', 'readwrite')
    const records = await tx.store.getAll()
    let total = 0
    const sized = records.map((r) => {
      const bytes = byteLength(r)
      total += bytes
      return { r, bytes }
    })
    let removed = 0
    if (total > limit) {
      const order = [...sized.filter((s) => !isFailed(s.r)).sort((a, b) => byTimeThenId(a.r, b.r)), ...sized.filter((s) => isFailed(s.r)).sort((a, b) => byTimeThenId(a.r, b.r))]
      for (const s of order) {
        if (total <= limit) break
        void tx.store.delete(s.r.id)
        total -= s.bytes
        removed++
      }
    }
    await tx.done
    return removed
  },

  pruneByType(conversationId: string | null | undefined, types: ReadonlyArray<string>): Promise<number> {
    if (!types.length) return Promise.resolve(0)
    const set = new Set(types)
    return deleteWhere(conversationId, (r) => set.has(r.messageType))
  },

  pruneBeforeTimestamp(conversationId: string | null | undefined, time: number): Promise<number> {
    if (!(time > 0)) return Promise.resolve(0)
    return deleteWhere(conversationId, (r) => (Number(r.timestamp) || 0) < time)
  },

  /** Drops `metadata.thumbnailUrl` wherever it is set. */
  async pruneThumbnails(conversationId?: string | null): Promise<number> {
    const database = await db()
    const tx = database.transaction('messages', 'readwrite')
    const records = conversationId ? await tx.store.index('byConversationTime').getAll(wholeConversation(conversationId)) : await tx.store.getAll()
    let changed = 0
    for (const r of records) {
      const meta = r.metadata
      if (!meta || typeof meta !== 'object' || !('thumbnailUrl' in meta)) continue
      const rest = { ...(meta as Record<string, unknown>) }
      delete rest.thumbnailUrl
      void tx.store.put({ ...r, metadata: rest })
      changed++
    }
    await tx.done
    return changed
  },

  async exportConversation(conversationId: string): Promise<string> {
    const records = (await (await db()).getAllFromIndex('messages', 'byConversationTime', wholeConversation(conversationId))).filter(visibleToCurrentUser).sort(byTimeThenId)
    return JSON.stringify({ version: 1, conversationId, exportedAt: Date.now(), messages: records })
  },

  async exportAll(): Promise<string> {
    const groups = new Map<string, CachedMessage[]>()
    for (const r of (await (await db()).getAll('messages')).filter(visibleToCurrentUser).sort(byTimeThenId)) {
      const list = groups.get(r.conversationId) ?? []
      list.push(r)
      groups.set(r.conversationId, list)
    }
    const conversations = [...groups].map(([conversationId, messages]) => ({ conversationId, messages }))
    return JSON.stringify({ version: 1, exportedAt: Date.now(), conversations })
  },

  // ---- read statuses (per user) ----

  async saveReadStatus(conversationId: string, unreadCount: number, lastReadAt?: number): Promise<void> {
    const now = Date.now()
    const value: ReadStatusEntry = {
      conversationId,
      userId: currentUserId,
      unreadCount,
      lastReadAt: lastReadAt ?? now,
      cachedAt: now,
    }
    await (await db()).put('meta', { key: readStatusPrefix(currentUserId) + conversationId, value })
  },

  async getReadStatus(conversationId: string): Promise<ReadStatusEntry | null> {
    const entry = await (await db()).get('meta', readStatusPrefix(currentUserId) + conversationId)
    return entry ? (entry.value as ReadStatusEntry) : null
  },

  async removeReadStatus(conversationId: string): Promise<void> {
    await (await db()).delete('meta', readStatusPrefix(currentUserId) + conversationId)
  },

  async getAllReadStatuses(): Promise<Record<string, ReadStatusEntry>> {
    const prefix = readStatusPrefix(currentUserId)
    const range = IDBKeyRange.bound(prefix, `${prefix}\uffff`)
    const out: Record<string, ReadStatusEntry> = {}
    for (const entry of await (await db()).getAll('meta', range)) out[entry.key.slice(prefix.length)] = entry.value as ReadStatusEntry
    return out
  },

  clearAllReadStatuses(): Promise<number> {
    const prefix = readStatusPrefix(currentUserId)
    return deleteMetaWhere((key) => key.startsWith(prefix))
  },

  /** Read statuses of every other user go. */
  pruneReadStatusesNotForCurrentUser(): Promise<number> {
    const own = readStatusPrefix(currentUserId)
    return deleteMetaWhere((key) => key.startsWith('readStatus:') && !key.startsWith(own))
  },

  // ---- resend queue (per user) ----

  pendingQueueKey(): string {
    return `${PENDING_QUEUE_PREFIX}${currentUserId}`
  },

  async getPendingQueue<T = unknown>(): Promise<T[]> {
    const value = await offlineCache.getMeta<T[]>(offlineCache.pendingQueueKey())
    return Array.isArray(value) ? value : []
  },

  async savePendingQueue(entries: ReadonlyArray<unknown>): Promise<void> {
    await offlineCache.putMeta(offlineCache.pendingQueueKey(), [...entries])
  },

  // ---- local deletions ----

  async getLocalDeletedIds(conversationId: string): Promise<string[]> {
    const value = await offlineCache.getMeta<LocalDeletedEntry>(localDeletedKey(conversationId))
    return value && Array.isArray(value.ids) ? value.ids.map(String) : []
  },

  /** Adds ids to the conversation's local deletions, keeping the latest 800 in insertion order. */
  async addLocalDeletedIds(conversationId: string, ids: ReadonlyArray<unknown>): Promise<string[]> {
    const set = new Set(await offlineCache.getLocalDeletedIds(conversationId))
    for (const id of ids) set.add(String(id))
    const list = [...set]
    const kept = list.slice(Math.max(0, list.length - MAX_LOCAL_DELETED))
    await offlineCache.putMeta(localDeletedKey(conversationId), { ids: kept, updatedAt: Date.now() } satisfies LocalDeletedEntry)
    return kept
  },
}

async function deleteMetaWhere(pick: (key: string) => boolean): Promise<number> {
  const database = await db()
  const tx = database.transaction('meta', 'readwrite')
  let removed = 0
  for (const key of await tx.store.getAllKeys()) {
    if (!pick(key)) continue
    void tx.store.delete(key)
    removed++
  }
  await tx.done
  return removed
}

export type OfflineCache = typeof offlineCache

announceLoaded('offlineCache', offlineCache)

/** Closes the database and forgets the open, so tests start from nothing. */
export async function resetOfflineCacheForTests(): Promise<void> {
  if (dbPromise) {
    try {
      ;(await dbPromise).close()
    } catch {
      /* a failed open has nothing to close */
    }
  }
  dbPromise = null
  currentUserId = ANON
}
