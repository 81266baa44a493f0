import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  BASE_DELAY,
  HEARTBEAT_INTERVAL,
  MAX_DELAY,
  PONG_TIMEOUT,
  SLICE_MS,
  WebSocketClient,
  type WebSocketClientDeps,
} from './webSocketClient'
import type { SocketTransport, TransportEvents } from './transports'

class FakeSocket implements SocketTransport {
  sent: Record<string, unknown>[] = []
  open = true
  closed = false
  failSends = false
  constructor(
    readonly kind: 'browser' | 'shell',
    readonly events: TransportEvents,
  ) {}
  isOpen() {
    return this.open && !this.closed
  }
  async send(text: string) {
    if (this.failSends) throw new Error('broken pipe')
    this.sent.push(JSON.parse(text))
  }
  async close() {
    this.closed = true
    this.open = false
  }
  frame(f: unknown) {
    this.events.onData(JSON.stringify(f))
  }
  types() {
    return this.sent.map((f) => f.type)
  }
}

function setup(opts: { kind?: 'browser' | 'shell'; online?: boolean; random?: number } = {}) {
  const kind = opts.kind ?? 'browser'
  const sockets: FakeSocket[] = []
  const onlineListeners: (() => void)[] = []
  const visibility: (() => void)[] = []
  const state = { online: opts.online ?? true, visible: true, blacklist: new Set<string>() }
  let ticketGate: Promise<void> | null = null
  const deps: WebSocketClientDeps = {
    requestTicket: vi.fn(async () => {
      if (ticketGate) await ticketGate
      return 'tk'
    }),
    buildUrl: (t) => `ws://svc/ws?ticket=${t}`,
    transport: () => async (_url, events) => {
      const s = new FakeSocket(kind, events)
      sockets.push(s)
      return s
    },
    isOnline: () => state.online,
    addWindowListener: (_t, fn) => onlineListeners.push(fn),
    removeWindowListener: (_t, fn) => onlineListeners.splice(onlineListeners.indexOf(fn), 1),
    addVisibilityListener: (fn) => visibility.push(fn),
    removeVisibilityListener: (fn) => visibility.splice(visibility.indexOf(fn), 1),
    isDocumentVisible: () => state.visible,
    now: () => Date.now(),
    random: () => opts.random ?? 0.5,
    toastWarning: vi.fn(),
    toastError: vi.fn(),
    isBlacklisted: (id) => state.blacklist.has(id),
    securityLog: vi.fn(),
    forcedSignOut: vi.fn(async () => {}),
    checkAuth: vi.fn(async () => {}),
  }
  const client = new WebSocketClient(deps)
  const events: [string, unknown][] = []
  const record = (name: string) => client.on(name, (p) => events.push([name, p]))
  for (const n of ['connection_status', 'server_connected', 'pending_flush', 'new_message', 'message_deleted'])
    record(n)
  const last = () => sockets[sockets.length - 1]
  /** Opens the current socket (browser) and delivers the service's greeting. */
  const openReady = async () => {
    await vi.advanceTimersByTimeAsync(0)
    if (kind === 'browser') last().events.onOpen()
    last().frame({ type: 'connected', userId: 'u1' })
  }
  return {
    client,
    deps,
    sockets,
    last,
    events,
    state,
    onlineListeners,
    visibility,
    openReady,
    gate(p: Promise<void> | null) {
      ticketGate = p
    },
  }
}

beforeEach(() => {
  vi.useFakeTimers()
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'info').mockImplementation(() => {})
})
afterEach(() => {
  vi.useRealTimers()
})

