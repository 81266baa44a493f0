// The ways the realtime socket travels: a browser's WebSocket held by a worker (or by the page
// itself where no worker runs), and the shell's WebSocket plug-in ("plugin:websocket|connect" /
// "|send", events carrying {type: "Text" | "Binary" | "Close", data}) inside the desktop shell.
import type { ShellBridge } from '@/platform/host'
import type { WorkerCommand, WorkerReport } from './workerProtocol'

export interface TransportEvents {
  onOpen(): void
  /** Raw inbound data: a string, a Blob, an ArrayBuffer or a list of bytes. */
  onData(data: unknown): void
  onClose(code: number): void
  onError(error: unknown): void
}

export interface SocketTransport {
  readonly kind: 'browser' | 'shell'
  isOpen(): boolean
  /** Rejects or throws when the frame could not be handed to the socket. */
  send(text: string): Promise<void>
  /** Closes and detaches every handler: nothing is delivered afterwards. */
  close(): Promise<void>
}

export type TransportFactory = (url: string, events: TransportEvents) => Promise<SocketTransport>

export function browserTransport(url: string, events: TransportEvents): Promise<SocketTransport> {
  const ws = new WebSocket(url)
  let detached = false
  ws.onopen = () => !detached && events.onOpen()
  ws.onmessage = (e: MessageEvent) => !detached && events.onData(e.data)
  ws.onclose = (e: CloseEvent) => !detached && events.onClose(e.code)
  ws.onerror = (e: Event) => !detached && events.onError(e)
  const detach = () => {
    detached = true
    ws.onopen = ws.onmessage = ws.onclose = ws.onerror = null
  }
  return Promise.resolve({
    kind: 'browser',
    isOpen: () => ws.readyState === WebSocket.OPEN,
    async send(text: string) {
      if (ws.readyState !== WebSocket.OPEN) throw new Error('socket not open')
      ws.send(text)
    },
    async close() {
      detach()
      try {
        ws.close()
      } catch {
        /* already closing */
      }
    },
  })
}

const spawnSocketWorker = (): Worker => new Worker(new URL('./socketWorker.ts', import.meta.url), { type: 'module' })

/**
 * The browser's socket held by a worker of its own (see socketRelay.ts), so a backlog's frames and
 * acknowledgements cost the page one task per batch rather than one per frame. Where no worker
 * runs (none in this host, or its script did not load) the page holds the socket itself, from
 * then on.
 */
export function workerTransport(spawn: () => Worker = spawnSocketWorker): TransportFactory {
  let unavailable = typeof Worker === 'undefined' && spawn === spawnSocketWorker
  return (url, events) => {
    if (unavailable) return browserTransport(url, events)
    let worker: Worker
    try {
      worker = spawn()
    } catch {
      unavailable = true
      return browserTransport(url, events)
    }
    let open = false
    let detached = false
    let heard = false
    let outbound: string[] = []
    const post = (c: WorkerCommand) => worker.postMessage(c)
    const detach = () => {
      detached = true
      open = false
      worker.onmessage = worker.onerror = null
    }
    worker.onmessage = (e: MessageEvent<WorkerReport>) => {
      heard = true
      const r = e.data
      if (r.kind === 'frames') {
        for (const data of r.frames) {
          // A handler may close the transport midway: nothing is delivered after that.
          if (detached) return
          events.onData(data)
        }
      } else if (r.kind === 'open') {
        open = true
        events.onOpen()
      } else if (r.kind === 'close') {
        detach()
        worker.terminate()
        events.onClose(r.code)
      } else if (r.kind === 'error') {
        events.onError(new Error('realtime socket error'))
      }
    }
    worker.onerror = (e: ErrorEvent) => {
      // A worker that never spoke did not load: the next connection goes without one.
      if (!heard) unavailable = true
      detach()
      worker.terminate()
      events.onError(e)
      events.onClose(1006)
    }
    post({ kind: 'open', url })
    return Promise.resolve({
      kind: 'browser',
      isOpen: () => open && !detached,
      async send(text: string) {
        if (!open || detached) throw new Error('socket not open')
        if (!outbound.length) {
          queueMicrotask(() => {
            const texts = outbound
            outbound = []
            if (!detached && texts.length) post({ kind: 'send', texts })
          })
        }
        outbound.push(text)
      },
      async close() {
        if (detached) return
        if (outbound.length) post({ kind: 'send', texts: outbound })
        outbound = []
        detach()
        // The worker closes the socket and ends itself.
        post({ kind: 'close' })
      },
    })
  }
}

let shellSocketSeq = 0

interface ShellSocketMessage {
  type?: string
  data?: unknown
}

/** The shell bridge delivers each event as {event, id, payload}. */
function eventPayload(e: unknown): unknown {
  return e && typeof e === 'object' && 'payload' in e ? (e as { payload: unknown }).payload : e
}

export function shellTransport(bridge: ShellBridge) {
  return async (url: string, events: TransportEvents): Promise<SocketTransport> => {
    if (!bridge.listen) throw new Error('shell events unavailable')
    const event = `realtime-socket-${Date.now()}-${++shellSocketSeq}`
    let open = false
    let detached = false
    let stopListening: (() => unknown) | null = null
    const detach = () => {
      if (detached) return
      detached = true
      try {
        void Promise.resolve(stopListening?.()).catch(() => {})
      } catch {
        /* the listener is gone with the page */
      }
    }
    const handler = (e: unknown) => {
      if (detached) return
      const msg = (eventPayload(e) ?? {}) as ShellSocketMessage
      if (msg.type === 'Text' || msg.type === 'Binary') {
        events.onData(msg.data)
      } else if (msg.type === 'Close') {
        open = false
        detach()
        const code = Number((msg.data as { code?: unknown } | null)?.code) || 1006
        events.onClose(code)
      }
    }
    // Listen first, and wait until the listener is registered, so that no early frame is missed.
    const unlisten = await bridge.listen(event, handler)
    stopListening = typeof unlisten === 'function' ? (unlisten as () => unknown) : null
    let id: number
    try {
      const answer = await bridge.invoke<{ id: number }>('plugin:websocket|connect', { url, event })
      id = answer.id
    } catch (e) {
      detach()
      throw e
    }
    open = true
    return {
      kind: 'shell',
      isOpen: () => open && !detached,
      async send(text: string) {
        const args = { id, message: { type: 'Text', data: text } }
        // Frames need no answer: without one, a backlog's acknowledgements cost no round trip each.
        if (bridge.invokeQuiet) {
          if (!open || detached) throw new Error('socket not open')
          bridge.invokeQuiet('plugin:websocket|send', args)
          return
        }
        await bridge.invoke('plugin:websocket|send', args)
      },
      async close() {
        const wasOpen = open
        open = false
        detach()
        if (!wasOpen) return
        try {
          await bridge.invoke('plugin:websocket|send', {
            id,
            message: { type: 'Close', data: { code: 1000, reason: 'Disconnected by client' } },
          })
        } catch (e) {
          console.warn('[ws] shell socket close failed', e)
        }
      },
    }
  }
}
