// Sending a forward to the chosen conversations, one send at a time, and the outcome to report.
import { timeOf, type Message } from '@/models/message'
import { buildChatRecordMessage, buildForwardMessage, type SenderNameOptions, type Translate } from './builders'

export type ForwardMode = 'one-by-one' | 'merge'

export interface ForwardSendInput {
  conversationId: string
  content: unknown
  messageType: string
  imageUrl?: string
  metadata: Record<string, unknown>
}

export interface ForwardOutcome {
  done: string[]
  failed: string[]
}

/** What goes to each target: one chat record, or every message as a forward in time order. */
export function forwardPayloads(messages: Message[], mode: ForwardMode, t: Translate, opts: SenderNameOptions = {}): Omit<ForwardSendInput, 'conversationId'>[] {
  if (messages.length > 1 && mode === 'merge') return [buildChatRecordMessage(messages, t, opts)]
  return [...messages].sort((a, b) => timeOf(a.timestamp) - timeOf(b.timestamp)).map((m) => buildForwardMessage(m, t, opts))
}

/**
 * Sends every payload to each target in turn, never two at once. A target is done only when all
 * its sends went out.
 */
export async function forwardToTargets(
  targetIds: string[],
  payloads: Omit<ForwardSendInput, 'conversationId'>[],
  send: (input: ForwardSendInput) => Promise<unknown>,
): Promise<ForwardOutcome> {
  const outcome: ForwardOutcome = { done: [], failed: [] }
  for (const conversationId of targetIds) {
    let ok = payloads.length > 0
    for (const payload of payloads) {
      try {
        await send({ ...payload, conversationId })
      } catch {
        ok = false
      }
    }
    ;(ok ? outcome.done : outcome.failed).push(conversationId)
  }
  return outcome
}

/**
 * The toast for an outcome, and whether the dialog may close: with no target done the choice is
 * kept so the user can try again.
 */
export function forwardResultToast(outcome: ForwardOutcome, t: Translate): { kind: 'success' | 'warning' | 'error'; text: string; close: boolean } {
  const done = outcome.done.length
  const fail = outcome.failed.length
  if (!done) return { kind: 'error', text: t('chat.toast.forwardFailed'), close: false }
  if (!fail) return { kind: 'success', text: t('chat.toast.forwardSuccess', { n: done }), close: true }
  return { kind: 'warning', text: t('chat.toast.forwardPartialSuccess', { success: done, fail }), close: true }
}
