// Names of a red packet's sender and claimers that the packet does not carry: the contacts and
// the group first, then the service, four users at a time. Resolution waits 120 ms after each
// load or claim (a new one restarts the wait) and never runs twice at once.

export interface NameSources {
  /** A contact's or group member's name under the display-name rules; '' when unknown there. */
  local: (userId: string) => string
  /** The user's name from the service; '' or a rejection when it cannot tell. */
  fetch: (userId: string) => Promise<string>
}

export const NAME_BATCH = 4
export const NAME_DELAY_MS = 120

/** The ids of the sender and claimers whose names the packet leaves out, once each, without the viewer. */
export function idsToResolve(packet: Record<string, unknown> | null, meId: string): string[] {
  if (!packet) return []
  const out = new Set<string>()
  const want = (id: unknown, known: unknown) => {
    const uid = typeof id === 'string' || typeof id === 'number' ? String(id) : ''
    if (uid && uid !== meId && !(typeof known === 'string' && known.trim())) out.add(uid)
  }
  const sender = packet.senderProfile && typeof packet.senderProfile === 'object' ? (packet.senderProfile as Record<string, unknown>) : {}
  want(packet.senderId, sender.displayName)
  for (const c of Array.isArray(packet.claims) ? packet.claims : []) {
    if (c && typeof c === 'object') want((c as Record<string, unknown>).userId, (c as Record<string, unknown>).displayName)
  }
  return [...out]
}

/** Names for `ids`; a failed or empty service answer gives the id's last six characters. */
export async function resolveNames(ids: string[], src: NameSources): Promise<Record<string, string>> {
  const names: Record<string, string> = {}
  const remote: string[] = []
  for (const id of ids) {
    const name = src.local(id).trim()
    if (name) names[id] = name
    else remote.push(id)
  }
  for (let i = 0; i < remote.length; i += NAME_BATCH) {
    const batch = remote.slice(i, i + NAME_BATCH)
    const got = await Promise.all(batch.map((id) => src.fetch(id).then((n) => n.trim(), () => '')))
    batch.forEach((id, k) => (names[id] = got[k] || id.slice(-6)))
  }
  return names
}

/** Debounced, one-at-a-time runs: a schedule during a run runs again once it ends. */
export function createNameScheduler(run: () => Promise<void>, delay = NAME_DELAY_MS) {
  let timer: ReturnType<typeof setTimeout> | null = null
  let running = false
  let again = false
  const start = async (): Promise<void> => {
    timer = null
    if (running) return void (again = true)
    running = true
    try {
      await run()
    } catch {
      /* a failed round leaves the names it had */
    } finally {
      running = false
    }
    if (again) {
      again = false
      void start()
    }
  }
  return {
    schedule(): void {
      if (timer) clearTimeout(timer)
      timer = setTimeout(() => void start(), delay)
    },
    cancel(): void {
      if (timer) clearTimeout(timer)
      timer = null
      again = false
    },
  }
}
