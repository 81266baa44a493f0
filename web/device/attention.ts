// A new message asks for the device's attention on the app event bus; the notification manager
// answers: the message sound (regardless of its own sound switch, the user's settings decided),
// the vibration pattern, and a desktop notification whose refusal is logged with its reason.
// A burst of messages (a backlog after a reconnect) sounds and vibrates once: the first message
// of a burst is announced as a single one is, and the burst lasts while messages keep coming less
// than BURST_QUIET_MS apart.
import { appEvents } from '@/core/events'
import { notificationManager, type LocalNotificationResult, type ShowOptions } from '@/platform/notifications'

export interface AttentionManager {
  playMessageSound(ignoreLocalPrefs?: boolean): Promise<void>
  vibrate(pattern?: number | number[]): void
  show(options: ShowOptions): Promise<LocalNotificationResult>
}

export const BURST_QUIET_MS = 1000

/** Subscribes `manager` to the message attention events; returns the unsubscriber. */
export function subscribeMessageAttention(manager: AttentionManager = notificationManager, now: () => number = () => Date.now()): () => void {
  let lastAsked = -Infinity
  let lastRefusal = ''
  const offs = [
    appEvents.on('attention:messageSound', async ({ vibrate }) => {
      const at = now()
      const inBurst = at - lastAsked < BURST_QUIET_MS
      lastAsked = at
      if (inBurst) return
      manager.vibrate(vibrate)
      await manager.playMessageSound(true)
    }),
    appEvents.on('attention:messageNotification', async (request) => {
      const outcome = await manager.show({
        title: request.title,
        body: request.body,
        icon: request.icon,
        tag: request.tag,
        data: { conversationId: request.data.conversationId, messageId: request.data.messageId },
      })
      // The same refusal for every message of a backlog is logged once.
      const refusal = outcome.ok ? '' : outcome.reason
      if (refusal && refusal !== 'notifications-disabled' && refusal !== lastRefusal) console.info('[notification] not shown:', refusal)
      lastRefusal = refusal
    }),
  ]
  return () => offs.forEach((off) => off())
}
