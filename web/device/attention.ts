// A new message asks for the device's attention on the app event bus; the notification manager
// answers: the message sound (regardless of its own sound switch, the user's settings decided),
// the vibration pattern, and a desktop notification whose refusal is logged with its reason.
import { appEvents } from '@/core/events'
import { notificationManager, type LocalNotificationResult, type ShowOptions } from '@/platform/notifications'

export interface AttentionManager {
  playMessageSound(ignoreLocalPrefs?: boolean): Promise<void>
  vibrate(pattern?: number | number[]): void
  show(options: ShowOptions): Promise<LocalNotificationResult>
}

/** Subscribes `manager` to the message attention events; returns the unsubscriber. */
export function subscribeMessageAttention(manager: AttentionManager = notificationManager): () => void {
  const offs = [
    appEvents.on('attention:messageSound', async ({ vibrate }) => {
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
      if (!outcome.ok && outcome.reason !== 'notifications-disabled') console.info('[notification] not shown:', outcome.reason)
    }),
  ]
  return () => offs.forEach((off) => off())
}
