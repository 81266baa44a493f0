// The notice pages listen to the realtime client's inbox events while mounted; the handler gets
// the notification of the event (from `data.notification`, `notification` or the event itself).
import { onBeforeUnmount, onMounted } from 'vue'
import { wsClient } from '@/realtime'

type Rec = Record<string, unknown>

export function notificationOf(event: unknown): Rec {
  const e = (event ?? {}) as Rec
  return ((e.data as Rec | undefined)?.notification ?? e.notification ?? e) as Rec
}

export function useInboxEvents(handler: (notification: Rec) => void, events: string[] = ['inbox_notification_created', 'inbox_notification_updated']): void {
  const listener = (event: unknown) => handler(notificationOf(event))
  onMounted(() => events.forEach((e) => wsClient.on(e, listener)))
  onBeforeUnmount(() => events.forEach((e) => wsClient.off(e, listener)))
}
