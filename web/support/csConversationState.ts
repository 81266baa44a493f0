// The customer-service block of a visitor chat as the stores hold it. Two copies (the list entry
// and the conversation record, or a pushed change) are merged by the time of the state each one
// describes, so a late copy of an older state never undoes a newer one.
import { useConversationStore, useMessageStore } from '@/messaging'
import type { Conversation } from '@/models/conversation'

type Rec = Record<string, unknown>

const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)

function timeOf(v: unknown): number {
  if (typeof v === 'number' && Number.isFinite(v)) return v
  if (typeof v === 'string' && v) {
    const t = Date.parse(v)
    return Number.isFinite(t) ? t : 0
  }
  return 0
}

/** When the block's state began: closing, waiting, reopening or taking the chat. */
export function csStateTime(block: Rec): number {
  const status = typeof block.status === 'string' && block.status ? block.status : 'pending'
  if (status === 'closed') return timeOf(block.closedAt)
  if (status === 'pending') return timeOf(block.pendingStartedAt) || timeOf(block.openedAt)
  if (status === 'reopened') return timeOf(block.openedAt) || timeOf(block.claimedAt)
  return timeOf(block.claimedAt) || timeOf(block.openedAt)
}

function mergePair(a: Rec, b: Rec): Rec {
  const ta = csStateTime(a)
  const tb = csStateTime(b)
  const pendingA = (a.status ?? 'pending') === 'pending'
  const pendingB = (b.status ?? 'pending') === 'pending'
  let top = b
  let bottom = a
  if (ta > tb || (ta === tb && pendingB && !pendingA)) {
    top = a
    bottom = b
  }
  return { ...bottom, ...top }
}

/** Blocks merged pairwise from the left; absent ones are skipped. */
export function mergeCsBlocks(...blocks: unknown[]): Rec | null {
  let out: Rec | null = null
  for (const b of blocks) {
    if (!isRec(b)) continue
    out = out ? mergePair(out, b) : { ...b }
  }
  return out
}

/**
 * Applies a change to a visitor chat in both stores. A change carrying a block is laid over the
 * merge of the blocks the stores hold.
 */
export async function patchCsConversation(conversationId: string, patch: Rec): Promise<void> {
  const messages = useMessageStore()
  const details = useConversationStore()
  const entry = messages.conversations.find((c) => c.id === conversationId || (c as Rec).conversationId === conversationId) as Rec | undefined
  const record = details.getConversationById(conversationId) as Rec | null | undefined
  const changes: Rec = { ...patch }
  if (isRec(patch.customerService)) {
    changes.customerService = { ...(mergeCsBlocks(entry?.customerService, record?.customerService) ?? {}), ...patch.customerService }
  }
  if (entry) await messages.updateConversation(String(entry.id), changes as Partial<Conversation>)
  const base = record ?? entry
  if (base) details.addOrUpdateConversation({ ...base, ...changes, id: conversationId } as never)
}
