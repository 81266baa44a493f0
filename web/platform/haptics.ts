// Haptic feedback over the browser's vibration: a fixed-pattern helper and a tunable one with
// intensity and usage statistics. Both are silent where the page cannot vibrate.
import { ref } from 'vue'
import { isVibrationSupported, userAgent } from './host'

export const HAPTIC_PATTERNS = {
  light: [10],
  medium: [20],
  heavy: [30],
  success: [10, 50, 10],
  warning: [20, 100, 20],
  error: [30, 100, 30, 100, 30],
  selection: [5],
  impact: [15],
} as const

export type HapticPatternName = keyof typeof HAPTIC_PATTERNS

function vibrateNow(pattern: number | number[]): boolean {
  try {
    return navigator.vibrate(pattern)
  } catch (e) {
    console.warn('Vibration not supported:', e)
    return false
  }
}

export function useHapticFeedback() {
  const isSupported = isVibrationSupported()
  const vibrate = (pattern: number | number[]) => (isSupported ? vibrateNow(pattern) : false)
  const feedback = Object.fromEntries(
    (Object.keys(HAPTIC_PATTERNS) as HapticPatternName[]).map((name) => [name, () => vibrate([...HAPTIC_PATTERNS[name]])]),
  ) as Record<HapticPatternName, () => boolean>
  return { isSupported, vibrate, feedback }
}

export type HapticsPattern = HapticPatternName | 'notification'

export interface HapticsOptions {
  enabled?: boolean
  intensity?: number
  respectSilentMode?: boolean
}

export interface HapticUse {
  pattern: string
  timestamp: number
  duration: number
}

const MOBILE_VIBRATING_AGENTS = /Android|iPhone|iPad|iPod|BlackBerry|IEMobile|Opera Mini/i
const HISTORY_LIMIT = 100

const clamp01 = (n: number) => Math.min(1, Math.max(0, Number.isFinite(n) ? n : 0.5))

/** The vibration pattern of a named effect at an intensity of 0..1. */
export function hapticsPattern(name: string, intensity: number): number[] {
  const base = clamp01(intensity) * 100
  const r = (f: number) => Math.round(base * f)
  switch (name) {
    case 'light':
      return [r(0.3)]
    case 'medium':
      return [r(0.6)]
    case 'heavy':
      return [r(1)]
    case 'success':
      return [r(0.4), 50, r(0.6)]
    case 'warning':
      return [r(0.5), 100, r(0.5), 100, r(0.5)]
    case 'error':
      return [r(0.8), 100, r(0.8), 100, r(0.8)]
    case 'selection':
      return [r(0.2)]
    case 'impact':
      return [r(0.7)]
    case 'notification':
      return [r(0.3), 200, r(0.5), 200, r(0.3)]
    default:
      return [r(0.5)]
  }
}

export function useHaptics(options: HapticsOptions = {}) {
  const isSupported =
    typeof navigator !== 'undefined' && typeof navigator.vibrate === 'function' && MOBILE_VIBRATING_AGENTS.test(userAgent())
  const isEnabled = ref(options.enabled ?? true)
  const intensity = ref(clamp01(options.intensity ?? 0.5))
  const history = ref<HapticUse[]>([])

  function trigger(name: HapticsPattern | string): boolean {
    if (!isSupported || !isEnabled.value) return false
    const pattern = hapticsPattern(name, intensity.value)
    const ok = vibrateNow(pattern)
    history.value = [...history.value, { pattern: name, timestamp: Date.now(), duration: pattern.reduce((a, b) => a + b, 0) }].slice(-HISTORY_LIMIT)
    return ok
  }

  function setEnabled(on: boolean): void {
    isEnabled.value = on
    if (!on && isSupported) vibrateNow(0)
  }

  function setIntensity(value: number): void {
    intensity.value = clamp01(value)
  }

  function getStatistics() {
    const now = Date.now()
    const patternCounts: Record<string, number> = {}
    for (const use of history.value) patternCounts[use.pattern] = (patternCounts[use.pattern] ?? 0) + 1
    return {
      totalFeedback: history.value.length,
      recentFeedback: history.value.filter((u) => now - u.timestamp <= 60_000).length,
      patternCounts,
      averageIntensity: intensity.value,
      isEnabled: isEnabled.value,
      isSupported,
    }
  }

  const named = (n: HapticsPattern) => () => trigger(n)
  return {
    isSupported,
    isEnabled,
    intensity,
    trigger,
    light: named('light'),
    medium: named('medium'),
    heavy: named('heavy'),
    success: named('success'),
    warning: named('warning'),
    error: named('error'),
    selection: named('selection'),
    impact: named('impact'),
    notification: named('notification'),
    setEnabled,
    setIntensity,
    getStatistics,
    stop: () => isSupported && vibrateNow(0),
  }
}
