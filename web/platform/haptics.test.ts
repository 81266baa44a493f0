import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { hapticsPattern, useHapticFeedback, useHaptics } from './haptics'
import { AGENTS, setUserAgent } from './testSupport'

const cleanups: (() => void)[] = []
const vibrate = vi.fn(() => true)
beforeEach(() => {
  vibrate.mockClear()
  Object.defineProperty(navigator, 'vibrate', { configurable: true, value: vibrate })
})
afterEach(() => {
  while (cleanups.length) cleanups.pop()!()
  delete (navigator as unknown as Record<string, unknown>).vibrate
})

describe('haptics', () => {
  it('vibrates fixed patterns only where the page can vibrate', () => {
    cleanups.push(setUserAgent(AGENTS.android))
    expect(useHapticFeedback().feedback.error()).toBe(true)
    expect(vibrate).toHaveBeenLastCalledWith([30, 100, 30, 100, 30])
    cleanups.push(setUserAgent(AGENTS.iphone))
    expect(useHapticFeedback().feedback.light()).toBe(false)
    expect(vibrate).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['light', 0.5, [15]],
    ['success', 0.5, [20, 50, 30]],
    ['notification', 1, [30, 200, 50, 200, 30]],
    ['other', 2, [50]],
    ['heavy', -1, [0]],
  ])('%s at %s is %j', (name, intensity, pattern) => expect(hapticsPattern(name, intensity)).toEqual(pattern))

  it('keeps statistics, clamps intensity and stops when disabled', () => {
    cleanups.push(setUserAgent(AGENTS.android))
    const h = useHaptics({ intensity: 3 })
    expect(h.intensity.value).toBe(1)
    h.light()
    h.light()
    h.success()
    h.setEnabled(false)
    expect(vibrate).toHaveBeenLastCalledWith(0)
    expect(h.light()).toBe(false)
    expect(h.getStatistics()).toMatchObject({ totalFeedback: 3, recentFeedback: 3, patternCounts: { light: 2, success: 1 }, isEnabled: false })
  })

  it('is unsupported on desktop agents', () => {
    cleanups.push(setUserAgent(AGENTS.linux))
    const h = useHaptics()
    expect(h.isSupported).toBe(false)
    expect(h.heavy()).toBe(false)
    expect(vibrate).not.toHaveBeenCalled()
  })
})
