// The periodic cache optimiser: each conversation pruned by count and age, then the whole cache
// by size, with the user's storage settings. It runs off the message path and ignores failures.

import { offlineCache } from './offlineCache'

export interface CacheOptimizerSettings {
  autoOptimizeEnabled?: boolean
  maxMessagesPerConversation?: number
  retentionDays?: number
  maxTotalMB?: number
  optimizeIntervalMinutes?: number
}

const DEFAULTS = {
  autoOptimizeEnabled: true,
  maxMessagesPerConversation: 5000,
  retentionDays: 30,
  maxTotalMB: 512,
  optimizeIntervalMinutes: 10,
}

const numberOr = (value: unknown, fallback: number): number => (typeof value === 'number' && Number.isFinite(value) ? value : fallback)

/** One optimisation pass; nothing when the setting is off. Never rejects. */
export async function runCacheOptimization(settings: CacheOptimizerSettings | null | undefined): Promise<void> {
  const s = settings ?? {}
  if ((s.autoOptimizeEnabled ?? DEFAULTS.autoOptimizeEnabled) === false) return
  const maxCount = numberOr(s.maxMessagesPerConversation, DEFAULTS.maxMessagesPerConversation)
  const days = numberOr(s.retentionDays, DEFAULTS.retentionDays)
  try {
    for (const { conversationId } of await offlineCache.getConversationStats()) {
      try {
        await offlineCache.pruneConversationByCount(conversationId, maxCount)
        await offlineCache.pruneConversationByAge(conversationId, days)
      } catch {
        /* the next conversation still gets its turn */
      }
    }
    await offlineCache.pruneTotalMB(numberOr(s.maxTotalMB, DEFAULTS.maxTotalMB))
  } catch {
    /* the cache only accelerates; a failed pass waits for the next */
  }
}

let started = false
let timer: ReturnType<typeof setTimeout> | null = null
let stopped = false

/**
 * Starts the optimiser once per run: a pass at once, then the next one scheduled each time a
 * pass has finished, every `optimizeIntervalMinutes`. Returns the stop function.
 */
export function startCacheOptimizer(readSettings: () => CacheOptimizerSettings | null | undefined): () => void {
  if (started) return stopCacheOptimizer
  started = true
  stopped = false
  const read = () => {
    try {
      return readSettings()
    } catch {
      return undefined
    }
  }
  const pass = async () => {
    timer = null
    await runCacheOptimization(read())
    if (stopped) return
    const minutes = numberOr(read()?.optimizeIntervalMinutes, DEFAULTS.optimizeIntervalMinutes)
    timer = setTimeout(() => void pass(), Math.max(1, minutes) * 60_000)
  }
  void pass()
  return stopCacheOptimizer
}

export function stopCacheOptimizer(): void {
  stopped = true
  if (timer) clearTimeout(timer)
  timer = null
  started = false
}
