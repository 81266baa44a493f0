// Ten taps on the about page's version open the diagnostics panel; a pause of three seconds
// starts the count again.
export const TAPS_TO_OPEN = 10
export const TAP_RESET_MS = 3_000

export type TapOutcome = { kind: 'none' } | { kind: 'hint'; remaining: number } | { kind: 'open' }

export function createTapCounter() {
  let count = 0
  let timer: ReturnType<typeof setTimeout> | null = null
  return {
    tap(): TapOutcome {
      count++
      if (timer) clearTimeout(timer)
      timer = setTimeout(() => (count = 0), TAP_RESET_MS)
      if (count >= TAPS_TO_OPEN) {
        count = 0
        return { kind: 'open' }
      }
      const remaining = TAPS_TO_OPEN - count
      return remaining <= 3 ? { kind: 'hint', remaining } : { kind: 'none' }
    },
    dispose() {
      if (timer) clearTimeout(timer)
    },
  }
}
