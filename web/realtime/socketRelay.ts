// The worker's side of the browser's realtime socket (see workerTransport). A backlog brings
// thousands of frames: held by the page, each is a task of the page's main thread and each
// acknowledgement a send of its own. Here the frames that arrive together reach the page in one
// message, and the sends of one turn of the page come over in one.
import type { WorkerCommand, WorkerReport } from './workerProtocol'

/** Frames handed over in one message at most: the page takes each message in one task. */
export const RELAY_BATCH = 100
const OPEN = 1

export interface RelayScope {
  onmessage: ((e: MessageEvent<WorkerCommand>) => void) | null
  postMessage(report: WorkerReport): void
  close(): void
}

export interface RelayDeps {
  open(url: string): WebSocket
  /** Runs `fn` after the events already queued (a timer in the worker). */
  later(fn: () => void): void
}

export function relaySocket(scope: RelayScope, deps: RelayDeps): void {
  let ws: WebSocket | null = null
  let inbound: unknown[] = []
  let flushArmed = false

  const flush = (): void => {
    flushArmed = false
    if (!inbound.length) return
    const frames = inbound
    inbound = []
    scope.postMessage({ kind: 'frames', frames })
  }

  scope.onmessage = (e) => {
    const c = e.data
    if (c.kind === 'open') {
      let socket: WebSocket
      try {
        socket = deps.open(c.url)
      } catch {
        // An address the socket refuses fails this connection, as it would on the page.
        scope.postMessage({ kind: 'error' })
        scope.postMessage({ kind: 'close', code: 1006 })
        return
      }
      ws = socket
      socket.onopen = () => scope.postMessage({ kind: 'open' })
      socket.onmessage = (m: MessageEvent) => {
        inbound.push(m.data)
        if (inbound.length >= RELAY_BATCH) return flush()
        if (flushArmed) return
        flushArmed = true
        deps.later(flush)
      }
      socket.onerror = () => scope.postMessage({ kind: 'error' })
      socket.onclose = (ev: CloseEvent) => {
        // The frames before the close are the page's before it hears of the close.
        flush()
        scope.postMessage({ kind: 'close', code: ev.code })
      }
    } else if (c.kind === 'send') {
      // A socket that is closing reports its close next; the service sends again what these
      // acknowledged.
      if (!ws || ws.readyState !== OPEN) return
      for (const text of c.texts) ws.send(text)
    } else if (c.kind === 'close') {
      const socket = ws
      ws = null
      if (socket) {
        socket.onopen = socket.onmessage = socket.onerror = socket.onclose = null
        try {
          socket.close()
        } catch {
          /* already closing */
        }
      }
      scope.close()
    }
  }
}
