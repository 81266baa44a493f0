// Haptic pulses of the frame's banner and toasts. The platform layer installs the real
// implementation (mobile bridge or vibration); without one a pulse does nothing.
export type HapticKind = 'light' | 'success' | 'warning' | 'error'
let impl: ((kind: HapticKind) => void) | null = null
export function setHapticImpl(fn: ((kind: HapticKind) => void) | null): void {
  impl = fn
}
export function hapticPulse(kind: HapticKind): void {
  try {
    impl?.(kind)
  } catch {
    /* haptics are decoration */
  }
}
