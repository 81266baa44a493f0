import { describe, expect, it, vi } from 'vitest'
import { PENDING_MAX_AGE_MS, type PendingEntry, ResendQueue, type ResendQueueDeps } from './resendQueue'

const HOUR = 60 * 60 * 1000

/** A cache that holds the queue list and the cached copies, shared across queue instances. */
function fakeCache() {
  return { queue: null as unknown, copies: new Set<string>() }
}

function makeQueue(cache = fakeCache(), over: Partial<ResendQueueDeps> & { user?: { id: string | null } } = {}) {
  const user = over.user ?? { id: 'u1' }
  const clock = { now: 1_000_000_000_000 }
  const sent: string[] = []
  const deps: ResendQueueDeps = {
    loadCached: async () => (cache.queue === null ? null : structuredClone(cache.queue)),
    saveCached: async (list) => {
      cache.queue = structuredClone(list)
    },
    removeCachedMessage: async (_c, tempId) => {
      cache.copies.delete(tempId)
    },
    resend: async (entry) => {
      sent.push(entry.tempId)
    },
    isPermanentFailure: (e) => (e as { permanent?: boolean }).permanent === true,
    currentUserId: () => user.id,
    now: () => clock.now,
    ...over,
  }
  return { queue: new ResendQueue(deps), cache, sent, clock, user }
}

const entry = (tempId: string, conversationId = 'c1') => ({
  conversationId,
  content: `text ${tempId}`,
  messageType: 'text',
  tempId,
})

const cachedIds = (cache: { queue: unknown }) => ((cache.queue as PendingEntry[] | null) ?? []).map((e) => e.tempId)

describe('ResendQueue', () => {
  it('stamps entries with the account and time and mirrors them in the cache', async () => {
    const { queue, cache, clock } = makeQueue()
    const e = await queue.enqueue(entry('t1'))
    expect(e).toMatchObject({ tempId: 't1', userId: 'u1', addedAt: clock.now })
    expect(cache.queue).toEqual([e])
    await queue.remove('t1')
    expect(cache.queue).toEqual([])
  })

  it('queues nothing while signed out', async () => {
    const { queue, cache } = makeQueue(undefined, { user: { id: null } })
    expect(await queue.enqueue(entry('t1'))).toBeNull()
    expect(cache.queue).toBeNull()
  })

  it('sends queued entries in order once and removes them and their cached copies', async () => {
    const { queue, cache, sent } = makeQueue()
    for (const id of ['t1', 't2', 't3']) {
      await queue.enqueue(entry(id))
      cache.copies.add(id)
    }
    await queue.flush()
    expect(sent).toEqual(['t1', 't2', 't3'])
    expect(cachedIds(cache)).toEqual([])
    expect(cache.copies.size).toBe(0)
    await queue.flush()
    expect(sent).toHaveLength(3)
  })

  it('runs one flush at a time', async () => {
    let release!: () => void
    const gate = new Promise<void>((r) => (release = r))
    const resend = vi.fn(async () => gate)
    const { queue } = makeQueue(undefined, { resend })
    await queue.enqueue(entry('t1'))
    const first = queue.flush()
    const second = queue.flush()
    expect(second).toBe(first)
    expect(queue.isFlushing).toBe(true)
    release()
    await first
    expect(resend).toHaveBeenCalledTimes(1)
    expect(queue.isFlushing).toBe(false)
  })

  it('keeps a transient failure for the next flush and drops a permanent one with its copy', async () => {
    const failures: Record<string, unknown> = { t1: new Error('503'), t2: Object.assign(new Error('您已被禁言'), { permanent: true }) }
    const resend = vi.fn(async (e: PendingEntry) => {
      if (failures[e.tempId]) throw failures[e.tempId]
    })
    const { queue, cache } = makeQueue(undefined, { resend })
    for (const id of ['t1', 't2', 't3']) {
      await queue.enqueue(entry(id))
      cache.copies.add(id)
    }
    await queue.flush()
    expect(cachedIds(cache)).toEqual(['t1'])
    expect([...cache.copies]).toEqual(['t1'])
    expect(queue.entriesFor('u1').map((e) => e.tempId)).toEqual(['t1'])

    delete failures.t1
    await queue.flush()
    expect(resend.mock.calls.map(([e]) => e.tempId)).toEqual(['t1', 't2', 't3', 't1'])
    expect(cachedIds(cache)).toEqual([])
  })

  it('drops entries queued a day ago or earlier without sending them', async () => {
    const { queue, cache, sent, clock } = makeQueue()
    await queue.enqueue(entry('old'))
    clock.now += 1 * HOUR
    await queue.enqueue(entry('young'))
    clock.now += PENDING_MAX_AGE_MS - 1 * HOUR // "old" is now exactly 24 h old
    await queue.flush()
    expect(sent).toEqual(['young'])
    expect(cachedIds(cache)).toEqual([])
  })

  it('after a restart sends what the previous run queued, once', async () => {
    const cache = fakeCache()
    const before = makeQueue(cache)
    await before.queue.enqueue(entry('t1'))
    await before.queue.enqueue(entry('t2'))

    const after = makeQueue(cache) // a new run: nothing in memory
    after.clock.now = before.clock.now + HOUR
    await Promise.all([after.queue.flush(), after.queue.flush()])
    expect(after.sent).toEqual(['t1', 't2'])
    expect(cachedIds(cache)).toEqual([])
  })

  it('sends only the signed-in account’s entries and keeps the others for their owner', async () => {
    const cache = fakeCache()
    const run = makeQueue(cache)
    await run.queue.enqueue(entry('a1'))
    run.user.id = 'u2'
    await run.queue.enqueue(entry('b1'))

    await run.queue.flush()
    expect(run.sent).toEqual(['b1'])
    expect(cachedIds(cache)).toEqual(['a1'])

    // The first account comes back in a later run and its message goes out under its own name.
    const later = makeQueue(cache, { user: { id: 'u1' } })
    await later.queue.flush()
    expect(later.sent).toEqual(['a1'])
  })

  it('stops flushing when the account changes mid-flush', async () => {
    const cache = fakeCache()
    const user = { id: 'u1' as string | null }
    const sent: string[] = []
    const { queue } = makeQueue(cache, {
      user,
      resend: async (e) => {
        sent.push(e.tempId)
        user.id = 'u2'
      },
    })
    await queue.enqueue(entry('t1'))
    await queue.enqueue(entry('t2'))
    await queue.flush()
    expect(sent).toEqual(['t1'])
    expect(cachedIds(cache)).toEqual(['t2'])
  })

  it('ignores unreadable cache contents and cache failures', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const cache = fakeCache()
    cache.queue = [{ junk: true }, 'x', { ...entry('ok'), addedAt: 1_000_000_000_000, userId: 'u1' }]
    const { queue, sent } = makeQueue(cache)
    await queue.flush()
    expect(sent).toEqual(['ok'])

    const broken = makeQueue(fakeCache(), {
      loadCached: async () => {
        throw new Error('db closed')
      },
      saveCached: async () => {
        throw new Error('db closed')
      },
    })
    await broken.queue.enqueue(entry('t1'))
    await broken.queue.flush()
    expect(broken.sent).toEqual(['t1'])
  })

  it('does not lose an entry queued while another is being removed', async () => {
    const { queue, cache } = makeQueue()
    await queue.enqueue(entry('t1'))
    await Promise.all([queue.remove('t1'), queue.enqueue(entry('t2')), queue.enqueue(entry('t3'))])
    expect(cachedIds(cache)).toEqual(['t2', 't3'])
  })
})
