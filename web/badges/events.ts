// What the realtime road asks of the badge summary arrives on the app event bus: the message
// store's own conversation totals, a fetch, a merge of pushed counts and single steps of a counter.
import { appEvents } from '@/core/events'
import { normalizeBadgeSummary, type BadgeSection, type BadgeSummaryPatch } from './badgeSummary'
import { useBadgeSummaryStore } from './badgeSummaryStore'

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

/** Subscribes the badge summary store to the badge events; returns the unsubscriber. */
export function subscribeBadgeEvents(): () => void {
  const offs = [
    appEvents.on('badges:conversationTotals', (totals) => useBadgeSummaryStore().patch({ conversations: patchOf({ conversations: totals }).conversations })),
    appEvents.on('badges:refresh', (opts) => useBadgeSummaryStore().fetchSummary(opts)),
    appEvents.on('badges:patch', (partial) => useBadgeSummaryStore().patch(patchOf(partial))),
    appEvents.on('badges:adjust', ({ section, field, delta, groupId }) => useBadgeSummaryStore().adjust(section, field, delta, groupId)),
  ]
  return () => offs.forEach((off) => off())
}
