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

export function sequenceOf(m: MessageLike): number | null {
  const s = isRecord(m.metadata) ? m.metadata.sequence : undefined
  return typeof s === 'number' && Number.isFinite(s) ? s : null
}

/** Copies made on this device (a send under way or failed, an upload): not the service's yet. */
export const isLocalCopy = (m: MessageLike): boolean =>
  m.id.startsWith('temp-') || isUploadPlaceholder(m) || ((m.status === 'failed' || m.status === 'sending') && sequenceOf(m) === null)

/**
 * The client message id a copy stands for: the one the service echoed in its metadata, else a
 * local copy's own id (a send goes out under its local id). Empty for others' messages.
 */
export function clientIdOf(m: MessageLike): string {
  const c = isRecord(m.metadata) ? m.metadata.clientMsgId : undefined
  if (typeof c === 'string' && c) return c
  return isLocalCopy(m) ? m.id : ''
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

/**
 * The held list's one order: the service's messages by their sequence, and the messages without
 * one (local copies, records of services that send none) placed among them by time. A total order,
 * so every road that builds a list (pages, pushes, windows, catch-up) agrees on it.
 */
export function orderMessages<M extends MessageLike>(list: M[]): M[] {
  const sequenced: M[] = []
  const timed: M[] = []
  for (const m of list) (sequenceOf(m) === null ? timed : sequenced).push(m)
  if (!sequenced.length || !timed.length) {
    return sequenced.length
      ? sequenced.sort((a, b) => (sequenceOf(a) as number) - (sequenceOf(b) as number) || timeOf(a.timestamp) - timeOf(b.timestamp))
      : timed.sort((a, b) => timeOf(a.timestamp) - timeOf(b.timestamp))
  }
  sequenced.sort((a, b) => (sequenceOf(a) as number) - (sequenceOf(b) as number) || timeOf(a.timestamp) - timeOf(b.timestamp))
  timed.sort((a, b) => timeOf(a.timestamp) - timeOf(b.timestamp))
  const out: M[] = []
  let i = 0
  let j = 0
  while (i < sequenced.length || j < timed.length) {
    if (j >= timed.length || (i < sequenced.length && timeOf(sequenced[i].timestamp) <= timeOf(timed[j].timestamp))) out.push(sequenced[i++])
    else out.push(timed[j++])
  }
  return out
}

/** Kept for callers that sort a few messages: the same order as `orderMessages`. */
export const sortBySequence = orderMessages

/** Whether `next` belongs after `last` in the held order (an append keeps the list ordered). */
export function belongsAfter(last: MessageLike, next: MessageLike): boolean {
  const a = sequenceOf(last)
  const b = sequenceOf(next)
  if (a !== null && b !== null) return b > a
  return timeOf(next.timestamp) >= timeOf(last.timestamp) && !(a === null && b !== null && timeOf(next.timestamp) === timeOf(last.timestamp))
}

/**
 * Collapses the copies of one message into one entry. Entries come in order of precedence (a later
 * one overrides an earlier one of the same id). Copies that share a client message id are one
 * message: the service's copy replaces a local one whatever their order, so a send whose reply was
 * lost and whose stored copy came in another way is held once. Not ordered.
 */
export function collapseCopies<M extends MessageLike>(entries: readonly M[]): M[] {
  const slots: Array<M | null> = []
  const byId = new Map<string, number>()
  const byClient = new Map<string, number>()
  const forget = (at: number) => {
    const m = slots[at] as M
    if (byId.get(m.id) === at) byId.delete(m.id)
    const c = clientIdOf(m)
    if (c && byClient.get(c) === at) byClient.delete(c)
  }
  const remember = (m: M, at: number) => {
    slots[at] = m
    byId.set(m.id, at)
    const c = clientIdOf(m)
    if (c) byClient.set(c, at)
  }
  for (const m of entries) {
    const client = clientIdOf(m)
    const sameId = byId.get(m.id)
    const sameClient = client ? byClient.get(client) : undefined
    if (sameId === undefined && sameClient === undefined) {
      slots.push(m)
      remember(m, slots.length - 1)
      continue
    }
    const at = sameId ?? (sameClient as number)
    const held = slots[at] as M
    // Another entry under the same client id (a local copy beside the stored one) goes.
    if (sameClient !== undefined && sameClient !== at) {
      forget(sameClient)
      slots[sameClient] = null
    }
    const winner = held.id !== m.id && isLocalCopy(m) && !isLocalCopy(held) ? held : m
    forget(at)
    remember(winner, at)
  }
  return slots.filter((m): m is M => m !== null)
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

/** Whether `m` lies before the first message of an ordered page (held copies there would leave a gap). */
function beforePage(m: MessageLike, first: MessageLike | undefined): boolean {
  if (!first) return false
  const a = sequenceOf(m)
  const b = sequenceOf(first)
  if (a !== null && b !== null) return a < b
  return timeOf(m.timestamp) < timeOf(first.timestamp)
}

/**
 * The first page merged with what the client holds; a later group overrides an earlier one for
 * the same id: the page; unconfirmed recent copies; recently sent copies from the cache; failed
 * sends, sends under way and upload placeholders. Copies of the same send (one client message id)
 * are held once, the service's winning. Held and cached copies older than the page's first message
 * are left out: they would sit beside the page with the messages between them missing, and come
 * back with the older pages. Ordered by the service's sequence.
 */
export function mergeFirstPage<M extends MessageLike>({ server, stored, cached, now }: FirstPageSources<M>): M[] {
  const page = orderMessages(server)
  const first = page[0]
  const onPage = new Set(page.map((m) => m.id))
  const newestOnPage = page.reduce((t, m) => Math.max(t, timeOf(m.timestamp)), 0)
  const recent = (m: MessageLike) => now - timeOf(m.timestamp) <= RECENT_WINDOW_MS
  const inWindow = (m: MessageLike) => !beforePage(m, first)

  // One walk over the held list, which can be very long: the held copies of the page's messages,
  // the recent or newer ones, and the local copies that win over everything.
  const storedOnPage = new Map<string, M>()
  const kept: M[] = []
  const pinned: M[] = []
  for (const m of stored) {
    const paged = onPage.has(m.id)
    if (paged) storedOnPage.set(m.id, m)
    if (isFailed(m) || isUploadPlaceholder(m) || (m.status === 'sending' && isLocalCopy(m))) pinned.push(m)
    else if (!paged && (recent(m) || timeOf(m.timestamp) > newestOnPage) && inWindow(m)) kept.push(m)
  }

  const candidates: M[] = page.map((m) => withStoredRedPacket(m, storedOnPage.get(m.id)))
  candidates.push(...kept)
  const sentInCache = cached.filter((m) => m.status === 'sent').slice(-CACHE_MERGE_LIMIT)
  for (const m of sentInCache) {
    if (onPage.has(m.id) || !recent(m) || !inWindow(m)) continue
    candidates.push({ ...m, status: 'sent' })
  }
  candidates.push(...pinned)
  return orderMessages(collapseCopies(candidates))
}

/**
 * An older page merged into place: messages already held keep their held copy, copies of one
 * send are held once, and the list stays in the service's order.
 */
export function prependPage<M extends MessageLike>(stored: M[], page: M[]): M[] {
  if (!page.length) return stored
  const held = new Set(stored.map((m) => m.id))
  if (page.every((m) => held.has(m.id))) return stored
  return orderMessages(collapseCopies([...page, ...stored]))
}

/**
 * The sequence range missing between the newest message of `page` and the next held message
 * after it, when both carry a sequence and some lie between: `{after, before}` (exclusive), else
 * null. A page that does not meet the held list must not be shown as if it did.
 */
export function gapAfter(list: MessageLike[], page: MessageLike[]): { after: number; before: number } | null {
  let newest: number | null = null
  for (const m of page) {
    const s = sequenceOf(m)
    if (s !== null && (newest === null || s > newest)) newest = s
  }
  if (newest === null) return null
  let next: number | null = null
  for (const m of list) {
    const s = sequenceOf(m)
    if (s !== null && s > newest && (next === null || s < next)) next = s
  }
  return next !== null && next > newest + 1 ? { after: newest, before: next } : null
}

/**
 * Of cached copies older than the held list, the run that joins it without a hole: each one's
 * sequence one below the next. Copies past a hole, or without a sequence, wait for the service.
 */
export function contiguousBelow<M extends MessageLike>(list: MessageLike[], older: M[]): M[] {
  let oldest: number | null = null
  for (const m of list) {
    const s = sequenceOf(m)
    if (s !== null) {
      oldest = s
      break
    }
  }
  if (oldest === null) return []
  const bySequence = new Map<number, M>()
  for (const m of older) {
    const s = sequenceOf(m)
    if (s !== null && s < oldest) bySequence.set(s, m)
  }
  const run: M[] = []
  for (let s = oldest - 1; bySequence.has(s); s--) run.push(bySequence.get(s) as M)
  return run.reverse()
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

/** Items merged into a list by id and client id (red packets kept from the held copies), in order. */
export function mergeById<M extends MessageLike>(list: M[], items: M[]): M[] {
  const byId = new Map(list.map((m) => [m.id, m]))
  return orderMessages(collapseCopies([...list, ...items.map((m) => withStoredRedPacket(m, byId.get(m.id)))]))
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
  const baseById = new Map(opts.base.map((m) => [m.id, m]))
  const candidates: M[] = [...opts.base, ...opts.items.map((m) => withStoredRedPacket(m, baseById.get(m.id)))]
  if (opts.keepFailed) for (const m of opts.base) if (isFailed(m)) candidates.push(m)
  candidates.push(...opts.placeholders)
  return orderMessages(collapseCopies(candidates))
}
