// What the realtime road asks of the badge summary arrives on the app event bus: the message
// store's own conversation totals, a fetch, a merge of pushed counts and single steps of a counter.
import { appEvents } from '@/core/events'
import { frameBatch } from '@/core/frameBatch'
import { normalizeBadgeSummary, type BadgeSection, type BadgeSummaryPatch } from './badgeSummary'
import { useBadgeSummaryStore } from './badgeSummaryStore'

const TOTALS_GAP_MS = 150

type ConversationTotals = { totalUnread: number; totalUnreadUnmuted: number }

/** Keeps only known sections, each field normalised as the summary would read it. */
function patchOf(partial: Record<string, unknown>): BadgeSummaryPatch {
  const full = normalizeBadgeSummary(partial)
  const out: Record<string, unknown> = {}
  for (const key of Object.keys(partial)) {
    if (!(key in full)) continue
    const sent = partial[key]
    if (!sent || typeof sent !== 'object' || Array.isArray(sent)) continue
    const section = full[key as BadgeSection] as Record<string, unknown>
    const part: Record<string, unknown> = {}
    for (const field of Object.keys(sent)) if (field in section) part[field] = section[field]
    out[key] = part
  }
  return out as BadgeSummaryPatch
}

/**
 * Subscribes the badge summary store to the badge events; returns the unsubscriber. The message
 * store sends its totals once per message; the summary takes the newest once a frame, and while
 * they keep coming at most every TOTALS_GAP_MS (whatever depends on it, the notice entries and
 * the navigation's counts among them, is rebuilt as often). Any other badge event, and
 * a reset of the summary, first applies or drops the totals still waiting, so they keep their order.
 */
export function subscribeBadgeEvents(): () => void {
  let totals: ConversationTotals | null = null
  const applyTotals = frameBatch(
    () => {
      const latest = totals
      totals = null
      if (latest) useBadgeSummaryStore().patch({ conversations: patchOf({ conversations: latest }).conversations })
    },
    undefined,
    { atMostEveryMs: TOTALS_GAP_MS },
  )
  const inOrder =
    <T>(fn: (arg: T) => void | Promise<void>) =>
    (arg: T): void | Promise<void> => {
      applyTotals.flush()
      return fn(arg)
    }
  const offs = [
    appEvents.on('badges:conversationTotals', (next) => {
      totals = next
      applyTotals.schedule()
    }),
    appEvents.on('badges:refresh', inOrder((opts) => useBadgeSummaryStore().fetchSummary(opts))),
    appEvents.on('badges:patch', inOrder((partial) => useBadgeSummaryStore().patch(patchOf(partial)))),
    appEvents.on('badges:adjust', inOrder(({ section, field, delta, groupId }) => useBadgeSummaryStore().adjust(section, field, delta, groupId))),
  ]
  dropPendingTotals = () => {
    totals = null
    applyTotals.cancel()
  }
  return () => {
    dropPendingTotals()
    dropPendingTotals = () => {}
    offs.forEach((off) => off())
  }
}

let dropPendingTotals: () => void = () => {}

/** Forgets totals still waiting for their frame (they belong to the account that left). */
export function dropPendingConversationTotals(): void {
  dropPendingTotals()
}
