// Random interleavings of what one conversation goes through (sends whose replies are lost or
// refused, pushes, reloads, older pages, retries and resends, with the service's replies arriving
// in any order) against the real store and a small service that stores by client message id as
// the real one does. After every step the list holds each message once (one id, one client
// message id) in the service's order; once things settle and the page is reloaded, the list is
// the service's messages without a hole. Seeded, so a failing seed replays.
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mapHistoryMessage, type Message } from '@/models/message'
import { useMessageStore } from './messageStore'
import { clientIdOf, orderMessages, sequenceOf } from './store/messageList'
import { provideMessageStoreServices } from './store/services'
import { type FakeWorld, conv, fakeWorld, ok } from './store/testServices'

type Rec = Record<string, unknown>

const RUNS = Number(process.env.STORE_PROPERTY_RUNS ?? 2000)
const STEPS = 40
const C = 'c1'

function prng(seed: number): () => number {
  let a = seed >>> 0
  return () => {
    a = (a + 0x6d2b79f5) >>> 0
    let t = a
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}

type Outcome = 'ok' | 'lost' | 'refused' | 'down'

/** The service's side: messages by sequence, a send stored once per client message id. */
class Service {
  messages: Rec[] = []
  private n = 0
  constructor(private readonly clock: { now: number }) {}

  store(senderId: string, content: string, clientMsgId?: string): Rec {
    if (clientMsgId) {
      const held = this.messages.find((m) => (m.metadata as Rec).clientMsgId === clientMsgId)
      if (held) return held
    }
    this.n++
    const m: Rec = {
      id: `srv-${this.n}`,
      conversationId: C,
      senderId,
      content,
      messageType: 'text',
      timestamp: this.clock.now,
      status: 'sent',
      metadata: { sequence: this.n, ...(clientMsgId ? { clientMsgId } : {}) },
    }
    this.messages.push(m)
    return m
  }

  page(page: number, limit: number): Rec[] {
    const newestFirst = [...this.messages].reverse()
    return newestFirst.slice((page - 1) * limit, page * limit).map((m) => structuredClone(m))
  }

  cursor(c: Rec): Rec[] {
    const limit = Number(c.limit ?? 50)
    const seq = (m: Rec) => (m.metadata as Rec).sequence as number
    let list = this.messages
    if (typeof c.beforeSequence === 'number') list = list.filter((m) => seq(m) < (c.beforeSequence as number)).slice(-limit)
    else if (typeof c.afterSequence === 'number') list = list.filter((m) => seq(m) > (c.afterSequence as number)).slice(0, limit)
    else if (typeof c.afterTimestamp === 'number') list = list.filter((m) => (m.timestamp as number) > (c.afterTimestamp as number)).slice(0, limit)
    else list = list.slice(-limit)
    return list.map((m) => structuredClone(m))
  }
}

interface Sim {
  world: FakeWorld
  store: ReturnType<typeof useMessageStore>
  service: Service
  /** Replies and pushes on their way, delivered in any order. */
  inFlight: Array<() => void>
  outcome: () => Outcome
}

function wire(world: FakeWorld, service: Service, sim: { inFlight: Array<() => void>; outcome: () => Outcome }): void {
  // Every reply is computed when the request reaches the service and arrives later.
  const later = <T>(reply: () => T): Promise<T> => {
    const value = reply()
    return new Promise<T>((resolve) => sim.inFlight.push(() => resolve(value)))
  }
  world.api.sendTextMessage.mockImplementation((_c: string, content: unknown, _t: string, _r: unknown, _g: unknown, _type: string, _i: unknown, _m: unknown, clientMsgId: string) => {
    const outcome = sim.outcome()
    return later(() => {
      if (outcome === 'refused') return { success: false, statusCode: 400, message: 'refused' }
      if (outcome === 'down') return { success: false, statusCode: 503, message: 'down' }
      const stored = structuredClone(service.store('me', String(content), clientMsgId))
      return outcome === 'ok' ? ok(stored) : { success: false, statusCode: 502, message: 'lost' }
    })
  })
  world.api.getMessageHistory.mockImplementation((_c: string, page: number, limit: number) => later(() => ok({ messages: service.page(page, limit) })))
  world.api.getMessageHistoryCursor.mockImplementation((_c: string, cursor: Rec) => later(() => ok({ messages: service.cursor(cursor) })))
}

function push(sim: Sim, item: Rec): void {
  const message = { ...mapHistoryMessage(structuredClone(item)), conversationId: C } as Message
  sim.inFlight.push(() => sim.store.incoming.receiveIncoming(C, message))
}

const settle = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve()
}

async function drain(sim: Sim, pick: () => number): Promise<void> {
  for (let guard = 0; guard < 10_000; guard++) {
    await settle()
    if (!sim.inFlight.length) {
      // Timers due (the cache's batched writes, the grace of confirmed ids) may start more work.
      vi.runOnlyPendingTimers()
      await settle()
      if (!sim.inFlight.length) return
      continue
    }
    const [deliver] = sim.inFlight.splice(Math.floor(pick() * sim.inFlight.length), 1)
    deliver()
  }
  throw new Error('the service never went quiet')
}

