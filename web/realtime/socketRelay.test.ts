import { describe, expect, it, vi } from 'vitest'
import { RELAY_BATCH, relaySocket, type RelayScope } from './socketRelay'
import type { WorkerCommand, WorkerReport } from './workerProtocol'

class FakeSocket {
  readyState = 0
  sent: string[] = []
  closed = false
  onopen: (() => void) | null = null
  onmessage: ((e: { data: unknown }) => void) | null = null
  onerror: (() => void) | null = null
  onclose: ((e: { code: number }) => void) | null = null
  constructor(readonly url: string) {}
  send(text: string) {
    this.sent.push(text)
  }
  close() {
    this.closed = true
  }
}

function relay(open?: (url: string) => WebSocket) {
  const reports: WorkerReport[] = []
  const later: Array<() => void> = []
  const sockets: FakeSocket[] = []
  const scope: RelayScope = { onmessage: null, postMessage: (r) => void reports.push(r), close: vi.fn() }
  relaySocket(scope, {
    open: open ?? ((url) => {
      const s = new FakeSocket(url)
      sockets.push(s)
      return s as unknown as WebSocket
    }),
    later: (fn) => void later.push(fn),
  })
  const command = (c: WorkerCommand) => scope.onmessage!({ data: c } as MessageEvent<WorkerCommand>)
  const runLater = () => later.splice(0).forEach((fn) => fn())
  return { reports, sockets, scope, command, runLater }
}

describe('socket relay', () => {
  it('gathers the frames that arrive together into one report, at most a batch each, and hands them over before the close', () => {
    const r = relay()
    r.command({ kind: 'open', url: 'ws://svc/ws' })
    const s = r.sockets[0]
    expect(s.url).toBe('ws://svc/ws')
    s.readyState = 1
    s.onopen!()
    for (let i = 0; i < RELAY_BATCH + 3; i++) s.onmessage!({ data: `f${i}` })
    r.runLater()
    s.onmessage!({ data: 'tail' })
    s.onclose!({ code: 1006 })
    r.runLater()
    const frames = r.reports.filter((x) => x.kind === 'frames').map((x) => (x as { frames: unknown[] }).frames)
    expect(frames.map((f) => f.length)).toEqual([RELAY_BATCH, 3, 1])
    expect(frames.flat()).toEqual([...Array.from({ length: RELAY_BATCH + 3 }, (_, i) => `f${i}`), 'tail'])
    expect(r.reports[0]).toEqual({ kind: 'open' })
    expect(r.reports.at(-1)).toEqual({ kind: 'close', code: 1006 })
  })

  it('sends only on an open socket, and a close ends the socket and the worker without a close report', () => {
    const r = relay()
    r.command({ kind: 'open', url: 'ws://svc/ws' })
    const s = r.sockets[0]
    r.command({ kind: 'send', texts: ['too early'] })
    s.readyState = 1
    r.command({ kind: 'send', texts: ['a', 'b'] })
    expect(s.sent).toEqual(['a', 'b'])
    r.command({ kind: 'close' })
    expect(s.closed).toBe(true)
    expect(s.onclose).toBeNull()
    expect(r.scope.close).toHaveBeenCalled()
    expect(r.reports).toEqual([])
  })

  it('reports an address the socket refuses as an error and a close, so the page reconnects', () => {
    const r = relay(() => {
      throw new SyntaxError('bad address')
    })
    r.command({ kind: 'open', url: 'nonsense' })
    expect(r.reports).toEqual([{ kind: 'error' }, { kind: 'close', code: 1006 }])
  })
})
