// The calendar store: events and pending operations kept per account (one entry per user id
// under `calendar_store`), so a switch shows the other account's calendar and an operation is only
// ever sent under its own account's sign-in. Edits change the list at once and queue an
// operation; `flushPendingOps` sends the queue oldest first; frames and range loads merge the
// service's copies. The rules live in ops.ts.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef, watch } from 'vue'
import { currentUser } from '@/core/currentUser'
import { wsClient } from '@/realtime'
import { calendarAPI } from '../api'
import {
  CALENDAR_LABELS,
  calendarZone,
  createPayloadOf,
  daysCovered,
  instantAt,
  isServiceId,
  localIsoNow,
  normalizeEvent,
  payloadOf,
  shiftKey,
  todayKey,
  type CalendarEvent,
  type CalendarLabel,
} from '../model'
import { adopt, dropEvent, matchesCreate, mergeEvent, newLocalId, newOpId, type PendingOp } from './ops'
import { announceLoaded } from '@/core/loadedParts'

export type ViewMode = 'month' | 'week' | 'day'
export const CALENDAR_STORAGE_KEY = 'calendar_store'
export const SYNC_PAGE_LIMIT = 500
const MAX_SYNC_PAGES = 100
const WRITE_DELAY_MS = 300

export interface AccountCalendar {
  viewMode: ViewMode
  cursorDateISO: string
  selectedDateISO: string
  labels: CalendarLabel[]
  activeLabelIds: string[]
  events: CalendarEvent[]
  pendingOps: PendingOp[]
}

const emptyAccount = (): AccountCalendar => ({
  viewMode: 'month',
  cursorDateISO: todayKey(),
  selectedDateISO: todayKey(),
  labels: CALENDAR_LABELS.map((l) => ({ ...l })),
  activeLabelIds: [],
  events: [],
  pendingOps: [],
})

function readStored(): Record<string, AccountCalendar> {
  try {
    const raw = JSON.parse(localStorage.getItem(CALENDAR_STORAGE_KEY) || '{}')
    return raw && typeof raw === 'object' && !Array.isArray(raw) ? raw : {}
  } catch {
    return {}
  }
}

// Long lists are serialised once per version: a change of the view writes the kept text again.
const serialised = new WeakMap<object, string>()
function jsonOf(list: unknown[]): string {
  let text = serialised.get(list)
  if (text === undefined) {
    text = JSON.stringify(list)
    serialised.set(list, text)
  }
  return text
}

function writeStored(all: Record<string, AccountCalendar>): void {
  try {
    const parts = Object.entries(all).map(([uid, a]) => {
      const { events, pendingOps, ...view } = a
      const head = JSON.stringify(view).slice(0, -1)
      return `${JSON.stringify(uid)}:${head}${head.length > 1 ? ',' : ''}"events":${jsonOf(events)},"pendingOps":${jsonOf(pendingOps)}}`
    })
    localStorage.setItem(CALENDAR_STORAGE_KEY, `{${parts.join(',')}}`)
  } catch (e) {
    console.warn('[calendar] could not keep the calendar:', e instanceof Error ? e.message : String(e))
  }
}

function revive(raw: Partial<AccountCalendar> | undefined, ownerId: string): AccountCalendar {
  const base = emptyAccount()
  if (!raw || typeof raw !== 'object') return base
  const mode = raw.viewMode === 'week' || raw.viewMode === 'day' ? raw.viewMode : 'month'
  const key = (v: unknown, fallback: string) => (typeof v === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(v) ? v : fallback)
  return {
    viewMode: mode,
    cursorDateISO: key(raw.cursorDateISO, base.cursorDateISO),
    selectedDateISO: key(raw.selectedDateISO, base.selectedDateISO),
    labels: base.labels,
    activeLabelIds: Array.isArray(raw.activeLabelIds) ? raw.activeLabelIds.filter((x) => typeof x === 'string') : [],
    events: Array.isArray(raw.events) ? raw.events.map((e) => ({ ...normalizeEvent(e), updatedAt: String((e as CalendarEvent).updatedAt ?? '') })) : [],
    pendingOps: Array.isArray(raw.pendingOps) ? raw.pendingOps.filter((o) => o && typeof o === 'object' && o.ownerId === ownerId) : [],
  }
}

