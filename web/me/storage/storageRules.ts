// The storage page's arithmetic: the usage record, sizes, the bar, the policy fields' bounds and
// the date a clean-by-date starts from.

export interface StorageUsage {
  messagesBytes: number
  metaBytes: number
  localStorageBytes: number
  cacheApiBytes: number
  estimatedTotalBytes: number | null
  totalBytes: number
}

export interface CacheUsageSource {
  getUsage(): Promise<{ messagesBytes: number; metaBytes: number }>
}

function localStorageBytes(): number {
  try {
    let sum = 0
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i) ?? ''
      sum += (key.length + (localStorage.getItem(key)?.length ?? 0)) * 2
    }
    return sum
  } catch {
    return 0
  }
}

async function cacheApiBytes(): Promise<number> {
  try {
    if (typeof caches === 'undefined') return 0
    let sum = 0
    for (const name of await caches.keys()) {
      const cache = await caches.open(name)
      for (const req of await cache.keys()) {
        const res = await cache.match(req)
        if (res) sum += (await res.clone().arrayBuffer()).byteLength
      }
    }
    return sum
  } catch {
    return 0
  }
}

export async function storageEstimate(): Promise<{ usage: number; quota: number } | null> {
  try {
    const e = await navigator.storage?.estimate?.()
    if (!e || typeof e.quota !== 'number') return null
    return { usage: Number(e.usage) || 0, quota: e.quota }
  } catch {
    return null
  }
}

export async function getStorageUsage(cache: CacheUsageSource): Promise<StorageUsage> {
  const u = await cache.getUsage()
  const messagesBytes = Number(u.messagesBytes) || 0
  const metaBytes = Number(u.metaBytes) || 0
  const ls = localStorageBytes()
  const api = await cacheApiBytes()
  const estimate = await storageEstimate()
  const estimatedTotalBytes = estimate ? estimate.usage : null
  const sum = messagesBytes + metaBytes
  return {
    messagesBytes,
    metaBytes,
    localStorageBytes: ls,
    cacheApiBytes: api,
    estimatedTotalBytes,
    totalBytes: estimatedTotalBytes ?? Math.max(sum + ls + api, sum),
  }
}

/** B, KB, MB or GB in 1024 steps: no decimals for bytes, two otherwise. */
export function formatStorageSize(bytes: number): string {
  const n = Math.max(0, Number(bytes) || 0)
  const units = ['B', 'KB', 'MB', 'GB']
  let i = 0
  let v = n
  while (v >= 1024 && i < units.length - 1) {
    v /= 1024
    i++
  }
  return i === 0 ? `${Math.round(v)} B` : `${v.toFixed(2)} ${units[i]}`
}

/** The bar's fill in percent of the limit, 0 to 100. */
export function usedPercent(size: number, maxTotalMB: number): number {
  const limit = (Number(maxTotalMB) || 512) * 1_048_576
  return Math.min(100, Math.max(0, (size / limit) * 100))
}

export function overThreshold(size: number, maxTotalMB: number, thresholdPercent: number): boolean {
  const limit = (Number(maxTotalMB) || 512) * 1_048_576
  return size / limit >= (Number(thresholdPercent) || 85) / 100
}

/** The browser-cache tile's size, or null when the tile stays hidden. */
export function browserCacheBytes(u: StorageUsage): number | null {
  if (u.estimatedTotalBytes !== null) return Math.max(0, u.estimatedTotalBytes - u.messagesBytes - u.metaBytes - u.localStorageBytes)
  return u.cacheApiBytes > 0 ? u.cacheApiBytes : null
}

export type PolicyKey = 'retentionDays' | 'maxMessagesPerConversation' | 'maxTotalMB' | 'capacityThresholdPercent' | 'optimizeIntervalMinutes'

export const POLICY_BOUNDS: Record<PolicyKey, { fallback: number; min: number; max?: number }> = {
  retentionDays: { fallback: 30, min: 1 },
  maxMessagesPerConversation: { fallback: 5000, min: 100 },
  maxTotalMB: { fallback: 512, min: 1 },
  capacityThresholdPercent: { fallback: 85, min: 50, max: 99 },
  optimizeIntervalMinutes: { fallback: 10, min: 5 },
}

/** A number entry as a whole number: the fall-back when unreadable, raised to the minimum, capped. */
export function clampPolicy(key: PolicyKey, entry: unknown): number {
  const b = POLICY_BOUNDS[key]
  const n = typeof entry === 'number' ? entry : parseInt(String(entry ?? '').trim(), 10)
  if (!Number.isFinite(n)) return b.fallback
  const whole = Math.trunc(n)
  return Math.min(b.max ?? Infinity, Math.max(b.min, whole))
}

/** Policy values that are missing or out of range, with the fall-backs to put in their place. */
export function policyRepairs(storage: Record<string, unknown>): Partial<Record<PolicyKey, number>> {
  const out: Partial<Record<PolicyKey, number>> = {}
  for (const key of Object.keys(POLICY_BOUNDS) as PolicyKey[]) {
    const b = POLICY_BOUNDS[key]
    const v = storage[key]
    if (typeof v !== 'number' || !Number.isFinite(v) || v < b.min || (b.max !== undefined && v > b.max)) out[key] = b.fallback
  }
  return out
}

/** Local midnight of a "yyyy-MM-dd" date, in milliseconds; null when it is no date. */
export function localMidnight(date: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date.trim())
  if (!m) return null
  const t = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])).getTime()
  return Number.isFinite(t) ? t : null
}