describe('connection life', () => {
  it('goes idle → connecting → open → ready, and the heartbeat waits for the greeting', async () => {
    const t = setup()
    expect(t.client.state).toBe('idle')
    void t.client.connect()
    expect(t.client.state).toBe('connecting')
    await vi.advanceTimersByTimeAsync(0)
    t.last().events.onOpen()
    expect(t.client.state).toBe('open')
    await vi.advanceTimersByTimeAsync(HEARTBEAT_INTERVAL * 3)
    expect(t.last().types()).toEqual([]) // no greeting, no heartbeat
    t.last().frame({ type: 'connected' })
    expect(t.client.state).toBe('ready')
    await vi.advanceTimersByTimeAsync(HEARTBEAT_INTERVAL)
    expect(t.last().types()).toEqual(['ping'])
    expect(t.events.filter(([n]) => n === 'pending_flush')).toHaveLength(0)
  })

  it('the shell transport runs the open steps when the plug-in answers, and frames it sent early are kept', async () => {
    const t = setup({ kind: 'shell' })
    const origTransport = t.deps.transport
    t.deps.transport = () => async (url, events) => {
      const s = await origTransport()(url, events)
      // The plug-in delivers the greeting before its connect call has answered.
      events.onData(JSON.stringify({ type: 'connected' }))
      return s
    }
    await t.client.connect()
    expect(t.client.state).toBe('ready')
    expect(t.events.map(([n]) => n)).toEqual(['connection_status', 'server_connected'])
  })

  it('a ping left without a pong for 5 s declares the connection dead', async () => {
    const t = setup()
    void t.client.connect()
    await t.openReady()
    const first = t.last()
    await vi.advanceTimersByTimeAsync(HEARTBEAT_INTERVAL)
    expect(first.types()).toEqual(['ping'])
    first.frame({ type: 'pong' })
    await vi.advanceTimersByTimeAsync(HEARTBEAT_INTERVAL)
    expect(first.types()).toEqual(['ping', 'ping'])
    await vi.advanceTimersByTimeAsync(PONG_TIMEOUT)
    expect(first.closed).toBe(true)
    expect(t.client.state).toBe('reconnectScheduled')
    expect(t.client.isConnected).toBe(false)
  })

  it('frames still arriving while a pong is awaited keep the connection; silence then ends it', async () => {
    const t = setup()
    void t.client.connect()
    await t.openReady()
    const socket = t.last()
    await vi.advanceTimersByTimeAsync(HEARTBEAT_INTERVAL)
    expect(socket.types()).toEqual(['ping'])
    // A backlog the page is still working through: the pong is queued behind it.
    for (let i = 0; i < 6; i++) {
      await vi.advanceTimersByTimeAsync(PONG_TIMEOUT - 1_000)
      socket.frame({ type: 'message', data: { id: `m${i}`, conversationId: 'c1', senderId: 'u2', content: 'x' } })
    }
    expect(socket.closed).toBe(false)
    expect(t.client.state).toBe('ready')
    // Nothing more comes: the next ping goes unanswered.
    await vi.advanceTimersByTimeAsync(HEARTBEAT_INTERVAL + PONG_TIMEOUT)
    expect(socket.closed).toBe(true)
  })

  it('counts pongs and their time, not the greeting or the open that also refresh the liveness time', async () => {
    vi.setSystemTime(1_000_000)
    const t = setup()
    void t.client.connect()
    await t.openReady()
    expect([t.client.pongCount, t.client.lastPongAt]).toEqual([0, 0])
    await vi.advanceTimersByTimeAsync(HEARTBEAT_INTERVAL)
    t.last().frame({ type: 'pong' })
    const first = Date.now()
    await vi.advanceTimersByTimeAsync(HEARTBEAT_INTERVAL)
    t.last().frame({ type: 'pong' })
    expect(t.client.pongCount).toBe(2)
    expect(t.client.lastPongAt).toBe(first + HEARTBEAT_INTERVAL)
    // Read-only from outside.
    expect(() => ((t.client as unknown as { pongCount: number }).pongCount = 9)).toThrow()
  })

  it('a dead connection reconnects and the reopened socket raises pending_flush once', async () => {
    const t = setup({ random: 1 })
    void t.client.connect()
    await t.openReady()
    await vi.advanceTimersByTimeAsync(HEARTBEAT_INTERVAL + PONG_TIMEOUT)
    expect(t.sockets).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(BASE_DELAY)
    expect(t.sockets).toHaveLength(2)
    await t.openReady()
    expect(t.events.filter(([n]) => n === 'pending_flush')).toHaveLength(1)
    expect(t.client.reconnectAttempts).toBe(0)
  })

  it('the page returning after 25 s sends a probe ping at once; no pong in 5 s reconnects', async () => {
    const t = setup()
    void t.client.connect()
    await t.openReady()
    // Moves the clock without running timers, as in a hidden page whose timers were throttled.
    vi.setSystemTime(Date.now() + 25_000)
    t.visibility.forEach((fn) => fn())
    expect(t.last().types()).toEqual(['ping'])
    await vi.advanceTimersByTimeAsync(PONG_TIMEOUT)
    expect(t.sockets[0].closed).toBe(true)
  })
})

