// The device's offline message cache as the security hub sees it: its size and a way to empty it.
// The feature that owns the cache provides it at start-up (the account feature does not import it).

export interface LocalCacheProvider {
  getUsage(): Promise<{ totalBytes: number }>
  clearAll(): Promise<void>
}

let provider: LocalCacheProvider | null = null

export function provideLocalCache(p: LocalCacheProvider | null): void {
  provider = p
}

function need(): LocalCacheProvider {
  if (!provider) throw new Error('no local cache on this device')
  return provider
}

/** The cache's size in bytes; rejects when there is no cache. */
export async function localCacheBytes(): Promise<number> {
  const usage = await need().getUsage()
  const n = Number(usage?.totalBytes)
  return Number.isFinite(n) && n > 0 ? n : 0
}

export async function clearLocalCache(): Promise<void> {
  await need().clearAll()
}
