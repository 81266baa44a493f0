import { afterEach, describe, expect, it, vi } from 'vitest'
import { CACHE_BATCH, CACHE_DELAY_MS, IncomingCacheWriter } from './incomingCache'

afterEach(() => vi.useRealTimers())

describe('IncomingCacheWriter', () => {
  it('writes a burst once it pauses, one write per conversation', async () => {
    vi.useFakeTimers()
    const writes: Array<[string, string[]]> = []
    const writer = new IncomingCacheWriter({
      save: async (c, records) => void writes.push([c, records.map((r) => String(r.id))]),
      now: () => Date.now(),
    })
    // A burst shorter than the longest wait.
    for (let i = 0; i < 4; i++) {
      writer.add(i % 2 ? 'b' : 'a', { id: `m${i}` })
      await vi.advanceTimersByTimeAsync(CACHE_DELAY_MS - 50)
    }
    expect(writes).toEqual([])
    await vi.advanceTimersByTimeAsync(CACHE_DELAY_MS)
    expect(writes).toEqual([
      ['a', ['m0', 'm2']],
      ['b', ['m1', 'm3']],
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

  it('writes a burst that does not pause in one batched write per wait, and at once when it grows large', async () => {
    vi.useFakeTimers()
    const batches: Array<Array<[string, number]>> = []
    const writer = new IncomingCacheWriter({
      save: async () => {
        throw new Error('per-conversation write not expected')
      },
      saveAll: async (b) => void batches.push(b.map(([c, records]) => [c, records.length])),
      now: () => Date.now(),
    })
    // One message every 100 ms: never a pause, so only the longest wait ends a batch.
    for (let i = 0; i < 25; i++) {
      writer.add(i % 2 ? 'b' : 'a', { id: `m${i}` })
      await vi.advanceTimersByTimeAsync(100)
    }
    expect(batches.length).toBeGreaterThanOrEqual(2)
    expect(batches[0]).toEqual([
      ['a', 5],
      ['b', 5],
    ])
    await writer.flush()
    expect(batches.flat().reduce((n, [, k]) => n + k, 0)).toBe(25)

    batches.length = 0
    for (let i = 0; i < CACHE_BATCH; i++) writer.add('a', { id: `n${i}` })
    await vi.advanceTimersByTimeAsync(0)
    expect(batches).toEqual([[['a', CACHE_BATCH]]])
  })

  it('when the batched write is refused, writes each conversation alone so one refusal costs only its own', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const writes: string[] = []
    const writer = new IncomingCacheWriter({
      saveAll: async () => {
        throw new Error('quota')
      },
      save: async (c) => {
        if (c === 'bad') throw new Error('quota')
        writes.push(c)
      },
      now: () => Date.now(),
    })
    writer.add('a', { id: '1' })
    writer.add('bad', { id: '2' })
    writer.add('c', { id: '3' })
    await writer.flush()
    expect(writes).toEqual(['a', 'c'])
  })
})
