// The seam between the message list and what draws one row: a row whose height changes by other
// means than its own layout (a late image, an expanded quote) asks the list to measure it again.
import { inject, type InjectionKey } from 'vue'
import type { DecoratedMessage } from './chatRules'

export type Remeasure = (messageId: string) => void

export const REMEASURE_KEY: InjectionKey<Remeasure> = Symbol('chat-row-remeasure')

/** The list's remeasure for a row component; a no-op outside a list. */
export function useRemeasure(): Remeasure {
  return inject(REMEASURE_KEY, () => undefined)
}

/** What a row component receives. */
export interface MessageRowProps {
  message: DecoratedMessage
  isOwn: boolean
  showTime: boolean
  timeText: string
  showSenderName: boolean
  isGroup: boolean
}