const currentUserId = (): string => {
  const id = currentUser()?.id
  return id === undefined || id === null ? '' : String(id)
}

const byStart = (a: CalendarEvent, b: CalendarEvent) => Date.parse(a.startAt) - Date.parse(b.startAt)
const DAY_MS = 86_400_000

// An event's start and end as instants, read once per event object.
const spans = new WeakMap<CalendarEvent, [number, number]>()
function spanOf(e: CalendarEvent): [number, number] {
  let span = spans.get(e)
  if (!span) {
    const s = Date.parse(e.startAt)
    const end = Date.parse(e.endAt)
    span = [s, Number.isFinite(end) && end > s ? end : s]
    spans.set(e, span)
  }
  return span
}
/** Whether the event may cover time in [from, to); invalid starts never do. */
function touches(e: CalendarEvent, from: number, to: number): boolean {
  const [s, end] = spanOf(e)
  return Number.isFinite(s) && s < to && (end > from || s >= from)
}

function groupByDay(list: CalendarEvent[]): Record<string, CalendarEvent[]> {
  const zone = calendarZone()
  const out: Record<string, CalendarEvent[]> = {}
  for (const e of list) for (const k of daysCovered(e, zone)) (out[k] ??= []).push(e)
  for (const k of Object.keys(out)) out[k].sort(byStart)
  return out
}

