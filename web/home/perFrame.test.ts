import { describe, expect, it } from 'vitest'
import { effectScope, shallowRef } from 'vue'
import { followPerFrame, type FrameClock } from './perFrame'

function manualClock() {
  const queued = new Map<number, () => void>()
  let next = 1
  const clock: FrameClock = {
    request(fn) {
      queued.set(next, fn)
      return next++
    },
    cancel: (h) => void queued.delete(h),
  }
  const frame = () => {
    const fns = [...queued.values()]
    queued.clear()
    for (const fn of fns) fn()
  }
  return { clock, frame, waiting: () => queued.size }
}

describe('followPerFrame', () => {
  it('takes the newest value once per frame, however often it changed', () => {
    const { clock, frame, waiting } = manualClock()
    const source = shallowRef([1])
    const view = followPerFrame(() => source.value, clock)
    expect(view.value).toEqual([1])
    for (let i = 2; i <= 500; i++) source.value = [i]
    expect(view.value).toEqual([1])
    expect(waiting()).toBe(1)
    frame()
    expect(view.value).toEqual([500])
    frame()
    expect(waiting()).toBe(0)
    source.value = [7]
    frame()
    expect(view.value).toEqual([7])
  })

  it('reads its source once a frame, not once per change, and follows what the newest read used', () => {
    const { clock, frame } = manualClock()
    const a = shallowRef(1)
    const b = shallowRef(10)
    const useB = shallowRef(false)
    let reads = 0
    const view = followPerFrame(() => {
      reads++
      return useB.value ? b.value : a.value
    }, clock)
    for (let i = 2; i <= 100; i++) a.value = i
    expect(reads).toBe(1)
    frame()
    expect([view.value, reads]).toEqual([100, 2])
    useB.value = true
    frame()
    expect(view.value).toBe(10)
    b.value = 11
    frame()
    expect(view.value).toBe(11)
  })

  it('takes a change at once, before any frame, while the shown value asks for it', async () => {
    const { clock, frame, waiting } = manualClock()
    const source = shallowRef<number[]>([])
    const view = followPerFrame(() => source.value, clock, { takeAtOnce: (shown) => shown.length === 0, atMostEveryMs: 100, now: () => 0 })
    source.value = [1]
    source.value = [1, 2]
    // Within the task nothing changes yet; by its end the newest value is shown, with no frame.
    expect(view.value).toEqual([])
    await Promise.resolve()
    expect(view.value).toEqual([1, 2])
    expect(waiting()).toBe(0)
    // Once filled, changes wait for frames (and the least gap) again.
    source.value = [3]
    await Promise.resolve()
    expect(view.value).toEqual([1, 2])
    expect(waiting()).toBe(1)
    frame()
    expect(view.value).toEqual([1, 2])
  })

  it('with a least gap, a burst is taken at most that often and a change after a quiet spell at the next frame', () => {
    const { clock, frame } = manualClock()
    let t = 0
    const source = shallowRef(0)
    const view = followPerFrame(() => source.value, clock, { atMostEveryMs: 100, now: () => t })
    const shown: number[] = []
    // A burst of one change per 16 ms frame for a second.
    for (let i = 1; i <= 60; i++) {
      source.value = i
      t += 16
      frame()
      if (shown.at(-1) !== view.value) shown.push(view.value)
    }
    expect(shown.length).toBeGreaterThanOrEqual(9)
    expect(shown.length).toBeLessThanOrEqual(11)
    expect(shown.at(-1)).toBeGreaterThan(52)
    // The burst's last value is taken once the gap has passed.
    for (let k = 0; k < 7; k++) {
      t += 16
      frame()
    }
    expect(view.value).toBe(60)
    t += 1_000
    source.value = 61
    frame()
    expect(view.value).toBe(61)
  })

  it('under a share of the time, waits longer after a costly update, up to its longest gap, and no longer once updates are cheap again', () => {
    const { clock, frame } = manualClock()
    let t = 0
    const drawn: Array<() => void> = []
    const source = shallowRef(0)
    const view = followPerFrame(() => source.value, clock, {
      atMostEveryMs: 100,
      busyShare: 0.2,
      longestGapMs: 500,
      now: () => t,
      afterFrame: (fn) => void drawn.push(fn),
    })
    // Each update is drawn `cost` ms after it was taken; changes come every 16 ms frame.
    const burst = (cost: number, until: number): number[] => {
      const taken: number[] = []
      while (t < until) {
        source.value++
        t += 16
        const before = view.value
        frame()
        if (view.value !== before) {
          taken.push(t)
          t += cost
          drawn.splice(0).forEach((fn) => fn())
        }
      }
      return taken
    }
    const gaps = (taken: number[]) => taken.slice(1).map((at, i) => at - taken[i])
    // 40 ms to draw: a fifth of the time means an update every 200 ms.
    const costly = gaps(burst(40, 2_000))
    expect(Math.min(...costly.slice(1))).toBeGreaterThanOrEqual(200)
    expect(Math.max(...costly.slice(1))).toBeLessThan(200 + 16 + 40)
    // 300 ms to draw: held to the longest gap.
    const slow = gaps(burst(300, 6_000))
    expect(Math.max(...slow.slice(1))).toBeLessThan(500 + 16 + 300)
    expect(Math.min(...slow.slice(1))).toBeGreaterThanOrEqual(500)
    // Cheap again: back to the least gap.
    const cheap = gaps(burst(2, 8_000))
    expect(Math.max(...cheap.slice(1))).toBeLessThan(100 + 16 + 2)
    // After a quiet spell a change shows on the next frame, whatever the last gap was.
    burst(300, 9_000)
    t += 1_000
    source.value = -1
    frame()
    expect(view.value).toBe(-1)
  })

  it('asks for no frame once its scope is gone, and drops the one it asked for', () => {
    const { clock, frame, waiting } = manualClock()
    const source = shallowRef(1)
    const scope = effectScope()
    const view = scope.run(() => followPerFrame(() => source.value, clock))!
    source.value = 2
    scope.stop()
    expect(waiting()).toBe(0)
    source.value = 3
    frame()
    expect(view.value).toBe(1)
    expect(waiting()).toBe(0)
  })
})
