// `initWebSocketListeners`: registers the message store's realtime handlers once per run.
import { useMessageStore } from '../messageStore'
import { type ListenerState, createHandlers } from './handlers'
import type { BusHandler, ListenerServices } from './services'

export type { ListenerServices } from './services'

let services: ListenerServices | null = null
const registered: Array<[string, BusHandler]> = []
const state: ListenerState = { registered: false, startFlushDoneFor: null, friendNotices: new Map() }

export function provideListenerServices(s: ListenerServices): void {
  services = s
}

/**
 * Registers every handler (a second call does nothing) and, when the connection is already up,
 * tells the service it may send what the client missed.
 */
export function initWebSocketListeners(): void {
  if (state.registered) return
  if (!services) throw new Error('message listeners are not wired')
  const svc = services
  state.registered = true
  const handlers = createHandlers(useMessageStore(), svc, state)
  for (const [event, run] of Object.entries(handlers)) {
    const handler: BusHandler = (payload) => {
      run(payload).catch((e) => console.error(`[messages] ${event} handler failed`, e))
    }
    svc.bus.on(event, handler)
    registered.push([event, handler])
  }
  // Connected before the handlers were in place: the greeting was missed, so do its work now.
  if (svc.bus.isConnected) {
    handlers.server_connected({}).catch((e) => console.error('[messages] server_connected handler failed', e))
  }
}

/** Unregisters everything and forgets the run's state (tests). */
export function resetWebSocketListeners(): void {
  for (const [event, handler] of registered.splice(0)) services?.bus.off(event, handler)
  state.registered = false
  state.startFlushDoneFor = null
  state.friendNotices.clear()
}
