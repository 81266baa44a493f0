import { afterEach, describe, expect, it, vi } from 'vitest'
import { CACHE_DELAY_MS, IncomingCacheWriter } from './incomingCache'

afterEach(() => vi.useRealTimers())

describe('IncomingCacheWriter', () => {
  it('writes a burst once it pauses, one write per conversation', async () => {
    vi.useFakeTimers()
    const writes: Array<[string, string[]]> = []
    const writer = new IncomingCacheWriter({
      save: async (c, records) => void writes.push([c, records.map((r) => String(r.id))]),
      now: () => Date.now(),
    })
    for (let i = 0; i < 6; i++) {
      writer.add(i % 2 ? 'b' : 'a', { id: `m${i}` })
      await vi.advanceTimersByTimeAsync(CACHE_DELAY_MS - 50)
    }
    expect(writes).toEqual([])
    await vi.advanceTimersByTimeAsync(CACHE_DELAY_MS)
    expect(writes).toEqual([
      ['a', ['m0', 'm2', 'm4']],
      ['b', ['m1', 'm3', 'm5']],
    ])
  })

  it('flush writes at once, in order after earlier writes, and a failed write does not stop later ones', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const writes: string[] = []
    const writer = new IncomingCacheWriter({
      save: async (c) => {
        if (c === 'bad') throw new Error('quota')
        writes.push(c)
      },
      now: () => Date.now(),
    })
    writer.add('bad', { id: 'x' })
    writer.add('a', { id: 'y' })
    await writer.flush()
    writer.add('c', { id: 'z' })
    await writer.flush()
    expect(writes).toEqual(['a', 'c'])
  })
})
