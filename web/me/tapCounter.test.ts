import { afterEach, describe, expect, it, vi } from 'vitest'
import { createTapCounter } from './tapCounter'

afterEach(() => vi.useRealTimers())

describe('version taps', () => {
  it('hints at 3, 2 and 1 remaining taps and opens on the tenth', () => {
    vi.useFakeTimers()
    const c = createTapCounter()
    const out = Array.from({ length: 10 }, () => c.tap())
    expect(out.slice(0, 6).every((o) => o.kind === 'none')).toBe(true)
    expect(out.slice(6)).toEqual([{ kind: 'hint', remaining: 3 }, { kind: 'hint', remaining: 2 }, { kind: 'hint', remaining: 1 }, { kind: 'open' }])
    expect(c.tap()).toEqual({ kind: 'none' })
  })

  it('a pause of more than three seconds starts the count again', () => {
    vi.useFakeTimers()
    const c = createTapCounter()
    for (let i = 0; i < 8; i++) c.tap()
    vi.advanceTimersByTime(2_999)
    expect(c.tap()).toEqual({ kind: 'hint', remaining: 1 })
    vi.advanceTimersByTime(3_001)
    expect(c.tap()).toEqual({ kind: 'none' })
  })
})
