// The request inbox's rows: every request of both directions mapped once, duplicates dropped,
// received pending ones first, then newest first; and the short time label of a row.
import type { FriendRequest } from './contactStore'
import { normalizeFriendRequest } from './contactStore'

type Rec = Record<string, unknown>

export interface RequestRow {
  id: string
  friendshipId: string
  userId: string
  name: string
  avatar: string
  message: string
  requestTime: string
  status: FriendRequest['status']
  direction: FriendRequest['direction']
}

export function toRequestRows(items: Rec[], nameOf: (r: FriendRequest) => string): RequestRow[] {
  const seen = new Set<string>()
  const rows: RequestRow[] = []
  for (const raw of items) {
    const r = normalizeFriendRequest(raw, 'all')
    const id = r.id || r.friendshipId
    if (!id || seen.has(id)) continue
    seen.add(id)
    rows.push({
      id,
      friendshipId: r.friendshipId,
      userId: r.userId,
      name: nameOf(r),
      avatar: r.avatar,
      message: r.requestMessage,
      requestTime: r.updatedAt || r.createdAt,
      status: r.status,
      direction: r.direction,
    })
  }
  const first = (r: RequestRow) => (r.direction === 'received' && r.status === 'pending' ? 0 : 1)
  const time = (r: RequestRow) => Date.parse(r.requestTime) || 0
  return rows.sort((a, b) => first(a) - first(b) || time(b) - time(a))
}

/** Collapses bursts: `run` fires `delayMs` after the first call; calls meanwhile join it. */
export function coalesced(run: () => void, delayMs: number): { (): void; cancel(): void } {
  let timer: ReturnType<typeof setTimeout> | null = null
  const fn = () => {
    if (timer) return
    timer = setTimeout(() => {
      timer = null
      run()
    }, delayMs)
  }
  fn.cancel = () => {
    if (timer) clearTimeout(timer)
    timer = null
  }
  return fn
}
