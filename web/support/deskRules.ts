// The desk's rules without a page: status labels, counters, filter, search and order of the visitor
// list, who a chat can be transferred to, and the coalescing of lifecycle reloads.
type Rec = Record<string, unknown>

const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '')

export const ACTIVE_STATUSES = ['active', 'transferred', 'reopened'] as const
export type DeskFilter = 'pending' | 'active' | 'closed' | 'all'

export function blockOf(item: Rec | null | undefined): Rec {
  return isRec(item?.customerService) ? (item.customerService as Rec) : {}
}

export function csStatusOf(item: Rec | null | undefined): string {
  return text(blockOf(item).status) || 'pending'
}

export const isActiveStatus = (status: string): boolean => (ACTIVE_STATUSES as readonly string[]).includes(status)

const STATUS_KEYS: Record<string, string> = {
  pending: 'statusPending',
  active: 'statusActive',
  transferred: 'statusTransferred',
  closed: 'statusClosed',
  reopened: 'statusReopened',
}

/** The catalogue key of a status label; unknown values read as pending. */
export function csStatusKey(status: unknown): string {
  return `pages.customerService.${STATUS_KEYS[text(status)] ?? 'statusPending'}`
}

export function deskCounters(items: readonly Rec[]): { pending: number; active: number; closed: number } {
  const out = { pending: 0, active: 0, closed: 0 }
  for (const item of items) {
    const s = csStatusOf(item)
    if (s === 'pending') out.pending++
    else if (isActiveStatus(s)) out.active++
    else if (s === 'closed') out.closed++
  }
  return out
}

export function visitorTagsOf(item: Rec): string[] {
  const own = Array.isArray(item.visitorTags) ? item.visitorTags : null
  const block = blockOf(item).visitorTags
  const list = own ?? (Array.isArray(block) ? block : [])
  return list.map(text).filter(Boolean)
}

function rank(status: string): number {
  if (status === 'pending') return 0
  if (status === 'active' || status === 'transferred') return 1
  return 2
}

function lastActive(item: Rec): string {
  const stats = isRec(item.stats) ? item.stats : {}
  return text(stats.lastActiveAt)
}

/** The list as the desk shows it: filter, search, then pinned, status rank and latest activity. */
export function deskList(items: readonly Rec[], filter: DeskFilter, search: string): Rec[] {
  const q = search.trim().toLowerCase()
  return items
    .filter((item) => {
      const s = csStatusOf(item)
      if (filter === 'pending' && s !== 'pending') return false
      if (filter === 'active' && !isActiveStatus(s)) return false
      if (filter === 'closed' && s !== 'closed') return false
      if (!q) return true
      return [text(item.name), text(item.id), ...visitorTagsOf(item)].some((v) => v.toLowerCase().includes(q))
    })
    .sort((a, b) => {
      const pa = a.isPinned === true ? 0 : 1
      const pb = b.isPinned === true ? 0 : 1
      if (pa !== pb) return pa - pb
      const ra = rank(csStatusOf(a))
      const rb = rank(csStatusOf(b))
      if (ra !== rb) return ra - rb
      const la = lastActive(a)
      const lb = lastActive(b)
      return la === lb ? 0 : la < lb ? 1 : -1
    })
}

export function isAgentFull(agent: Rec): boolean {
  const max = Number(agent.maxConcurrent) || 0
  return max > 0 && (Number(agent.currentLoad) || 0) >= max
}

export function agentName(agent: Rec): string {
  return text(agent.nickname) || text(agent.username) || text(agent.userId)
}

/** Colleagues a chat can go to: not me, receiving, not full, matching the search. */
export function transferCandidates(agents: readonly Rec[], meId: string, search = ''): Rec[] {
  const q = search.trim().toLowerCase()
  return agents.filter((a) => {
    if (text(a.userId) === meId || a.receivingStatus !== 'receiving' || isAgentFull(a)) return false
    if (!q) return true
    return [agentName(a), text(a.username), text(a.userId)].some((v) => v.toLowerCase().includes(q))
  })
}

const LIFECYCLE_ACTIONS = new Set(['cs_assigned', 'cs_transferred', 'cs_closed', 'cs_reopened'])

/** Whether a pushed message changes the desk's list of the selected domain. */
export function isLifecycleEvent(event: unknown, selectedDomainId: string): boolean {
  const p = isRec(event) ? (isRec(event.data) ? event.data : event) : {}
  const cs = isRec(p.cs) ? p.cs : {}
  const content = isRec(p.content) ? p.content : {}
  const system = isRec(content.system) ? content.system : {}
  const counted = cs.broadcast === 'lifecycle' || LIFECYCLE_ACTIONS.has(text(system.action))
  if (!counted) return false
  const domain = text(cs.domainId)
  return !domain || domain === selectedDomainId
}

export const LIFECYCLE_WAIT_MS = 400

/** Reloads once after a burst: every counted event restarts the wait. */
export function lifecycleReloader(selectedDomainId: () => string, reload: () => void, wait = LIFECYCLE_WAIT_MS) {
  let timer: ReturnType<typeof setTimeout> | null = null
  return {
    onEvent(event: unknown): void {
      if (!isLifecycleEvent(event, selectedDomainId())) return
      if (timer) clearTimeout(timer)
      timer = setTimeout(() => {
        timer = null
        reload()
      }, wait)
    },
    cancel(): void {
      if (timer) clearTimeout(timer)
      timer = null
    },
  }
}
