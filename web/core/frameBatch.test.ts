import { afterEach, describe, expect, it, vi } from 'vitest'
import { frameBatch, tasksAfterFrames } from './frameBatch'

afterEach(() => {
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

// Frames that come only when the test says so (or never, as in a hidden window).
function stubFrames() {
  const queued = new Map<number, FrameRequestCallback>()
  let next = 1
  vi.stubGlobal('requestAnimationFrame', (fn: FrameRequestCallback) => (queued.set(next, fn), next++))
  vi.stubGlobal('cancelAnimationFrame', (h: number) => void queued.delete(h))
  return {
    frame() {
      const fns = [...queued.values()]
      queued.clear()
      fns.forEach((fn) => fn(0))
    },
    waiting: () => queued.size,
  }
}

describe('frameBatch', () => {
  it('runs the work once on the next frame however often it was asked, and again for asks after it', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const frames = stubFrames()
    let state = 0
    const seen: number[] = []
    const batch = frameBatch(() => seen.push(state))
    for (state = 1; state <= 500; state++) batch.schedule()
    state = 500
    expect(seen).toEqual([])
    expect(frames.waiting()).toBe(1)
    frames.frame()
    expect(seen).toEqual([500])
    // The timer armed beside the frame does not run it a second time.
    vi.advanceTimersByTime(1_000)
    expect(seen).toEqual([500])
    state = 501
    batch.schedule()
    frames.frame()
    expect(seen).toEqual([500, 501])
  })

  it('runs without a frame (a hidden window) by its timer, and flush and cancel act on what waits', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const frames = stubFrames()
    const work = vi.fn()
    const batch = frameBatch(work)
    batch.schedule()
    vi.advanceTimersByTime(99)
    expect(work).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(work).toHaveBeenCalledTimes(1)
    frames.frame()
    expect(work).toHaveBeenCalledTimes(1)

    batch.schedule()
    batch.flush()
    expect(work).toHaveBeenCalledTimes(2)
    batch.flush()
    frames.frame()
    vi.advanceTimersByTime(200)
    expect(work).toHaveBeenCalledTimes(2)

    batch.schedule()
    expect(batch.pending).toBe(true)
    batch.cancel()
    frames.frame()
    vi.advanceTimersByTime(200)
    expect(work).toHaveBeenCalledTimes(2)
    expect(batch.pending).toBe(false)
  })

  it('with a least gap, runs a burst of asks at most that often, flushes at once, and runs an ask after a quiet spell on the next frame', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const frames = stubFrames()
    let t = 0
    const ran: number[] = []
    const batch = frameBatch(() => ran.push(t), undefined, { atMostEveryMs: 200, now: () => t })
    // An ask every 16 ms frame for a second.
    for (; t < 1_000; t += 16) {
      batch.schedule()
      frames.frame()
    }
    const gaps = ran.slice(1).map((at, i) => at - ran[i])
    expect(ran.length).toBeGreaterThanOrEqual(4)
    expect(Math.min(...gaps)).toBeGreaterThanOrEqual(200)
    expect(Math.max(...gaps)).toBeLessThan(200 + 16)
    // A flush does not wait for the gap.
    batch.schedule()
    batch.flush()
    expect(ran.at(-1)).toBe(t)
    t += 1_000
    batch.schedule()
    frames.frame()
    expect(ran.at(-1)).toBe(t)
  })
})

describe('tasksAfterFrames', () => {
  const settle = () => new Promise((r) => setTimeout(r, 20))

  it('runs the work in a task of its own after the frame, not inside the frame callback', async () => {
    const frames = stubFrames()
    const seen: string[] = []
    tasksAfterFrames.request(() => seen.push('work'))
    await settle()
    expect(seen).toEqual([])
    frames.frame()
    seen.push('frame done')
    await settle()
    expect(seen).toEqual(['frame done', 'work'])
  })

  it('a cancelled request runs nothing, whether cancelled before its frame or between the frame and its task', async () => {
    const frames = stubFrames()
    const seen: string[] = []
    const early = tasksAfterFrames.request(() => seen.push('early'))
    const late = tasksAfterFrames.request(() => seen.push('late'))
    tasksAfterFrames.request(() => seen.push('kept'))
    tasksAfterFrames.cancel(early)
    frames.frame()
    tasksAfterFrames.cancel(late)
    await settle()
    expect(seen).toEqual(['kept'])
  })
})
