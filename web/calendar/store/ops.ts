// The calendar store's rules as pure functions: ids, the pending-operation queue, merging the
// service's events into the kept list, and matching a pushed creation to a queued create.
import { instantOf, isServiceId, payloadOf, type CalendarEvent, type CalendarPayload } from '../model'

export type OpKind = 'create' | 'update' | 'delete'
export interface PendingOp {
  id: string
  kind: OpKind
  /** The account the operation belongs to; it is sent only under that account's sign-in. */
  ownerId: string
  localId?: string
  eventId?: string
  payload?: CalendarPayload
  createdAt: string
}

// Two ids made in the same millisecond must still differ.
let counter = 0
function suffix(): string {
  counter = (counter + 1) % 1_000_000
  return String(counter)
}
export const newLocalId = (now = Date.now()): string => `local-${now}-${suffix()}`
export const newOpId = (now = Date.now()): string => `op-${now}-${suffix()}`

/** The list with a service event merged: new ones go first; a kept one is replaced by the merge of
 * both unless the incoming copy is older. */
export function mergeEvent(events: CalendarEvent[], incoming: CalendarEvent): CalendarEvent[] {
  const at = events.findIndex((e) => e.id === incoming.id)
  if (at < 0) return [incoming, ...events]
  const kept = events[at]
  if (instantOf(incoming.updatedAt) < instantOf(kept.updatedAt)) return events
  const next = events.slice()
  next[at] = { ...kept, ...incoming, version: Math.max(kept.version, incoming.version) }
  return next
}

/** The list and queue without a service event and its queued updates and deletes. */
export function dropEvent(events: CalendarEvent[], ops: PendingOp[], id: string): { events: CalendarEvent[]; ops: PendingOp[] } {
  return {
    events: events.filter((e) => e.id !== id),
    ops: ops.filter((o) => !((o.kind === 'update' || o.kind === 'delete') && o.eventId === id)),
  }
}

const CLOSE_MS = 2000
const near = (a: string, b: string): boolean => {
  const x = instantOf(a)
  const y = instantOf(b)
  return x > 0 && y > 0 && Math.abs(x - y) < CLOSE_MS
}

/** Whether a pushed event is what a create sent: times within 2 s, equal trimmed titles. */
export function matchesCreate(payload: CalendarPayload | undefined, e: CalendarEvent): boolean {
  if (!payload || !payload.startAt || !payload.endAt) return false
  return near(payload.startAt, e.startAt) && near(payload.endAt, e.endAt) && payload.title.trim() === e.title.trim()
}

/**
 * A local event becoming the service's `created` copy. When the local copy was edited after the
 * create was sent (`sentVersion` passed), its fields win and an update carries them; any other copy
 * with the service id is dropped, so the list never holds the event twice.
 */
export function adopt(
  events: CalendarEvent[],
  localId: string,
  created: CalendarEvent,
  sentVersion: number,
): { events: CalendarEvent[]; followUp: CalendarPayload | null } {
  const local = events.find((e) => e.id === localId)
  const others = events.filter((e) => e.id !== created.id)
  if (!local) return { events, followUp: null }
  if (local.version > sentVersion) {
    const kept: CalendarEvent = { ...created, ...payloadOf(local), conversationId: local.conversationId, id: created.id, updatedAt: local.updatedAt, version: local.version }
    if (!kept.conversationId) delete kept.conversationId
    return { events: others.map((e) => (e.id === localId ? kept : e)), followUp: payloadOf(local) }
  }
  return { events: others.map((e) => (e.id === localId ? created : e)), followUp: null }
}

export const isLocalId = (id: string): boolean => !isServiceId(id)
