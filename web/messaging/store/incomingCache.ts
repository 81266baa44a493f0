// Pushed messages reach the offline cache in batches: one transaction for every conversation's
// messages once a burst pauses, grows large or has waited long enough, since every transaction
// costs a commit to disk and a backlog brings thousands of messages at once. A long backlog is
// written while it still arrives, so the commits overlap the rest of the ingest.

type Rec = Record<string, unknown>

/** Buffered messages that are written at once, burst or not. */
export const CACHE_BATCH = 1_000
/** The pause that ends a burst. */
export const CACHE_DELAY_MS = 250
/** The longest a buffered message waits while a burst goes on. */
export const CACHE_MAX_WAIT_MS = 1_000

export interface IncomingCacheDeps {
  /** Writes one conversation's records (one transaction). */
  save(conversationId: string, records: Rec[]): Promise<void>
  /** Writes every conversation's records in one transaction, when the cache can. */
  saveAll?(batches: Array<[string, Rec[]]>): Promise<void>
  now(): number
}

export class IncomingCacheWriter {
  private buffer = new Map<string, Rec[]>()
  private buffered = 0
  private firstBuffered = 0
  private lastBuffered = 0
  private timer: ReturnType<typeof setTimeout> | null = null
  private writes: Promise<void> = Promise.resolve()

  constructor(private readonly deps: IncomingCacheDeps) {}

  add(conversationId: string, record: Rec): void {
    const batch = this.buffer.get(conversationId)
    if (batch) batch.push(record)
    else this.buffer.set(conversationId, [record])
    const t = this.deps.now()
    if (this.buffered === 0) this.firstBuffered = t
    this.buffered++
    this.lastBuffered = t
    if (this.buffered >= CACHE_BATCH) void this.flush()
    else if (!this.timer) this.arm(CACHE_DELAY_MS)
  }

  /** Writes what is buffered; resolves when every write so far has finished. */
  flush(): Promise<void> {
    if (this.timer) clearTimeout(this.timer)
    this.timer = null
    const batches = [...this.buffer]
    this.buffer = new Map()
    this.buffered = 0
    if (!batches.length) return this.writes
    this.writes = this.writes.then(() => this.write(batches))
    return this.writes
  }

  private async write(batches: Array<[string, Rec[]]>): Promise<void> {
    if (this.deps.saveAll) {
      try {
        await this.deps.saveAll(batches)
        return
      } catch (e) {
        // One conversation's refusal must not cost the others theirs: each is tried alone.
        console.warn('[messages] batched cache write failed, writing per conversation', e)
      }
    }
    for (const [conversationId, records] of batches) {
      await this.deps.save(conversationId, records).catch((e) => console.warn('[messages] pushed messages not cached', e))
    }
  }

  private arm(delay: number): void {
    this.timer = setTimeout(() => {
      this.timer = null
      const t = this.deps.now()
      const quietFor = t - this.lastBuffered
      const waited = t - this.firstBuffered
      if (quietFor >= CACHE_DELAY_MS || waited >= CACHE_MAX_WAIT_MS) void this.flush()
      else this.arm(Math.min(CACHE_DELAY_MS - quietFor, CACHE_MAX_WAIT_MS - waited))
    }, delay)
  }
}
