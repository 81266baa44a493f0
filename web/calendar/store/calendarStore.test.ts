import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { registerCurrentUser } from '@/core/currentUser'

const api = vi.hoisted(() => ({
  getEvents: vi.fn(),
  getEvent: vi.fn(),
  createEvent: vi.fn(),
  updateEvent: vi.fn(),
  deleteEvent: vi.fn(),
}))
vi.mock('../api', () => ({ calendarAPI: api }))
const frames = vi.hoisted(() => new Map<string, (p: unknown) => void>())
vi.mock('@/realtime', () => ({ wsClient: { on: (t: string, h: (p: unknown) => void) => frames.set(t, h) } }))
const { useCalendarStore, CALENDAR_STORAGE_KEY } = await import('./calendarStore')

const SID = 'aaaaaaaaaaaaaaaaaaaaaaaa'
const SID2 = 'bbbbbbbbbbbbbbbbbbbbbbbb'
let user = 'u1'
const draft = (title = 'Standup') => ({ title, startAt: '2027-01-15T01:00:00.000Z', endAt: '2027-01-15T02:00:00.000Z' })
const service = (id: string, extra: Record<string, unknown> = {}) => ({ id, ...draft(), updatedAt: '2020-01-01T00:00:00.000Z', ...extra })
const ok = (data: unknown) => ({ success: true, data, message: '' })
const refused = (status = 500) => ({ success: false, message: 'no', status })

/** A reply the test lets out when it wants. */
function held<T>() {
  let release!: (v: T) => void
  const promise = new Promise<T>((r) => (release = r))
  return { promise, release }
}

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  vi.clearAllMocks()
  frames.clear()
  user = 'u1'
  registerCurrentUser(() => ({ id: user }))
})

function store() {
  const s = useCalendarStore()
  s.ensureOwner()
  s.bindRealtime()
  return s
}

describe('local edits queue operations', () => {
  it.each([
    ['local id', false],
    ['service id', true],
  ])('update and delete of a %s', (_name, serviceId) => {
    const s = store()
    let id = s.addLocalEvent(draft()).id
    expect(id).toMatch(/^local-\d+-\d+$/)
    if (serviceId) {
      // Taken by its frame, the event now carries the service id.
      frames.get('calendar.event.created')!({ event: service(SID) })
      id = SID
      expect(s.pendingOps).toEqual([])
    }
    const edited = s.updateLocalEvent(id, { title: 'Renamed' })
    expect(edited?.version).toBe(2)
    if (serviceId) {
      expect(s.pendingOps.map((o) => [o.kind, o.eventId, o.payload?.title])).toEqual([['update', SID, 'Renamed']])
    } else {
      // The queued create is rewritten, reminder fields kept.
      expect(s.pendingOps).toHaveLength(1)
      expect(s.pendingOps[0]).toMatchObject({ kind: 'create', payload: { title: 'Renamed', reminderEnabled: true, reminderOffsetMinutes: 15 } })
    }
    expect(s.removeLocalEvent(id)).toBe(true)
    expect(s.events).toEqual([])
    expect(s.pendingOps.map((o) => o.kind)).toEqual(serviceId ? ['delete', 'update'] : [])
    expect(s.updateLocalEvent('nope', {})).toBeNull()
    expect(s.removeLocalEvent('nope')).toBe(false)
  })

  it('gives distinct ids to edits made in the same millisecond', () => {
    vi.spyOn(Date, 'now').mockReturnValue(1_800_000_000_000)
    const s = store()
    const a = s.addLocalEvent(draft('a'))
    const b = s.addLocalEvent(draft('b'))
    vi.restoreAllMocks()
    expect(a.id).not.toBe(b.id)
    expect(new Set(s.pendingOps.map((o) => o.id)).size).toBe(2)
  })
})

