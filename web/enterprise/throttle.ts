// Lists fetched at most once per 2 s per key: a call inside the window gets the held list (unless
// forced), a call while one is under way joins it, and a failure yields an empty list without
// touching the held one.
const WINDOW_MS = 2000

export function createThrottle(now: () => number = () => Date.now()) {
  const fetched = new Map<string, number>()
  const running = new Map<string, Promise<never[] | unknown[]>>()

  function run<T>(key: string, load: () => Promise<T[]>, held: () => T[], force = false): Promise<T[]> {
    const inFlight = running.get(key)
    if (inFlight) return inFlight as Promise<T[]>
    const last = fetched.get(key)
    if (!force && last !== undefined && now() - last < WINDOW_MS) return Promise.resolve(held())
    const p = (async () => {
      try {
        const list = await load()
        fetched.set(key, now())
        return list
      } catch (e) {
        console.warn('[enterprise]', key, e instanceof Error ? e.message : String(e))
        return [] as T[]
      } finally {
        running.delete(key)
      }
    })()
    running.set(key, p)
    return p
  }

  return {
    run,
    forget: (key: string) => void fetched.delete(key),
    clear: () => {
      fetched.clear()
      running.clear()
    },
  }
}
