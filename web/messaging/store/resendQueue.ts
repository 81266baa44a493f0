// The resend queue: sends that could not reach the service, kept in memory and in the offline
// cache so they survive a restart, and sent again when the connection comes back.
//
// Every entry belongs to the account that queued it; a flush only sends the current account's
// entries, so switching accounts never sends one person's message as another. Entries older than
// a day are dropped. One flush runs at a time.

export interface PendingEntry {
  conversationId: string
  /** Text; an object content is JSON-encoded when queued. */
  content: string
  messageType: string
  imageUrl?: string | null
  metadata?: Record<string, unknown> | null
  /** The local copy's id, which is also the client message id the service sees. */
  tempId: string
  /** When it was queued, in ms. */
  addedAt: number
  /** The account that queued it. */
  userId: string
}

export const PENDING_QUEUE_KEY = 'pendingQueue'
export const PENDING_MAX_AGE_MS = 24 * 60 * 60 * 1000

export interface ResendQueueDeps {
  /** The cached list (all accounts), or null. May reject. */
  loadCached(): Promise<unknown>
  saveCached(entries: PendingEntry[]): Promise<void>
  /** Removes the local copy `tempId` from the offline cache. May reject. */
  removeCachedMessage(conversationId: string, tempId: string): Promise<void>
  /** Sends the entry again under its tempId; rejects when the send failed. */
  resend(entry: PendingEntry): Promise<void>
  /** True when the failure means the service will never take the message. */
  isPermanentFailure(error: unknown): boolean
  currentUserId(): string | null
  now(): number
}

function isEntry(value: unknown): value is PendingEntry {
  if (typeof value !== 'object' || value === null) return false
  const e = value as Record<string, unknown>
  return (
    typeof e.conversationId === 'string' &&
    typeof e.tempId === 'string' &&
    e.tempId !== '' &&
    typeof e.addedAt === 'number' &&
    typeof e.content === 'string'
  )
}

export class ResendQueue {
  private entries: PendingEntry[] = []
  private flushing: Promise<void> | null = null
  /** Cache writes run one after another so no read-modify-write loses another's change. */
  private cacheChain: Promise<void> = Promise.resolve()

  constructor(private readonly deps: ResendQueueDeps) {}

  /** The in-memory entries of one account, in queue order. */
  entriesFor(userId: string): PendingEntry[] {
    return this.entries.filter((e) => e.userId === userId)
  }

  get isFlushing(): boolean {
    return this.flushing !== null
  }

  /** Queues a send of the current account; `addedAt` and `userId` are filled in here. */
  async enqueue(entry: Omit<PendingEntry, 'addedAt' | 'userId'>): Promise<PendingEntry | null> {
    const userId = this.deps.currentUserId()
    if (!userId) return null
    const full: PendingEntry = { ...entry, addedAt: this.deps.now(), userId }
    this.entries = [...this.entries.filter((e) => e.tempId !== full.tempId), full]
    await this.updateCache((list) => [...list.filter((e) => e.tempId !== full.tempId), full])
    return full
  }

  async remove(tempId: string): Promise<void> {
    this.entries = this.entries.filter((e) => e.tempId !== tempId)
    await this.updateCache((list) => list.filter((e) => e.tempId !== tempId))
  }

  /**
   * Sends the current account's entries again, oldest first. A second call while one runs
   * returns at once (with the running flush's promise).
   */
  flush(): Promise<void> {
    if (this.flushing) return this.flushing
    this.flushing = this.runFlush().finally(() => {
      this.flushing = null
    })
    return this.flushing
  }

  private async runFlush(): Promise<void> {
    const userId = this.deps.currentUserId()
    if (!userId) return
    const cached = await this.readCache()
    const known = new Set(this.entries.map((e) => e.tempId))
    this.entries = [...this.entries, ...cached.filter((e) => !known.has(e.tempId))]

    const cutoff = this.deps.now() - PENDING_MAX_AGE_MS
    const expired = this.entries.filter((e) => e.addedAt <= cutoff)
    if (expired.length) {
      const gone = new Set(expired.map((e) => e.tempId))
      this.entries = this.entries.filter((e) => !gone.has(e.tempId))
      await this.updateCache((list) => list.filter((e) => !gone.has(e.tempId) && e.addedAt > cutoff))
    }

    for (const entry of this.entriesFor(userId)) {
      // The account changed while this flush ran: the rest waits for its owner.
      if (this.deps.currentUserId() !== userId) return
      if (!this.entries.some((e) => e.tempId === entry.tempId)) continue
      try {
        await this.deps.resend(entry)
      } catch (e) {
        if (!this.deps.isPermanentFailure(e)) continue
        console.warn('[messages] queued send refused for good; dropped', entry.tempId)
      }
      await this.remove(entry.tempId)
      await this.deps.removeCachedMessage(entry.conversationId, entry.tempId).catch((e) => {
        console.warn('[messages] cache removal failed', e)
      })
    }
  }

  private async readCache(): Promise<PendingEntry[]> {
    try {
      const raw = await this.deps.loadCached()
      return Array.isArray(raw) ? raw.filter(isEntry) : []
    } catch (e) {
      console.warn('[messages] pending queue unreadable', e)
      return []
    }
  }

  private updateCache(change: (list: PendingEntry[]) => PendingEntry[]): Promise<void> {
    const step = this.cacheChain.then(async () => {
      try {
        const list = await this.readCache()
        await this.deps.saveCached(change(list))
      } catch (e) {
        console.warn('[messages] pending queue not saved', e)
      }
    })
    this.cacheChain = step
    return step
  }
}
