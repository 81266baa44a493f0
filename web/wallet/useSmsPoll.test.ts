import { afterEach, describe, expect, it, vi } from 'vitest'
import { startPoll } from './useSmsPoll'

afterEach(() => vi.useRealTimers())

describe('startPoll', () => {
  it('reads at once and every 5 s after a read ends, never overlapping, and stops', async () => {
    vi.useFakeTimers()
    let running = 0
    let most = 0
    let reads = 0
    let release: () => void = () => {}
    const read = () => {
      reads += 1
      running += 1
      most = Math.max(most, running)
      return new Promise<void>((resolve) => {
        release = () => {
          running -= 1
          resolve()
        }
      })
    }
    const stop = startPoll(read)
    expect(reads).toBe(1)
    await vi.advanceTimersByTimeAsync(20_000) // the first read is still out: nothing new starts
    expect(reads).toBe(1)
    release()
    await vi.advanceTimersByTimeAsync(4_999)
    expect(reads).toBe(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(reads).toBe(2)
    release()
    stop()
    await vi.advanceTimersByTimeAsync(30_000)
    expect(reads).toBe(2)
    expect(most).toBe(1)
  })

  it('keeps polling after a failed read', async () => {
    vi.useFakeTimers()
    let reads = 0
    const stop = startPoll(async () => {
      reads += 1
      throw new Error('offline')
    })
    await vi.advanceTimersByTimeAsync(10_000)
    expect(reads).toBe(3)
    stop()
  })
})