export const useCalendarStore = defineStore('calendar', () => {
  // Collections are replaced, never changed in place: no deep proxies over thousands of events.
  const accounts = shallowRef<Record<string, AccountCalendar>>({})
  const ownerId = ref('')
  const syncing = ref(false)
  const lastSyncRange = ref<{ startISO: string; endISO: string } | null>(null)
  let loaded = false
  // What was just read needs no writing back.
  let loadedState: Record<string, AccountCalendar> | null = null
  let flushing = false
  let bound = false
  // Creates on the wire: local id → what was sent and the event's version then.
  const inFlight = new Map<string, { version: number; opId: string; payload: PendingOp['payload'] }>()

  function bucket(owner: string): AccountCalendar {
    if (!accounts.value[owner]) accounts.value = { ...accounts.value, [owner]: emptyAccount() }
    return accounts.value[owner]
  }
  function setBucket(owner: string, patch: Partial<AccountCalendar>): void {
    accounts.value = { ...accounts.value, [owner]: { ...bucket(owner), ...patch } }
  }

  /** Follows the signed-in account: loads its entry the first time it is seen. */
  function ensureOwner(): string {
    if (!loaded) {
      const stored = readStored()
      const all: Record<string, AccountCalendar> = {}
      for (const [uid, raw] of Object.entries(stored)) all[uid] = revive(raw, uid)
      accounts.value = all
      loadedState = all
      loaded = true
    }
    const uid = currentUserId()
    if (uid !== ownerId.value) ownerId.value = uid
    return uid
  }

  // Writing thousands of events takes a while: changes are written together, shortly after, and
  // at once when the page is hidden or left.
  let writeQueued = false
  function persist(): void {
    writeQueued = false
    const keep: Record<string, AccountCalendar> = {}
    for (const [uid, a] of Object.entries(accounts.value)) if (uid) keep[uid] = a
    writeStored(keep)
  }
  watch(accounts, (all) => {
    if (!loaded || writeQueued || all === loadedState) return
    writeQueued = true
    setTimeout(() => writeQueued && persist(), WRITE_DELAY_MS)
  })
  if (typeof window !== 'undefined') {
    window.addEventListener('pagehide', () => writeQueued && persist())
    document.addEventListener('visibilitychange', () => document.visibilityState === 'hidden' && writeQueued && persist())
  }

  const current = computed<AccountCalendar>(() => accounts.value[ownerId.value] ?? emptyAccount())
  const field = <K extends keyof AccountCalendar>(k: K) =>
    computed<AccountCalendar[K]>({
      get: () => current.value[k],
      set: (v) => setBucket(ensureOwner(), { [k]: v } as Partial<AccountCalendar>),
    })
  const viewMode = field('viewMode')
  const cursorDateISO = field('cursorDateISO')
  const selectedDateISO = field('selectedDateISO')
  const labels = field('labels')
  const activeLabelIds = field('activeLabelIds')
  const events = field('events')
  const pendingOps = field('pendingOps')

  const localMidnight = (key: string) => {
    const [y, m, d] = key.split('-').map(Number)
    return new Date(y, m - 1, d)
  }
  const cursorDate = computed(() => localMidnight(cursorDateISO.value))
  const selectedDate = computed(() => localMidnight(selectedDateISO.value))
  const visibleEvents = computed(() => {
    const filter = activeLabelIds.value
    if (!filter.length) return events.value
    return events.value.filter((e) => !e.labelId || filter.includes(e.labelId))
  })
  const eventsByDate = computed(() => groupByDay(visibleEvents.value))
  /** `eventsByDate` for the events touching [startISO, endISO) alone: what a view shows. */
  function eventsByDateIn(startISO: string, endISO: string): Record<string, CalendarEvent[]> {
    const from = Date.parse(startISO)
    const to = Date.parse(endISO)
    return groupByDay(visibleEvents.value.filter((e) => touches(e, from, to)))
  }
  const selectedDateEvents = computed(() => {
    const key = selectedDateISO.value
    const zone = calendarZone()
    const day = { from: instantAt(key, 0, zone), to: instantAt(shiftKey(key, 1), 0, zone) }
    return visibleEvents.value.filter((e) => touches(e, day.from - DAY_MS, day.to + DAY_MS) && daysCovered(e, zone).includes(key)).sort(byStart)
  })

  // ---- view state ---------------------------------------------------------------------------

  const keyOf = (d: Date | string): string => {
    if (typeof d === 'string') return /^\d{4}-\d{2}-\d{2}$/.test(d) ? d : todayKey(Date.parse(d))
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`
  }
  function setViewMode(mode: ViewMode): void {
    viewMode.value = mode
  }
  function setCursorDate(d: Date | string): void {
    cursorDateISO.value = keyOf(d)
  }
  function setSelectedDate(d: Date | string): void {
    selectedDateISO.value = keyOf(d)
  }
  function setActiveLabelIds(ids: string[]): void {
    activeLabelIds.value = [...new Set(ids.filter((x) => typeof x === 'string' && x))]
  }
  function toggleLabel(id: string): void {
    const now = activeLabelIds.value
    setActiveLabelIds(now.includes(id) ? now.filter((x) => x !== id) : [...now, id])
  }
  function clearLabelFilter(): void {
    activeLabelIds.value = []
  }

  // ---- local edits ---------------------------------------------------------------------------

  function addLocalEvent(input: Partial<CalendarEvent>): CalendarEvent {
    const owner = ensureOwner()
    const e: CalendarEvent = { ...normalizeEvent(input), id: newLocalId(), updatedAt: localIsoNow(), version: 1 }
    const op: PendingOp = { id: newOpId(), kind: 'create', ownerId: owner, localId: e.id, payload: createPayloadOf(e), createdAt: localIsoNow() }
    const b = bucket(owner)
    setBucket(owner, { events: [e, ...b.events], pendingOps: [op, ...b.pendingOps] })
    return e
  }

  function updateLocalEvent(id: string, changes: Partial<CalendarEvent>): CalendarEvent | null {
    const owner = ensureOwner()
    const b = bucket(owner)
    const kept = b.events.find((e) => e.id === id)
    if (!kept) return null
    const merged: CalendarEvent = { ...kept, ...changes, id, updatedAt: localIsoNow(), version: kept.version + 1 }
    const list = b.events.map((e) => (e.id === id ? merged : e))
    let ops = b.pendingOps
    if (isServiceId(id)) {
      ops = [{ id: newOpId(), kind: 'update', ownerId: owner, eventId: id, payload: payloadOf(merged), createdAt: localIsoNow() }, ...ops]
    } else {
      ops = ops.map((o) => (o.kind === 'create' && o.localId === id ? { ...o, payload: { ...o.payload, ...payloadOf(merged) } } : o))
    }
    setBucket(owner, { events: list, pendingOps: ops })
    return merged
  }

  function removeLocalEvent(id: string): boolean {
    const owner = ensureOwner()
    const b = bucket(owner)
    if (!b.events.some((e) => e.id === id)) return false
    const list = b.events.filter((e) => e.id !== id)
    const ops = isServiceId(id)
      ? [{ id: newOpId(), kind: 'delete' as const, ownerId: owner, eventId: id, createdAt: localIsoNow() }, ...b.pendingOps]
      : b.pendingOps.filter((o) => !(o.kind === 'create' && o.localId === id))
    setBucket(owner, { events: list, pendingOps: ops })
    return true
  }

  // ---- service copies -----------------------------------------------------------------------

  function mergeServiceEvent(owner: string, raw: unknown): void {
    const e = normalizeEvent(raw)
    if (!e.id) return
    const b = bucket(owner)
    // A deletion not sent yet keeps the event away.
    if (b.pendingOps.some((o) => o.kind === 'delete' && o.eventId === e.id)) return
    setBucket(owner, { events: mergeEvent(b.events, e) })
  }

  function removeServiceEvent(owner: string, id: string): void {
    const b = bucket(owner)
    const left = dropEvent(b.events, b.pendingOps, id)
    setBucket(owner, { events: left.events, pendingOps: left.ops })
  }

  function removeOp(owner: string, opId: string): void {
    setBucket(owner, { pendingOps: bucket(owner).pendingOps.filter((o) => o.id !== opId) })
  }

  /** A local event becomes the service's copy; edits made since the send follow as an update. */
  function adoptCreated(owner: string, localId: string, created: CalendarEvent, sentVersion: number): void {
    const b = bucket(owner)
    const { events: list, followUp } = adopt(b.events, localId, created, sentVersion)
    let ops = b.pendingOps
    if (followUp) ops = [{ id: newOpId(), kind: 'update', ownerId: owner, eventId: created.id, payload: followUp, createdAt: localIsoNow() }, ...ops]
    setBucket(owner, { events: list, pendingOps: ops })
  }

  async function sendCreate(owner: string, op: PendingOp): Promise<void> {
    const localId = op.localId ?? ''
    const local = bucket(owner).events.find((e) => e.id === localId)
    inFlight.set(localId, { version: local?.version ?? 0, opId: op.id, payload: op.payload })
    let r
    try {
      r = await calendarAPI.createEvent(op.payload!)
    } finally {
      inFlight.delete(localId)
    }
    if (!r.success || !r.data) return
    const created = normalizeEvent(r.data)
    const b = bucket(owner)
    if (!b.pendingOps.some((o) => o.id === op.id)) {
      // The frame took the event first, or the user deleted it while the create was out.
      const taken = b.events.some((e) => e.id === created.id)
      const deleteQueued = b.pendingOps.some((o) => o.kind === 'delete' && o.eventId === created.id)
      if (!taken && !deleteQueued && !b.events.some((e) => e.id === localId)) {
        setBucket(owner, { pendingOps: [{ id: newOpId(), kind: 'delete', ownerId: owner, eventId: created.id, createdAt: localIsoNow() }, ...b.pendingOps] })
      }
      return
    }
    removeOp(owner, op.id)
    adoptCreated(owner, localId, created, local?.version ?? 0)
  }

  async function flushPendingOps(): Promise<void> {
    const owner = ensureOwner()
    if (flushing || !owner || !bucket(owner).pendingOps.length) return
    flushing = true
    syncing.value = true
    try {
      const walk = [...bucket(owner).pendingOps].reverse().filter((o) => o.ownerId === owner)
      for (const queued of walk) {
        // Another account signed in: its token must not carry this account's edits.
        if (currentUserId() !== owner) break
        const op = bucket(owner).pendingOps.find((o) => o.id === queued.id)
        if (!op) continue
        if (op.kind === 'create') {
          await sendCreate(owner, op)
        } else if (op.kind === 'update') {
          const r = await calendarAPI.updateEvent(op.eventId!, op.payload!)
          if (r.success && r.data) {
            removeOp(owner, op.id)
            mergeServiceEvent(owner, r.data)
          } else if (r.status === 404) {
            // Gone on the service: retrying would fail for ever.
            removeServiceEvent(owner, op.eventId!)
          }
        } else {
          const r = await calendarAPI.deleteEvent(op.eventId!)
          if (r.success || r.status === 404) removeOp(owner, op.id)
        }
      }
    } catch (e) {
      console.warn('[calendar] flush stopped:', e instanceof Error ? e.message : String(e))
    } finally {
      flushing = false
      syncing.value = false
    }
  }

  async function syncRange(range: { startISO: string; endISO: string }): Promise<void> {
    const owner = ensureOwner()
    lastSyncRange.value = { ...range }
    await flushPendingOps()
    if (!owner) return
    for (let page = 1; page <= MAX_SYNC_PAGES; page++) {
      const r = await calendarAPI.getEvents({ start: range.startISO, end: range.endISO, page, limit: SYNC_PAGE_LIMIT })
      if (!r.success || currentUserId() !== owner) return
      const list = Array.isArray(r.data?.events) ? r.data!.events! : []
      for (const raw of list) mergeServiceEvent(owner, raw)
      if (list.length < SYNC_PAGE_LIMIT) return
    }
  }

  // ---- frames ---------------------------------------------------------------------------------

  function onCreated(payload: unknown): void {
    const owner = ensureOwner()
    if (!owner) return
    const e = normalizeEvent((payload as { event?: unknown })?.event)
    if (!e.id) return
    const b = bucket(owner)
    // Every queued or in-flight create, newest first; an in-flight one matches what it sent.
    const op = b.pendingOps.find((o) => {
      if (o.kind !== 'create') return false
      const sent = inFlight.get(o.localId ?? '')
      return matchesCreate(sent?.payload ?? o.payload, e)
    })
    if (!op) {
      mergeServiceEvent(owner, e)
      return
    }
    const local = b.events.find((x) => x.id === op.localId)
    const sentVersion = inFlight.get(op.localId ?? '')?.version ?? local?.version ?? 0
    removeOp(owner, op.id)
    adoptCreated(owner, op.localId ?? '', e, sentVersion)
  }

  function bindRealtime(): void {
    if (bound) return
    bound = true
    wsClient.on('calendar.event.created', onCreated)
    wsClient.on('calendar.event.updated', (p: unknown) => {
      const owner = ensureOwner()
      if (owner) mergeServiceEvent(owner, (p as { event?: unknown })?.event)
    })
    wsClient.on('calendar.event.deleted', (p: unknown) => {
      const owner = ensureOwner()
      const id = (p as { eventId?: unknown })?.eventId
      if (owner && typeof id === 'string' && id) removeServiceEvent(owner, id)
    })
  }

  /** Another account is coming: nothing of this one stays on screen. */
  function leaveAccount(): void {
    ownerId.value = ''
    lastSyncRange.value = null
  }

  /** An account removed from this device takes its calendar with it. */
  function forgetAccount(userId: string): void {
    if (!userId || !accounts.value[userId]) return
    const { [userId]: _gone, ...rest } = accounts.value
    accounts.value = rest
  }

  /** Test seam. */
  function $resetForTests(): void {
    accounts.value = {}
    ownerId.value = ''
    loaded = false
    flushing = false
    inFlight.clear()
  }

  return {
    viewMode,
    cursorDateISO,
    selectedDateISO,
    labels,
    activeLabelIds,
    events,
    pendingOps,
    syncing,
    lastSyncRange,
    ownerId,
    cursorDate,
    selectedDate,
    visibleEvents,
    eventsByDate,
    eventsByDateIn,
    selectedDateEvents,
    ensureOwner,
    setViewMode,
    setCursorDate,
    setSelectedDate,
    setActiveLabelIds,
    toggleLabel,
    clearLabelFilter,
    addLocalEvent,
    updateLocalEvent,
    removeLocalEvent,
    flushPendingOps,
    syncRange,
    bindRealtime,
    leaveAccount,
    forgetAccount,
    $resetForTests,
  }
})

announceLoaded('calendarStore', useCalendarStore)