describe('a failing ticket request', () => {
  it('tells the user once per outage in its own words, however often it is retried, and again after a later outage', async () => {
    const t = setup({ random: 1 })
    const fail = vi.fn(async (): Promise<string> => {
      throw Object.assign(new Error('<b>internal: db locked</b>'), { status: 503 })
    })
    t.deps.requestTicket = fail
    await t.client.connect()
    await vi.advanceTimersByTimeAsync(BASE_DELAY * (1 + 2 + 4 + 8))
    expect(fail.mock.calls.length).toBeGreaterThanOrEqual(4)
    expect(t.deps.toastWarning).toHaveBeenCalledTimes(1)
    expect(t.deps.toastWarning).toHaveBeenCalledWith('连接异常，正在重连...')
    expect(t.deps.toastError).not.toHaveBeenCalled()

    // The service comes back; a later outage is told once again.
    t.deps.requestTicket = vi.fn(async () => 'tk')
    await vi.advanceTimersByTimeAsync(MAX_DELAY)
    await t.openReady()
    expect(t.client.state).toBe('ready')
    t.deps.requestTicket = vi.fn(async () => '')
    t.last().events.onClose(1006)
    await vi.advanceTimersByTimeAsync(BASE_DELAY * (1 + 2 + 4))
    expect(t.deps.toastWarning).toHaveBeenCalledTimes(2)
  })

  it('leaves an expired sign-in to its own road', async () => {
    const t = setup()
    t.deps.requestTicket = vi.fn(async (): Promise<string> => {
      throw Object.assign(new Error('登录已过期，请重新登录'), { status: 401 })
    })
    await t.client.connect()
    expect(t.deps.toastWarning).not.toHaveBeenCalled()
  })
})

