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
