// Asks for the diagnostics panel; whoever draws it listens on the app event bus.
import { appEvents } from '@/core/events'

/** True when something listened to the request. */
export async function openDiagnosticsPanel(): Promise<boolean> {
  const heard = appEvents.listenerCount('diagnosticsRequested') > 0
  await appEvents.emit('diagnosticsRequested')
  return heard
}