describe('back-off', () => {
  it.each([
    [1, BASE_DELAY],
    [2, 2 * BASE_DELAY],
    [5, 16 * BASE_DELAY],
    [6, MAX_DELAY],
    [12, MAX_DELAY],
  ])('attempt %i waits at most %i ms and has no limit', async (attempt, ceiling) => {
    const t = setup({ random: 1 })
    t.deps.requestTicket = vi.fn(async () => {
      throw new Error('service down')
    })
    await t.client.connect()
    for (let n = 1; n < attempt; n++) {
      await vi.advanceTimersByTimeAsync(Math.min(MAX_DELAY, BASE_DELAY * 2 ** (n - 1)))
    }
    expect(t.client.reconnectAttempts).toBe(attempt)
    const calls = (t.deps.requestTicket as ReturnType<typeof vi.fn>).mock.calls.length
    await vi.advanceTimersByTimeAsync(ceiling - 1)
    expect((t.deps.requestTicket as ReturnType<typeof vi.fn>).mock.calls.length).toBe(calls)
    await vi.advanceTimersByTimeAsync(1)
    expect((t.deps.requestTicket as ReturnType<typeof vi.fn>).mock.calls.length).toBe(calls + 1)
  })

  it('offline: one waiting status, no timers; online restarts the count at 1 and the open flushes', async () => {
    const t = setup({ online: false, random: 0 })
    void t.client.connect()
    await t.openReady()
    t.last().events.onClose(1006)
    const waiting = t.events.filter(([n, p]) => n === 'connection_status' && (p as { waitingForNetwork?: boolean }).waitingForNetwork)
    expect(waiting).toHaveLength(1)
    expect(t.client.state).toBe('waitingForNetwork')
    expect(vi.getTimerCount()).toBe(0)
    t.state.online = true
    t.onlineListeners[0]()
    expect(t.client.reconnectAttempts).toBe(1)
    await vi.advanceTimersByTimeAsync(0)
    await t.openReady()
    expect(t.events.filter(([n]) => n === 'pending_flush')).toHaveLength(1)
  })

  it.each([
    ['browser', 1008, 'stopped', 1],
    ['browser', 1006, 'reconnectScheduled', 2],
    ['shell', 1008, 'reconnectScheduled', 2],
  ] as const)('%s transport closed with %i → %s', async (kind, code, state, socketsAfter) => {
    const t = setup({ kind, random: 0 })
    void t.client.connect()
    await t.openReady()
    t.last().events.onClose(code)
    expect(t.client.state).toBe(state)
    await vi.advanceTimersByTimeAsync(MAX_DELAY)
    expect(t.sockets).toHaveLength(socketsAfter)
    if (state === 'stopped') {
      await t.client.connect()
      expect(t.sockets).toHaveLength(2)
    }
  })
})

describe('one socket at a time', () => {
  it('connect while one is in flight does nothing', async () => {
    const t = setup()
    let release!: () => void
    t.gate(new Promise((r) => (release = r)))
    void t.client.connect()
    void t.client.connect()
    release()
    await vi.advanceTimersByTimeAsync(0)
    expect(t.sockets).toHaveLength(1)
    expect(t.deps.requestTicket).toHaveBeenCalledTimes(1)
  })

  it('disconnect during the ticket request leaves no socket behind', async () => {
    const t = setup()
    let release!: () => void
    t.gate(new Promise((r) => (release = r)))
    void t.client.connect()
    await t.client.disconnect()
    release()
    await vi.advanceTimersByTimeAsync(MAX_DELAY)
    expect(t.sockets).toHaveLength(0)
    expect(t.client.state).toBe('stopped')
  })

  it('events of a replaced socket are ignored', async () => {
    const t = setup({ random: 0 })
    void t.client.connect()
    await t.openReady()
    const old = t.last()
    old.events.onClose(1006)
    await vi.advanceTimersByTimeAsync(0)
    await t.openReady()
    const before = t.events.length
    old.frame({ type: 'new_message', id: 'x' })
    old.events.onClose(1006)
    expect(t.events.length).toBe(before)
    expect(t.client.state).toBe('ready')
  })
})

