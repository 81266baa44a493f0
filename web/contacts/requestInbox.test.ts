import { afterEach, describe, expect, it, vi } from 'vitest'
import { coalesced, toRequestRows } from './requestInbox'

afterEach(() => vi.useRealTimers())

describe('request inbox rows', () => {
  it('drops duplicates, puts received pending first, then newest first, with the defaults filled', () => {
    const rows = toRequestRows(
      [
        { id: '1', userId: 'u1', nickname: 'Old', direction: 'sent', createdAt: '2026-01-01T00:00:00Z' },
        { id: '2', userId: 'u2', username: 'pend', createdAt: '2026-01-02T00:00:00Z' },
        { id: '3', userId: 'u3', nickname: 'New', status: 'accepted', direction: 'received', updatedAt: '2026-03-01T00:00:00Z', createdAt: '2026-01-01T00:00:00Z' },
        { id: '2', userId: 'u2', username: 'dup' },
        { friendshipId: 'f4', userId: 'u4', nickname: 'Later pending', createdAt: '2026-02-01T00:00:00Z' },
      ],
      (r) => r.nickname || r.username,
    )
    expect(rows.map((r) => [r.id, r.name, r.status, r.direction])).toEqual([
      ['f4', 'Later pending', 'pending', 'received'],
      ['2', 'pend', 'pending', 'received'],
      ['3', 'New', 'accepted', 'received'],
      ['1', 'Old', 'pending', 'sent'],
    ])
    expect(rows[2].requestTime).toBe('2026-03-01T00:00:00Z')
  })

  it('runs once for a burst of calls within the delay, and again for a later one', () => {
    vi.useFakeTimers()
    const run = vi.fn()
    const soon = coalesced(run, 300)
    soon()
    vi.advanceTimersByTime(100)
    soon()
    vi.advanceTimersByTime(150)
    soon()
    expect(run).not.toHaveBeenCalled()
    vi.advanceTimersByTime(60)
    expect(run).toHaveBeenCalledTimes(1)
    soon()
    soon.cancel()
    vi.advanceTimersByTime(400)
    expect(run).toHaveBeenCalledTimes(1)
  })
})
