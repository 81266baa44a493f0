import { describe, expect, it, vi } from 'vitest'
import { shellTransport, workerTransport, type SocketTransport, type TransportEvents } from './transports'
import type { WorkerCommand, WorkerReport } from './workerProtocol'
import type { ShellBridge } from '@/platform/host'

/** A bridge that behaves like the shell's: events arrive as {event, id, payload}; listen answers an unlisten function. */
function fakeShell() {
  const listeners = new Map<number, { event: string; handler: (e: unknown) => void }>()
  let nextId = 1
  const invoke = vi.fn(async (cmd: string, _args?: Record<string, unknown>) => {
    if (cmd === 'plugin:websocket|connect') return { id: 7 }
    return null
  })
  const bridge: ShellBridge = {
    invoke: invoke as ShellBridge['invoke'],
    listen: (event: string, handler: (e: unknown) => void) => {
      const id = nextId++
      listeners.set(id, { event, handler })
      return Promise.resolve(() => {
        listeners.delete(id)
        return Promise.resolve()
      })
    },
  }
  const emit = (payload: unknown) => {
    for (const [id, l] of listeners) l.handler({ event: l.event, id, payload })
  }
  return { bridge, invoke, emit, listeners }
}

describe('shell transport', () => {
  it('listens before connecting, unwraps event payloads and stops listening after the close', async () => {
    const shell = fakeShell()
    const got: unknown[] = []
    const closes: number[] = []
    const t = await shellTransport(shell.bridge)('ws://svc/ws?ticket=x', {
      onOpen: () => {},
      onData: (d) => got.push(d),
      onClose: (c) => closes.push(c),
      onError: () => {},
    })
    const connectArgs = shell.invoke.mock.calls.find(([c]) => c === 'plugin:websocket|connect')![1] as { event: string }
    expect([...shell.listeners.values()].map((l) => l.event)).toEqual([connectArgs.event])

    shell.emit({ type: 'Text', data: '{"type":"connected"}' })
    shell.emit({ type: 'Binary', data: [123, 125] })
    shell.emit({ type: 'Close', data: { code: 4001, reason: '' } })
    shell.emit({ type: 'Text', data: 'after close' })
    expect(got).toEqual(['{"type":"connected"}', [123, 125]])
    expect(closes).toEqual([4001])
    await Promise.resolve()
    expect(shell.listeners.size).toBe(0)
    expect(t.isOpen()).toBe(false)
  })

  it('sends text frames and closes with 1000 by the plug-in', async () => {
    const shell = fakeShell()
    const t = await shellTransport(shell.bridge)('ws://svc/ws', { onOpen() {}, onData() {}, onClose() {}, onError() {} })
    await t.send('{"type":"ping"}')
    await t.close()
    const sends = shell.invoke.mock.calls.filter(([c]) => c === 'plugin:websocket|send').map(([, a]) => a)
    expect(sends).toEqual([
      { id: 7, message: { type: 'Text', data: '{"type":"ping"}' } },
      { id: 7, message: { type: 'Close', data: { code: 1000, reason: 'Disconnected by client' } } },
    ])
  })
  it('hands frames to the quiet call when the shell has one, and refuses them once closed', async () => {
    const shell = fakeShell()
    const quiet = vi.fn()
    const t = await shellTransport({ ...shell.bridge, invokeQuiet: quiet })('ws://svc/ws', { onOpen() {}, onData() {}, onClose() {}, onError() {} })
    await t.send('{"type":"message.delivered"}')
    expect(quiet).toHaveBeenCalledWith('plugin:websocket|send', { id: 7, message: { type: 'Text', data: '{"type":"message.delivered"}' } })
    expect(shell.invoke.mock.calls.some(([c]) => c === 'plugin:websocket|send')).toBe(false)
    shell.emit({ type: 'Close', data: { code: 1006, reason: '' } })
    await expect(t.send('late')).rejects.toThrow('socket not open')
    expect(quiet).toHaveBeenCalledTimes(1)
  })
})

/** A worker as the page sees it: what the page posts, and reports pushed to the page. */
function fakeWorker() {
  const posted: WorkerCommand[] = []
  const worker = {
    onmessage: null as ((e: MessageEvent<WorkerReport>) => void) | null,
    onerror: null as ((e: ErrorEvent) => void) | null,
    postMessage: (c: WorkerCommand) => void posted.push(c),
    terminate: vi.fn(),
  }
  const report = (r: WorkerReport) => worker.onmessage?.({ data: r } as MessageEvent<WorkerReport>)
  return { worker, posted, report, asWorker: worker as unknown as Worker }
}

