// Messages the user deleted on this device only. Kept per account and conversation in the
// offline cache so page loads keep hiding them after a restart; at most the latest 800 per
// conversation.

export const LOCAL_DELETION_LIMIT = 800

export function localDeletionKey(userId: string, conversationId: string): string {
  return `local_deleted_messages:${userId}:${conversationId}`
}

/** The ids with the new ones added, without repeats, keeping the most recent `limit`. */
export function addDeletedIds(current: readonly string[], ids: readonly unknown[], limit = LOCAL_DELETION_LIMIT): string[] {
  const set = new Set(current)
  for (const id of ids) if (id !== null && id !== undefined && id !== '') set.add(String(id))
  const all = [...set]
  return all.length > limit ? all.slice(all.length - limit) : all
}

export interface LocalDeletionDeps {
  getMeta(key: string): Promise<unknown>
  putMeta(key: string, value: unknown): Promise<void>
  now(): number
}

/** The loaded sets of one run, per account and conversation. Cache errors are ignored. */
export class LocalDeletions {
  private sets = new Map<string, string[]>()
  private loading = new Map<string, Promise<string[]>>()

  constructor(private readonly deps: LocalDeletionDeps) {}

  /** The conversation's deleted ids, loaded from the cache the first time. */
  async load(userId: string, conversationId: string): Promise<ReadonlySet<string>> {
    return new Set(await this.ids(userId, conversationId))
  }

  async add(userId: string, conversationId: string, ids: readonly unknown[]): Promise<void> {
    const key = localDeletionKey(userId, conversationId)
    const next = addDeletedIds(await this.ids(userId, conversationId), ids)
    this.sets.set(key, next)
    try {
      await this.deps.putMeta(key, { ids: next, updatedAt: this.deps.now() })
    } catch (e) {
      console.warn('[messages] local deletions not saved', e)
    }
  }

  /** Forgets the loaded sets (sign-out); the cache keeps them. */
  clear(): void {
    this.sets.clear()
    this.loading.clear()
  }

  private ids(userId: string, conversationId: string): Promise<string[]> {
    const key = localDeletionKey(userId, conversationId)
    const held = this.sets.get(key)
    if (held) return Promise.resolve(held)
    let pending = this.loading.get(key)
    if (!pending) {
      pending = this.read(key).then((ids) => {
        if (this.loading.get(key) === pending) {
          this.loading.delete(key)
          if (!this.sets.has(key)) this.sets.set(key, ids)
        }
        return this.sets.get(key) ?? ids
      })
      this.loading.set(key, pending)
    }
    return pending
  }

  private async read(key: string): Promise<string[]> {
    try {
      const value = await this.deps.getMeta(key)
      const ids = value && typeof value === 'object' ? (value as { ids?: unknown }).ids : null
      return Array.isArray(ids) ? ids.map(String) : []
    } catch (e) {
      console.warn('[messages] local deletions unreadable', e)
      return []
    }
  }
}