function problems(list: Message[]): string[] {
  const out: string[] = []
  const ids = new Set<string>()
  const clients = new Set<string>()
  for (const m of list) {
    if (ids.has(m.id)) out.push(`id ${m.id} held twice`)
    ids.add(m.id)
    const client = clientIdOf(m)
    if (client && clients.has(client)) out.push(`client id ${client} held twice`)
    if (client) clients.add(client)
  }
  const ordered = orderMessages(list)
  if (ordered.some((m, i) => m !== list[i])) out.push(`out of order: ${list.map((m) => sequenceOf(m) ?? m.id).join(',')}`)
  return out
}

async function run(seed: number): Promise<string[]> {
  const random = prng(seed)
  const pick = (n: number) => Math.floor(random() * n)
  setActivePinia(createPinia())
  const world = fakeWorld()
  provideMessageStoreServices(world.services)
  world.api.getConversations.mockResolvedValueOnce(ok({ conversations: [conv(C, { targetId: 'peer' })] }))
  const store = useMessageStore()
  await store.fetchConversations()
  const service = new Service(world.clock)
  let final = false
  const sim: Sim = {
    world,
    store,
    service,
    inFlight: [],
    outcome: () => (final ? 'ok' : (['ok', 'ok', 'lost', 'refused', 'down'] as const)[pick(5)]),
  }
  wire(world, service, sim)
  // A history to page back through.
  for (let i = 0; i < 60 + pick(60); i++) {
    service.store(i % 3 ? 'peer' : 'me', `old ${i}`, i % 3 ? undefined : `temp-old-${i}`)
    world.clock.now += 1000
  }
  let nextPage = 2
  const seen: string[] = []
  const note = (what: string) => seen.push(what)

  for (let step = 0; step < STEPS; step++) {
    world.clock.now += random() < 0.1 ? 90_000 : pick(4000)
    const r = random()
    if (r < 0.35 && sim.inFlight.length) {
      const [deliver] = sim.inFlight.splice(pick(sim.inFlight.length), 1)
      deliver()
      note('deliver')
    } else if (r < 0.5) {
      void store.sendMessage({ conversationId: C, content: `mine ${step}` }).catch(() => {})
      note('send')
    } else if (r < 0.6) {
      push(sim, service.store('peer', `theirs ${step}`))
      note('push')
    } else if (r < 0.67) {
      // The service's copy of one of the user's sends, arriving as a push (another device, a late echo).
      const own = service.messages.filter((m) => m.senderId === 'me')
      if (own.length) push(sim, own[pick(own.length)])
      note('echo')
    } else if (r < 0.77) {
      nextPage = 2
      void store.fetchMessages(C, 1, 50)
      note('reload')
    } else if (r < 0.85) {
      void store.fetchMessages(C, nextPage++, 50)
      note('older')
    } else if (r < 0.94) {
      const failed = store.getMessagesByConversationId(C).filter((m) => m.status === 'failed')
      if (failed.length) void store.retryMessage(failed[pick(failed.length)]).catch(() => {})
      note('retry')
    } else {
      void store.flushPendingQueue()
      note('flush')
    }
    await settle()
    const found = problems(store.getMessagesByConversationId(C))
    if (found.length) return [`seed ${seed} after ${seen.join(' ')}`, ...found]
  }

  // Everything settles: the service answers, queued sends go out, the page is reloaded.
  final = true
  await drain(sim, random)
  void store.flushPendingQueue()
  await drain(sim, random)
  void store.fetchMessages(C, 1, 50)
  await drain(sim, random)
  const list = store.getMessagesByConversationId(C)
  const found = problems(list)
  // From the oldest message held to the newest, every one the service holds is held: no hole.
  const held = new Set(list.map((m) => m.id))
  const sequences = list.map(sequenceOf).filter((s): s is number => s !== null)
  const oldest = Math.min(...sequences)
  const missing = service.messages.filter((m) => ((m.metadata as Rec).sequence as number) >= oldest && !held.has(String(m.id)))
  if (missing.length) found.push(`missing after the reload: ${missing.map((m) => m.id).join(',')}`)
  // A local copy never stands beside the service's copy of the same send.
  const storedClients = new Set(service.messages.map((m) => (m.metadata as Rec).clientMsgId).filter(Boolean))
  for (const m of list) if (m.id.startsWith('temp-') && storedClients.has(clientIdOf(m))) found.push(`local copy ${m.id} of a stored send`)
  return found.length ? [`seed ${seed} after ${seen.join(' ')} (settled)`, ...found] : []
}

describe('message list under random interleavings', () => {
  beforeEach(() => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] })
  })
  afterEach(() => vi.useRealTimers())

  it(`holds every message once and in the service's order over ${RUNS} seeded runs`, async () => {
    const failures: string[][] = []
    for (let seed = 1; seed <= RUNS && failures.length < 3; seed++) {
      const found = await run(seed)
      if (found.length) failures.push(found)
    }
    expect(failures).toEqual([])
  }, 300_000)
})