describe('flushPendingOps', () => {
  it('sends oldest first, keeps what failed, and stops at a throw', async () => {
    const s = store()
    s.addLocalEvent(draft('first'))
    s.addLocalEvent(draft('second'))
    s.addLocalEvent(draft('third'))
    const sent: string[] = []
    api.createEvent.mockImplementation(async (p: { title: string }) => {
      sent.push(p.title)
      if (p.title === 'first') return refused()
      if (p.title === 'third') throw new Error('offline')
      return ok(service(SID, { title: p.title }))
    })
    await s.flushPendingOps()
    expect(sent).toEqual(['first', 'second', 'third'])
    expect(s.pendingOps.map((o) => o.payload?.title)).toEqual(['third', 'first'])
    expect(s.events.map((e) => e.id.startsWith('local-') ? e.title : e.id)).toEqual(['third', SID, 'first'])
    expect(s.syncing).toBe(false)

    // A throw ends the walk: nothing after it is sent.
    sent.length = 0
    api.createEvent.mockRejectedValue(new Error('offline'))
    await s.flushPendingOps()
    expect(sent).toEqual([])
    expect(api.createEvent).toHaveBeenCalledTimes(4)
  })

  it('drops an update or delete of an event the service no longer has', async () => {
    const s = store()
    s.addLocalEvent(draft())
    frames.get('calendar.event.created')!({ event: service(SID) })
    frames.get('calendar.event.updated')!({ event: service(SID2) })
    s.updateLocalEvent(SID, { title: 'x' })
    s.removeLocalEvent(SID2)
    api.updateEvent.mockResolvedValue(refused(404))
    api.deleteEvent.mockResolvedValue(refused(404))
    await s.flushPendingOps()
    expect(s.pendingOps).toEqual([])
    expect(s.events).toEqual([])
  })

  it('runs one walk at a time and keeps edits made during it', async () => {
    const s = store()
    s.addLocalEvent(draft('a'))
    const reply = held<ReturnType<typeof ok>>()
    api.createEvent.mockReturnValueOnce(reply.promise)
    const walk = s.flushPendingOps()
    await s.flushPendingOps()
    expect(api.createEvent).toHaveBeenCalledTimes(1)
    s.addLocalEvent(draft('b'))
    reply.release(ok(service(SID, { title: 'a' })))
    await walk
    expect(s.pendingOps.map((o) => o.payload?.title)).toEqual(['b'])
  })
})

describe('a create on the wire', () => {
  async function inFlight() {
    const s = store()
    const local = s.addLocalEvent(draft())
    const reply = held<ReturnType<typeof ok>>()
    api.createEvent.mockReturnValueOnce(reply.promise)
    const walk = s.flushPendingOps()
    return { s, local, reply, walk }
  }

  it.each(['reply first', 'frame first'])('leaves one event and no stale operation: %s', async (order) => {
    const { s, reply, walk } = await inFlight()
    const frame = () => frames.get('calendar.event.created')!({ event: service(SID) })
    if (order === 'frame first') frame()
    reply.release(ok(service(SID)))
    await walk
    if (order === 'reply first') frame()
    expect(s.events.map((e) => e.id)).toEqual([SID])
    expect(s.pendingOps).toEqual([])
  })

  it('keeps an edit made meanwhile and sends it as an update', async () => {
    const { s, local, reply, walk } = await inFlight()
    s.updateLocalEvent(local.id, { title: 'Edited' })
    reply.release(ok(service(SID)))
    await walk
    expect(s.events).toHaveLength(1)
    expect(s.events[0]).toMatchObject({ id: SID, title: 'Edited' })
    expect(s.pendingOps.map((o) => [o.kind, o.eventId, o.payload?.title])).toEqual([['update', SID, 'Edited']])
    // The later frame of the create carries the older text: it does not undo the edit.
    frames.get('calendar.event.created')!({ event: service(SID) })
    expect(s.events[0].title).toBe('Edited')
  })

  it('matches the frame against what was sent even when the title changed meanwhile', async () => {
    const { s, local, reply, walk } = await inFlight()
    s.updateLocalEvent(local.id, { title: 'Edited' })
    frames.get('calendar.event.created')!({ event: service(SID) })
    reply.release(ok(service(SID)))
    await walk
    expect(s.events.map((e) => [e.id, e.title])).toEqual([[SID, 'Edited']])
    expect(s.pendingOps.map((o) => o.kind)).toEqual(['update'])
  })

  it('deletes on the service an event removed meanwhile', async () => {
    const { s, local, reply, walk } = await inFlight()
    s.removeLocalEvent(local.id)
    reply.release(ok(service(SID)))
    await walk
    expect(s.events).toEqual([])
    expect(s.pendingOps.map((o) => [o.kind, o.eventId])).toEqual([['delete', SID]])
  })
})

