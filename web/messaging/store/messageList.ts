// The rules of one conversation's message list: merging a first page with what the client
// already holds, prepending older pages, windows around a message, catch-up after a gap, forward
// only status changes and the red-packet summary that never goes back.
import { type MessageLike, isRecord, timeOf } from './records'

/** Unsent copies and failed sends are newer than anything a page shows for this long. */
export const RECENT_WINDOW_MS = 3 * 60 * 1000
export const CACHE_MERGE_LIMIT = 500
/** The conversation's last message may lead the list by this much before a catch-up runs. */
export const CATCH_UP_SLACK_MS = 1500

export const isUploadPlaceholder = (m: MessageLike): boolean => m.id.startsWith('uploading_')
export const isFailed = (m: MessageLike): boolean => m.status === 'failed'

function sequenceOf(m: MessageLike): number | null {
  const s = isRecord(m.metadata) ? m.metadata.sequence : undefined
  return typeof s === 'number' && Number.isFinite(s) ? s : null
}

/** Oldest first by time; equal times fall back to the service's sequence. */
export function sortByTime<M extends MessageLike>(list: M[]): M[] {
  return [...list].sort((a, b) => {
    const d = timeOf(a.timestamp) - timeOf(b.timestamp)
    if (d) return d
    const sa = sequenceOf(a)
    const sb = sequenceOf(b)
    return sa !== null && sb !== null ? sa - sb : 0
  })
}

/** Oldest first by sequence when both have one, else by time. */
export function sortBySequence<M extends MessageLike>(list: M[]): M[] {
  return [...list].sort((a, b) => {
    const sa = sequenceOf(a)
    const sb = sequenceOf(b)
    if (sa !== null && sb !== null && sa !== sb) return sa - sb
    return timeOf(a.timestamp) - timeOf(b.timestamp)
  })
}

// ---- red packets ----

type Summary = Record<string, unknown>

function summaryOf(m: MessageLike | undefined): Summary | null {
  const s = m && isRecord(m.metadata) ? m.metadata.redPacket : undefined
  return isRecord(s) ? s : null
}

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null)

export function redPacketStatus(summary: Summary | null): string {
  if (!summary) return 'pending'
  const status = typeof summary.status === 'string' ? summary.status.toLowerCase() : ''
  if (status === 'expired' || status === 'refunded' || status === 'claimed') return status
  const remainingCount = num(summary.remainingCount)
  const remainingAmount = num(summary.remainingAmount)
  const count = num(summary.count)
  const claimed = num(summary.claimedCount)
  if (remainingCount !== null && remainingCount <= 0) return 'claimed'
  if (remainingAmount !== null && remainingAmount <= 0) return 'claimed'
  if (count !== null && count > 0 && claimed !== null && claimed >= count) return 'claimed'
  return 'pending'
}

/** The summary a new copy should carry so that one further along is never replaced by an older one. */
export function mergeRedPacketSummary(incoming: Summary | null, stored: Summary | null): Summary | null {
  if (!stored) return incoming
  if (!incoming) return stored
  if (incoming.redPacketId !== stored.redPacketId) return incoming
  const newStatus = redPacketStatus(incoming)
  const oldStatus = redPacketStatus(stored)
  if (oldStatus !== 'pending' && newStatus === 'pending') return { ...incoming, ...stored, status: oldStatus }
  const storedRemaining = num(stored.remainingCount)
  const newRemaining = num(incoming.remainingCount)
  if (storedRemaining !== null && newRemaining !== null && storedRemaining < newRemaining) {
    return { ...incoming, ...stored }
  }
  if (storedRemaining !== null && storedRemaining <= 0 && newStatus === 'pending') {
    return { ...incoming, ...stored, status: 'claimed' }
  }
  return incoming
}

/** The new copy of a message with its red-packet summary merged against the stored copy. */
export function withStoredRedPacket<M extends MessageLike>(incoming: M, stored: MessageLike | undefined): M {
  const storedSummary = summaryOf(stored)
  if (!storedSummary) return incoming
  const merged = mergeRedPacketSummary(summaryOf(incoming), storedSummary)
  if (merged === summaryOf(incoming)) return incoming
  return { ...incoming, metadata: { ...(incoming.metadata ?? {}), redPacket: merged } }
}