function recorder() {
  const seen: string[] = []
  const events: TransportEvents = {
    onOpen: () => seen.push('open'),
    onData: (d) => seen.push(`data:${String(d)}`),
    onClose: (c) => seen.push(`close:${c}`),
    onError: () => seen.push('error'),
  }
  return { seen, events }
}

describe('worker transport', () => {
  it('opens the socket in the worker and hands each batch of frames over in order, then the close', async () => {
    const w = fakeWorker()
    const { seen, events } = recorder()
    const t = await workerTransport(() => w.asWorker)('ws://svc/ws?ticket=x', events)
    expect(w.posted).toEqual([{ kind: 'open', url: 'ws://svc/ws?ticket=x' }])
    expect(t.isOpen()).toBe(false)
    w.report({ kind: 'open' })
    expect(t.isOpen()).toBe(true)
    w.report({ kind: 'frames', frames: ['a', 'b'] })
    w.report({ kind: 'frames', frames: ['c'] })
    w.report({ kind: 'close', code: 4001 })
    w.report({ kind: 'frames', frames: ['late'] })
    expect(seen).toEqual(['open', 'data:a', 'data:b', 'data:c', 'close:4001'])
    expect(t.isOpen()).toBe(false)
    expect(w.worker.terminate).toHaveBeenCalled()
    await expect(t.send('x')).rejects.toThrow('socket not open')
  })

  it('stops delivering a batch midway once a frame handler closes the transport', async () => {
    const w = fakeWorker()
    const seen: unknown[] = []
    let t: SocketTransport | null = null
    t = await workerTransport(() => w.asWorker)('ws://svc/ws', {
      onOpen() {},
      onData: (d) => {
        seen.push(d)
        if (d === 'stop') void t!.close()
      },
      onClose() {},
      onError() {},
    })
    w.report({ kind: 'open' })
    w.report({ kind: 'frames', frames: ['a', 'stop', 'b'] })
    expect(seen).toEqual(['a', 'stop'])
    expect(w.posted.at(-1)).toEqual({ kind: 'close' })
  })

  it('sends the frames of one turn in one message, refuses them before the open, and sends what waits before closing', async () => {
    const w = fakeWorker()
    const t = await workerTransport(() => w.asWorker)('ws://svc/ws', recorder().events)
    await expect(t.send('early')).rejects.toThrow('socket not open')
    w.report({ kind: 'open' })
    void t.send('1')
    void t.send('2')
    expect(w.posted).toHaveLength(1)
    await Promise.resolve()
    expect(w.posted[1]).toEqual({ kind: 'send', texts: ['1', '2'] })
    void t.send('3')
    await t.close()
    expect(w.posted.slice(2)).toEqual([{ kind: 'send', texts: ['3'] }, { kind: 'close' }])
    await Promise.resolve()
    expect(w.posted).toHaveLength(4)
  })

  it('falls back to the page socket for good once a worker cannot be made or never loads', async () => {
    const sockets: string[] = []
    vi.stubGlobal(
      'WebSocket',
      class {
        static OPEN = 1
        readyState = 0
        constructor(url: string) {
          sockets.push(url)
        }
        close() {}
      },
    )
    try {
      const w = fakeWorker()
      let spawns = 0
      const factory = workerTransport(() => {
        spawns++
        return w.asWorker
      })
      const { seen, events } = recorder()
      await factory('ws://svc/ws?ticket=1', events)
      w.worker.onerror?.({} as ErrorEvent)
      expect(seen).toEqual(['error', 'close:1006'])
      await factory('ws://svc/ws?ticket=2', recorder().events)
      expect(spawns).toBe(1)
      expect(sockets).toEqual(['ws://svc/ws?ticket=2'])

      const refused = workerTransport(() => {
        throw new Error('no workers here')
      })
      await refused('ws://svc/ws?ticket=3', recorder().events)
      await refused('ws://svc/ws?ticket=4', recorder().events)
      expect(sockets).toEqual(['ws://svc/ws?ticket=2', 'ws://svc/ws?ticket=3', 'ws://svc/ws?ticket=4'])
    } finally {
      vi.unstubAllGlobals()
    }
  })

  it('keeps using workers after one that had spoken fails', async () => {
    const first = fakeWorker()
    const second = fakeWorker()
    const made = [first, second]
    let spawns = 0
    const factory = workerTransport(() => made[spawns++].asWorker)
    const { seen, events } = recorder()
    await factory('ws://svc/ws', events)
    first.report({ kind: 'open' })
    first.worker.onerror?.({} as ErrorEvent)
    expect(seen).toEqual(['open', 'error', 'close:1006'])
    await factory('ws://svc/ws', recorder().events)
    expect(spawns).toBe(2)
    expect(second.posted).toEqual([{ kind: 'open', url: 'ws://svc/ws' }])
  })
})