describe('frames and merging', () => {
  it.each([
    ['equal after trimming', '  Standup ', 1500, true],
    ['inner spacing differs', 'Stand  up', 0, false],
    ['2 s apart', 'Standup', 2000, false],
  ])('a created frame matches the queued create: %s', (_n, title, shiftMs, matches) => {
    const s = store()
    s.addLocalEvent(draft())
    const start = new Date(Date.parse(draft().startAt) + shiftMs).toISOString()
    frames.get('calendar.event.created')!({ event: service(SID, { title, startAt: start }) })
    expect(s.events).toHaveLength(matches ? 1 : 2)
    expect(s.pendingOps).toHaveLength(matches ? 0 : 1)
  })

  it('keeps a local copy newer than the service copy, comparing instants', () => {
    const s = store()
    frames.get('calendar.event.updated')!({ event: service(SID, { title: 'v1', updatedAt: '2027-01-15T10:00:00.000+08:00' }) })
    // 02:30Z is later than 10:00+08:00 (02:00Z) although it reads as smaller text.
    frames.get('calendar.event.updated')!({ event: service(SID, { title: 'v2', updatedAt: '2027-01-15T02:30:00.000Z' }) })
    expect(s.events[0].title).toBe('v2')
    frames.get('calendar.event.updated')!({ event: service(SID, { title: 'old', updatedAt: '2027-01-15T09:00:00.000+08:00' }) })
    expect(s.events[0].title).toBe('v2')
  })

  it('a deleted frame drops the event and its queued update and delete', () => {
    const s = store()
    frames.get('calendar.event.updated')!({ event: service(SID) })
    s.updateLocalEvent(SID, { title: 'x' })
    frames.get('calendar.event.deleted')!({ eventId: SID })
    expect(s.events).toEqual([])
    expect(s.pendingOps).toEqual([])
  })

  it('syncRange flushes, then pages until a short page', async () => {
    const s = store()
    const full = Array.from({ length: 500 }, (_, i) => service(i.toString(16).padStart(24, '0')))
    api.getEvents.mockResolvedValueOnce(ok({ events: full })).mockResolvedValueOnce(ok({ events: [service(SID)] }))
    await s.syncRange({ startISO: 'a', endISO: 'b' })
    expect(api.getEvents.mock.calls.map((c) => c[0].page)).toEqual([1, 2])
    expect(api.getEvents.mock.calls[0][0]).toMatchObject({ start: 'a', end: 'b', limit: 500 })
    expect(s.events).toHaveLength(501)
    expect(s.lastSyncRange).toEqual({ startISO: 'a', endISO: 'b' })
  })
})

describe('accounts', () => {
  it('keeps each account its own calendar and sends only under its owner', async () => {
    const s = store()
    s.addLocalEvent(draft('mine'))
    user = 'u2'
    s.leaveAccount()
    s.ensureOwner()
    expect(s.events).toEqual([])
    api.createEvent.mockResolvedValue(ok(service(SID)))
    await s.flushPendingOps()
    expect(api.createEvent).not.toHaveBeenCalled()
    s.addLocalEvent(draft('theirs'))

    // Persisted per user (shortly after the change), and read back after a restart.
    await new Promise((r) => setTimeout(r, 350))
    const kept = JSON.parse(localStorage.getItem(CALENDAR_STORAGE_KEY)!)
    expect(Object.keys(kept).sort()).toEqual(['u1', 'u2'])
    setActivePinia(createPinia())
    user = 'u1'
    const again = useCalendarStore()
    again.ensureOwner()
    expect(again.events.map((e) => e.title)).toEqual(['mine'])
    await again.flushPendingOps()
    expect(api.createEvent).toHaveBeenCalledTimes(1)
    expect(api.createEvent.mock.calls[0][0].title).toBe('mine')
  })

  it('applies a reply that lands after a switch to the account that sent it', async () => {
    const s = store()
    s.addLocalEvent(draft('mine'))
    s.addLocalEvent(draft('later'))
    const reply = held<ReturnType<typeof ok>>()
    api.createEvent.mockReturnValueOnce(reply.promise)
    const walk = s.flushPendingOps()
    user = 'u2'
    s.leaveAccount()
    reply.release(ok(service(SID, { title: 'mine' })))
    await walk
    await new Promise((r) => setTimeout(r, 350))
    // The second create waits for its own account.
    expect(api.createEvent).toHaveBeenCalledTimes(1)
    const kept = JSON.parse(localStorage.getItem(CALENDAR_STORAGE_KEY)!)
    expect(kept.u1.events.map((e: { id: string }) => e.id)).toContain(SID)
    expect(kept.u1.pendingOps.map((o: { payload: { title: string } }) => o.payload.title)).toEqual(['later'])
  })
})
