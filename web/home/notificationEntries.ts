// The notice entries (new friends, the service notices) the conversation list merges with the
// conversations. The notices part of this feature registers its source; until then none show.
import { shallowRef, type Component } from 'vue'
import type { NotificationEntry } from './conversationList'

export interface EntrySource {
  entries(): readonly NotificationEntry[]
  /** Draws one entry; a plain row is used when none is given. */
  component?: Component
}

const source = shallowRef<EntrySource>({ entries: () => [] })

export function registerNotificationEntries(next: EntrySource | null): void {
  source.value = next ?? { entries: () => [] }
}

export function notificationEntrySource(): EntrySource {
  return source.value
}