// ---- loading ----

export interface FirstPageSources<M extends MessageLike> {
  /** The service's page, already filtered and mapped, oldest first. */
  server: M[]
  /** What the store holds for the conversation. */
  stored: M[]
  /** Recent cached copies of the conversation (any status), oldest first. */
  cached: M[]
  now: number
}

/**
 * The first page merged with what the client holds; a later group overrides an earlier one for
 * the same id: the page; unconfirmed recent copies; recently sent copies from the cache; failed
 * sends and upload placeholders. Sorted oldest first.
 */
export function mergeFirstPage<M extends MessageLike>({ server, stored, cached, now }: FirstPageSources<M>): M[] {
  const onPage = new Set(server.map((m) => m.id))
  const newestOnPage = server.reduce((t, m) => Math.max(t, timeOf(m.timestamp)), 0)
  const recent = (m: MessageLike) => now - timeOf(m.timestamp) <= RECENT_WINDOW_MS

  // One walk over the held list, which can be very long: the held copies of the page's messages,
  // the recent or newer ones, and the failed sends and placeholders that win over everything.
  const storedOnPage = new Map<string, M>()
  const kept: M[] = []
  const pinned: M[] = []
  for (const m of stored) {
    const paged = onPage.has(m.id)
    if (paged) storedOnPage.set(m.id, m)
    if (isFailed(m) || isUploadPlaceholder(m)) pinned.push(m)
    else if (!paged && (recent(m) || timeOf(m.timestamp) > newestOnPage)) kept.push(m)
  }

  const out = new Map<string, M>()
  for (const m of server) out.set(m.id, withStoredRedPacket(m, storedOnPage.get(m.id)))
  for (const m of kept) out.set(m.id, m)
  const sentInCache = cached.filter((m) => m.status === 'sent').slice(-CACHE_MERGE_LIMIT)
  for (const m of sentInCache) {
    if (onPage.has(m.id) || !recent(m)) continue
    out.set(m.id, { ...m, status: 'sent' })
  }
  for (const m of pinned) out.set(m.id, m)
  return sortByTime([...out.values()])
}

/** An older page in front of the list; messages already held are not repeated. */
export function prependPage<M extends MessageLike>(stored: M[], page: M[]): M[] {
  const held = new Set(stored.map((m) => m.id))
  const seen = new Set<string>()
  const older = page.filter((m) => {
    if (held.has(m.id) || seen.has(m.id)) return false
    seen.add(m.id)
    return true
  })
  return older.length ? [...older, ...stored] : stored
}

/**
 * Whether the conversation's last message is newer than the list, and from which time to ask:
 * `null` when the list is current, else the newest held time (0 when the list is empty).
 */
export function catchUpFrom(conversationLastMessageTime: MessageLike['timestamp'], list: MessageLike[]): number | null {
  const newest = list.reduce((t, m) => Math.max(t, timeOf(m.timestamp)), 0)
  const last = timeOf(conversationLastMessageTime)
  return last > newest + CATCH_UP_SLACK_MS ? newest : null
}

/** Items merged into a list by id (red packets kept from the held copies), sorted by time. */
export function mergeById<M extends MessageLike>(list: M[], items: M[]): M[] {
  const out = new Map(list.map((m) => [m.id, m]))
  for (const m of items) out.set(m.id, withStoredRedPacket(m, out.get(m.id)))
  return sortByTime([...out.values()])
}

/**
 * A window of messages (around one message, or before/after a cursor) merged over a base list:
 * the base, the window, the base's failed sends unless dropped, and the upload placeholders.
 */
export function mergeWindow<M extends MessageLike>(opts: {
  base: M[]
  items: M[]
  keepFailed: boolean
  placeholders: M[]
}): M[] {
  const out = new Map(opts.base.map((m) => [m.id, m]))
  const baseById = new Map(out)
  for (const m of opts.items) out.set(m.id, withStoredRedPacket(m, baseById.get(m.id)))
  if (opts.keepFailed) for (const m of opts.base) if (isFailed(m)) out.set(m.id, m)
  for (const m of opts.placeholders) out.set(m.id, m)
  return sortBySequence([...out.values()])
}