describe('dispatch', () => {
  it.each([
    [{ type: 'message', id: 'm1', senderId: 'u2' }, 'new_message', 'frame'],
    [{ type: 'new_message', data: { id: 'm1', type: 'message_deleted' } }, 'message_deleted', 'payload'],
    [{ type: 'message_deleted', data: { id: 'm1' } }, 'message_deleted', 'payload'],
    [{ type: 'message_updated', data: { id: 'm1' } }, 'message_updated', 'payload'],
    [{ type: 'message_status', messageId: 'm1', status: 'read' }, 'message_status_update', 'frame'],
    [{ type: 'typing_stop', userId: 'u2' }, 'user_typing', 'frame'],
    [{ type: 'user.typing', data: { userId: 'u2' } }, 'user.typing', 'payload'],
    [{ type: 'conversation_read_sync', data: { conversationId: 'c1' } }, 'conversation_read_sync', 'payload'],
    [{ type: 'calendar.event.updated', data: { id: 'e1' } }, 'calendar.event.updated', 'payload'],
    [{ type: 'frontend_updated', version: '2' }, 'frontend_updated', 'payload'],
  ])('%j → %s', (frame, event, form) => {
    const t = setup()
    const got: unknown[] = []
    t.client.on(event, (p) => got.push(p))
    t.client.dispatch(frame)
    const payload = (frame as { data?: unknown }).data ?? frame
    expect(got).toEqual([form === 'frame' ? frame : payload])
  })

  it('adds the status and action words the handlers read', () => {
    const t = setup()
    const got: unknown[] = []
    t.client.on('user_status_change', (p) => got.push(p))
    t.client.on('group_member_change', (p) => got.push(p))
    t.client.on('notification', (p) => got.push(p))
    t.client.on('message_read', (p) => got.push(['message_read', p]))
    t.client.on('message.read', (p) => got.push(['message.read', p]))
    t.client.dispatch({ type: 'user_offline', userId: 'u2' })
    t.client.dispatch({ type: 'group_member_left', groupId: 'g' })
    t.client.dispatch({ type: 'enterprise_invitation', data: { id: 'i1' } })
    t.client.dispatch({ type: 'message.read', conversationId: 'c' })
    expect(got).toEqual([
      { type: 'user_offline', userId: 'u2', status: 'offline' },
      { type: 'group_member_left', groupId: 'g', action: 'left' },
      { type: 'enterprise.invitation', data: { id: 'i1' } },
      ['message_read', { type: 'message.read', conversationId: 'c' }],
      ['message.read', { type: 'message.read', conversationId: 'c' }],
    ])
  })

  it('drops a blacklisted sender with one security event, and delivers when the check fails', () => {
    const t = setup()
    t.state.blacklist.add('bad')
    t.client.dispatch({ type: 'message', data: { id: 'm1', sender: { id: 'bad' }, conversationId: 'c1' } })
    expect(t.events.filter(([n]) => n === 'new_message')).toHaveLength(0)
    expect(t.deps.securityLog).toHaveBeenCalledWith('blocked:message:incoming', {
      targetUserId: 'bad',
      conversationId: 'c1',
      messageId: 'm1',
    })
    t.deps.isBlacklisted = () => {
      throw new Error('store not ready')
    }
    t.client.dispatch({ type: 'message', data: { id: 'm2', senderId: 'bad' } })
    expect(t.events.filter(([n]) => n === 'new_message')).toHaveLength(1)
  })

  it('rejects a blacklisted caller with a conversation and raises nothing', async () => {
    const t = setup()
    void t.client.connect()
    await t.openReady()
    t.state.blacklist.add('bad')
    const offers: unknown[] = []
    t.client.on('webrtc:offer', (p) => offers.push(p))
    t.client.dispatch({ type: 'webrtc:offer', data: { senderId: 'bad', conversationId: 'c9' } })
    expect(offers).toEqual([])
    expect(t.last().sent.at(-1)).toMatchObject({
      type: 'webrtc:call-reject',
      data: { conversationId: 'c9', targetUserId: 'bad' },
    })
  })

  it('a throwing handler does not stop the next one', () => {
    const t = setup()
    const seen: string[] = []
    t.client.on('badge_updated', () => {
      throw new Error('boom')
    })
    t.client.on('badge_updated', () => seen.push('second'))
    t.client.dispatch({ type: 'badge_updated', data: {} })
    expect(seen).toEqual(['second'])
  })

  it('ignores frames that are not JSON objects and keeps the connection', async () => {
    const t = setup()
    void t.client.connect()
    await t.openReady()
    t.last().events.onData('not json')
    t.last().events.onData(42)
    t.last().events.onData(new TextEncoder().encode(JSON.stringify({ type: 'message', id: 'b' })).buffer)
    await vi.advanceTimersByTimeAsync(0)
    expect(t.client.state).toBe('ready')
    expect(t.events.filter(([n]) => n === 'new_message')).toHaveLength(1)
  })
})

