// Pushed messages reach the offline cache in batches: one write per conversation once a burst
// pauses (or grows large), since every transaction costs a commit to disk and a backlog brings
// thousands of messages at once.

type Rec = Record<string, unknown>

export const CACHE_BATCH = 20_000
export const CACHE_DELAY_MS = 250

export interface IncomingCacheDeps {
  save(conversationId: string, records: Rec[]): Promise<void>
  now(): number
}

export class IncomingCacheWriter {
  private buffer = new Map<string, Rec[]>()
  private buffered = 0
  private lastBuffered = 0
  private timer: ReturnType<typeof setTimeout> | null = null
  private writes: Promise<void> = Promise.resolve()

  constructor(private readonly deps: IncomingCacheDeps) {}

  add(conversationId: string, record: Rec): void {
    const batch = this.buffer.get(conversationId) ?? []
    batch.push(record)
    this.buffer.set(conversationId, batch)
    this.buffered++
    this.lastBuffered = this.deps.now()
    if (this.buffered >= CACHE_BATCH) void this.flush()
    else if (!this.timer) this.arm(CACHE_DELAY_MS)
  }

  /** Writes what is buffered; resolves when every write so far has finished. */
  flush(): Promise<void> {
    if (this.timer) clearTimeout(this.timer)
    this.timer = null
    const batches = [...this.buffer]
    this.buffer.clear()
    this.buffered = 0
    this.writes = this.writes.then(async () => {
      for (const [conversationId, records] of batches) {
        await this.deps.save(conversationId, records).catch((e) => console.warn('[messages] pushed messages not cached', e))
      }
    })
    return this.writes
  }

  private arm(delay: number): void {
    this.timer = setTimeout(() => {
      this.timer = null
      const quietFor = this.deps.now() - this.lastBuffered
      if (quietFor < CACHE_DELAY_MS) this.arm(CACHE_DELAY_MS - quietFor)
      else void this.flush()
    }, delay)
  }
}
