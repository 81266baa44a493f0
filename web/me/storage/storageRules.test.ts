import { describe, expect, it } from 'vitest'
import { browserCacheBytes, clampPolicy, formatStorageSize, localMidnight, overThreshold, policyRepairs, usedPercent, type StorageUsage } from './storageRules'

describe('policy fields', () => {
  it.each([
    ['capacityThresholdPercent', '120', 99],
    ['capacityThresholdPercent', '10', 50],
    ['capacityThresholdPercent', 'abc', 85],
    ['capacityThresholdPercent', '', 85],
    ['retentionDays', '0', 1],
    ['retentionDays', '7.9', 7],
    ['maxMessagesPerConversation', '20', 100],
    ['optimizeIntervalMinutes', '1', 5],
  ] as const)('%s entry %s saves %i', (key, entry, want) => {
    expect(clampPolicy(key, entry)).toBe(want)
  })

  it('repairs only missing or out-of-range values when auto-optimisation is switched on', () => {
    expect(policyRepairs({ retentionDays: 0, maxMessagesPerConversation: 200, maxTotalMB: 64, capacityThresholdPercent: 100 })).toEqual({
      retentionDays: 30,
      capacityThresholdPercent: 85,
      optimizeIntervalMinutes: 10,
    })
  })
})

describe('usage display', () => {
  it('never fills the bar past 100 and marks it at the threshold', () => {
    const mb = 1_048_576
    expect(usedPercent(2048 * mb, 512)).toBe(100)
    expect(usedPercent(256 * mb, 512)).toBe(50)
    expect(overThreshold(435 * mb, 512, 85)).toBe(false)
    expect(overThreshold(436 * mb, 512, 85)).toBe(true)
  })

  it('shows the browser-cache tile only with an estimate or cached responses', () => {
    const base: StorageUsage = { messagesBytes: 100, metaBytes: 50, localStorageBytes: 20, cacheApiBytes: 0, estimatedTotalBytes: null, totalBytes: 170 }
    expect(browserCacheBytes(base)).toBeNull()
    expect(browserCacheBytes({ ...base, cacheApiBytes: 30 })).toBe(30)
    expect(browserCacheBytes({ ...base, estimatedTotalBytes: 100 })).toBe(0)
    expect(browserCacheBytes({ ...base, estimatedTotalBytes: 1000 })).toBe(830)
  })

  it('formats sizes with no decimals for bytes and two above', () => {
    expect([formatStorageSize(1023), formatStorageSize(1536), formatStorageSize(5 * 1_048_576)]).toEqual(['1023 B', '1.50 KB', '5.00 MB'])
  })

  it('cleans by date from local midnight of the chosen day', () => {
    expect(localMidnight('2024-03-05')).toBe(new Date(2024, 2, 5).getTime())
    expect(localMidnight('03/05/2024')).toBeNull()
  })
})
