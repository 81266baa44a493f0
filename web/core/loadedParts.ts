// Parts of features whose code loads after the first screen (stores, caches) announce themselves
// here when their module is evaluated. Start-up and session steps that only need to act on a part
// that exists (empty a store on an account change, read its rows for a badge) look it up here
// instead of importing it, so the entry does not carry the part's code. A part that never loaded
// holds nothing, so there is nothing to do for it. Lookups are reactive: a badge computed over a
// part that arrives later updates when it does.
import { shallowReactive } from 'vue'

const parts = shallowReactive(new Map<string, unknown>())

export function announceLoaded(name: string, part: unknown): void {
  parts.set(name, part)
}

/** The part announced under the name, once its module has loaded. */
export function loadedPart<T>(name: string): T | undefined {
  return parts.get(name) as T | undefined
}
