// Events the shell pushes to the page (tray clicks, updater progress). The shell's bridge calls a
// listener with {event, id, payload} and resolves `listen` with the function that stops it.
import { getShellBridge, type ShellBridge, type ShellEventMessage } from './host'

function payloadOf<T>(message: unknown): T {
  if (message && typeof message === 'object' && 'payload' in message && 'event' in message) {
    return (message as ShellEventMessage<T>).payload
  }
  return message as T
}

/**
 * Listens to a shell event; resolves with the function that stops listening (it never throws).
 * Rejects when the shell refuses the subscription.
 */
export async function listenShellEvent<T = unknown>(
  event: string,
  handler: (payload: T) => void,
  bridge: ShellBridge | null = getShellBridge(),
): Promise<() => void> {
  if (!bridge?.listen) throw new Error('shell events unavailable')
  const wrapped = (message: unknown) => handler(payloadOf<T>(message))
  const stop = await bridge.listen(event, wrapped)
  let stopped = false
  return () => {
    if (stopped) return
    stopped = true
    try {
      const out = typeof stop === 'function' ? stop() : bridge.unlisten?.(event, wrapped)
      if (out && typeof (out as Promise<unknown>).then === 'function') (out as Promise<unknown>).catch(() => {})
    } catch {
      /* the page is going away */
    }
  }
}