describe('inbound slices', () => {
  /** A client whose slices run when the test says, with a clock each handled frame moves by `cost` ms. */
  function sliced(cost: number) {
    const t = setup()
    const slices: (() => void)[] = []
    let clock = 0
    t.deps.slice = (work) => slices.push(work)
    t.deps.now = () => clock
    t.client.on('new_message', () => {
      clock += cost
    })
    const runNext = () => (slices.shift() as () => void)()
    return { t, slices, runNext }
  }
  const message = (i: number) => ({ type: 'message', data: { id: `m${i}`, content: String(i) } })
  const handled = (t: ReturnType<typeof setup>) => t.events.filter(([n]) => n === 'new_message').map(([, f]) => (f as { data: { id: string } }).data.id)

  it('queues frames until a slice runs, asks for one slice at a time and keeps the order across slices', async () => {
    const { t, slices, runNext } = sliced(SLICE_MS / 4)
    void t.client.connect()
    await vi.advanceTimersByTimeAsync(0)
    t.last().events.onOpen()
    for (let i = 0; i < 10; i++) t.last().frame(message(i))
    expect(handled(t)).toEqual([])
    expect(slices).toHaveLength(1)
    runNext()
    // The budget ends the slice after four frames; the rest wait for the next one.
    expect(handled(t)).toEqual(['m0', 'm1', 'm2', 'm3'])
    expect(slices).toHaveLength(1)
    t.last().frame(message(10))
    expect(slices).toHaveLength(1)
    runNext()
    runNext()
    expect(slices).toHaveLength(0)
    expect(handled(t)).toEqual(Array.from({ length: 11 }, (_, i) => `m${i}`))
    // A frame after the queue ran dry asks for a new slice.
    t.last().frame(message(11))
    expect(slices).toHaveLength(1)
    runNext()
    expect(handled(t).at(-1)).toBe('m11')
  })

  it('gives any frame other than a pushed message a slice of its own, after the messages before it', async () => {
    const { t, slices, runNext } = sliced(0)
    void t.client.connect()
    await vi.advanceTimersByTimeAsync(0)
    t.last().events.onOpen()
    const order: string[] = []
    t.client.on('new_message', (f) => order.push((f as { data: { id: string } }).data.id))
    t.client.on('conversation_read_sync', () => order.push('read'))
    for (let i = 0; i < 3; i++) t.last().frame(message(i))
    t.last().frame({ type: 'conversation_read_sync', data: { conversationId: 'c' } })
    t.last().frame({ type: 'message', data: { type: 'message_deleted', messageId: 'm0' } })
    for (let i = 3; i < 5; i++) t.last().frame(message(i))
    const slicesSeen: string[][] = []
    while (slices.length) {
      const before = order.length
      runNext()
      slicesSeen.push(order.slice(before))
    }
    expect(slicesSeen).toEqual([['m0', 'm1', 'm2'], ['read'], [], ['m3', 'm4']])
    expect(t.events.filter(([n]) => n === 'message_deleted')).toHaveLength(1)
  })

  it('handles what a closed socket left in the queue, in order, before the close is reported', async () => {
    const { t, slices, runNext } = sliced(0)
    t.deps.random = () => 0
    void t.client.connect()
    await vi.advanceTimersByTimeAsync(0)
    const socket = t.last()
    socket.events.onOpen()
    const order: string[] = []
    t.client.on('new_message', (f) => {
      const id = (f as { data: { id: string } }).data.id
      order.push(id)
      // What the message road does: acknowledge on the socket that delivered it.
      t.client.sendMessage('message.delivered', { data: { messageId: id } })
    })
    t.client.on('message_status_update', () => order.push('status'))
    t.client.on('webrtc:call-end', () => order.push('call end'))
    t.client.on('connection_status', (s) => {
      if ((s as { connected: boolean }).connected === false && !order.includes('closed')) order.push('closed')
    })
    socket.frame(message(1))
    socket.frame({ type: 'message_status', data: { messageId: 'x', status: 'read' } })
    socket.frame(message(2))
    socket.frame({ type: 'webrtc:call-end', data: { conversationId: 'c' } })
    socket.open = false
    socket.events.onClose(1006)
    expect(t.client.state).toBe('open')
    while (slices.length) runNext()
    expect(order).toEqual(['m1', 'status', 'm2', 'call end', 'closed'])
    // Acknowledgements for the closed socket go nowhere, quietly; the reconnection starts once.
    expect(socket.sent).toEqual([])
    expect(t.deps.toastWarning).not.toHaveBeenCalled()
    expect(t.client.state).toBe('reconnectScheduled')
    await vi.advanceTimersByTimeAsync(0)
    expect(t.sockets).toHaveLength(2)
  })

  it('reports a close at once when nothing of its socket is queued, and a stop drops a waiting close', async () => {
    const { t, slices, runNext } = sliced(0)
    void t.client.connect()
    await vi.advanceTimersByTimeAsync(0)
    t.last().events.onOpen()
    t.last().events.onClose(1006)
    expect(t.client.state).toBe('reconnectScheduled')
    await vi.advanceTimersByTimeAsync(BASE_DELAY)
    const second = t.last()
    second.events.onOpen()
    second.frame(message(3))
    second.events.onClose(1006)
    await t.client.disconnect()
    while (slices.length) runNext()
    expect(handled(t)).toEqual([])
    expect(t.client.state).toBe('stopped')
  })

  it('drops what a socket left in the queue once it is replaced', async () => {
    const { t, runNext } = sliced(0)
    void t.client.connect()
    await vi.advanceTimersByTimeAsync(0)
    const first = t.last()
    first.events.onOpen()
    first.frame(message(1))
    await t.client.disconnect()
    void t.client.connect()
    await vi.advanceTimersByTimeAsync(0)
    t.last().events.onOpen()
    t.last().frame(message(2))
    runNext()
    expect(handled(t)).toEqual(['m2'])
  })
})

