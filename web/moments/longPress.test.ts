import { afterEach, describe, expect, it, vi } from 'vitest'
import { createLongPress } from './longPress'

const touch = (x: number, y: number) => ({ touches: [{ clientX: x, clientY: y }] }) as unknown as TouchEvent

afterEach(() => vi.useRealTimers())

describe('createLongPress', () => {
  it('opens after 500 ms held still, at the first touch point', () => {
    vi.useFakeTimers()
    const open = vi.fn()
    const press = createLongPress<string>(open)
    press.start('c1', touch(10, 20))
    press.move(touch(18, 26)) // 10 px exactly: still a hold
    vi.advanceTimersByTime(499)
    expect(open).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(open).toHaveBeenCalledWith('c1', 10, 20)
  })

  it('a move past 10 px or an early release opens nothing', () => {
    vi.useFakeTimers()
    const open = vi.fn()
    const press = createLongPress<string>(open)
    press.start('a', touch(0, 0))
    press.move(touch(11, 0))
    press.start('b', touch(0, 0))
    press.end()
    vi.advanceTimersByTime(1000)
    expect(open).not.toHaveBeenCalled()
  })
})
