// User records the forward dialog fetches to name private conversations, one request per id for
// the page's life. A failed fetch counts as known (null) so the row stops saying "loading".
import { reactive } from 'vue'

type Rec = Record<string, unknown>

export type FetchUser = (userId: string) => Promise<{ success: boolean; data?: unknown }>

export function createUserRecords(fetchUser: FetchUser) {
  const known = reactive(new Map<string, Rec | null>())
  const pending = new Set<string>()

  /** The record: undefined while unknown, null when none came back. */
  function get(userId: string): Rec | null | undefined {
    return known.get(userId)
  }

  async function ensure(userId: string): Promise<void> {
    if (!userId || known.has(userId) || pending.has(userId)) return
    pending.add(userId)
    try {
      const r = await fetchUser(userId)
      const data = r.success && r.data && typeof r.data === 'object' ? (r.data as Rec) : null
      const user = data && data.user && typeof data.user === 'object' ? (data.user as Rec) : data
      known.set(userId, user)
    } catch {
      known.set(userId, null)
    } finally {
      pending.delete(userId)
    }
  }

  return { get, ensure, requested: () => known.size + pending.size }
}

export type UserRecords = ReturnType<typeof createUserRecords>