describe('sending and forced sign-out', () => {
  it('drops frames while down: a warning for messages, none for call frames, and a reconnection starts', async () => {
    const t = setup({ random: 0 })
    t.client.sendMessage('webrtc:offer', { data: {} })
    expect(t.deps.toastWarning).not.toHaveBeenCalled()
    t.client.sendMessage('message.typing', { data: { conversationId: 'c' } })
    expect(t.deps.toastWarning).toHaveBeenCalledWith('连接已断开，正在重连...')
    expect(t.client.state).toBe('reconnectScheduled')
  })

  it('sends the fields at the top level with a timestamp; a failed send is a dead connection', async () => {
    const t = setup()
    void t.client.connect()
    await t.openReady()
    t.client.sendMessage('message.delivered', { data: { messageId: 'm' } })
    expect(t.last().sent[0]).toMatchObject({ type: 'message.delivered', data: { messageId: 'm' } })
    expect(typeof t.last().sent[0].timestamp).toBe('number')
    t.last().failSends = true
    t.client.sendMessage('message.typing', { data: {} })
    await vi.advanceTimersByTimeAsync(0)
    expect(t.deps.toastWarning).toHaveBeenCalledWith('连接异常，正在重连...')
    expect(t.client.isConnected).toBe(false)
  })

  it.each([
    [{ type: 'user.disabled' }, '您的账户已被管理员禁用，请联系管理员'],
    [{ type: 'user.disabled', data: { message: '已禁用' } }, '已禁用'],
    [{ type: 'device.logged_out' }, '该设备已在其他位置被下线'],
  ])('%j stops the socket first, then signs out a second later', async (frame, text) => {
    const t = setup()
    void t.client.connect()
    await t.openReady()
    t.client.dispatch(frame)
    expect(t.deps.toastError).toHaveBeenCalledWith(text)
    await vi.advanceTimersByTimeAsync(0)
    expect(t.client.state).toBe('stopped')
    expect(t.deps.forcedSignOut).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1_000)
    expect(t.deps.forcedSignOut).toHaveBeenCalledTimes(1)
  })
})
