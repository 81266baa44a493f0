// Which kind of host runs the page: the desktop shell, a mobile shell of the same framework,
// or a plain browser. The shell injects its bridge object before any page script runs.

export interface ShellBridge {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>
  listen?(event: string, handler: (payload: unknown) => void): unknown
  unlisten?(event: string, handler: (payload: unknown) => void): unknown
}

declare global {
  interface Window {
    __VELNOR_SHELL__?: ShellBridge
    /** Optional global script object; the desktop shell never injects it. */
    __VELNOR__?: unknown
    Capacitor?: { isNativePlatform?: () => boolean }
  }
}

const SHELL_SCHEMES = ['velnor:', 'hotbundle:', 'asset:']
const SHELL_HOSTS = ['velnor.localhost', 'asset.localhost']

let probed: boolean | null = null
let probing: Promise<boolean> | null = null

export function getShellBridge(): ShellBridge | null {
  if (typeof window === 'undefined') return null
  const b = window.__VELNOR_SHELL__
  return b && typeof b.invoke === 'function' ? b : null
}

/** The framework's global script object (not present in the desktop shell). */
export function hasShellGlobal(): boolean {
  return typeof window !== 'undefined' && window.__VELNOR__ != null
}

export function isShellLocation(loc?: { protocol: string; hostname: string }): boolean {
  const l = loc ?? (typeof window !== 'undefined' ? window.location : undefined)
  if (!l) return false
  if (SHELL_SCHEMES.includes(l.protocol)) return true
  const host = (l.hostname || '').toLowerCase()
  return SHELL_HOSTS.includes(host) || host.endsWith('.localhost')
}

/** True inside any shell, desktop or mobile. */
export function isDesktopShell(): boolean {
  if (typeof window === 'undefined') return false
  if (probed === true) return true
  if (getShellBridge() || hasShellGlobal()) return true
  return isShellLocation()
}

function mobileAgent(): boolean {
  const ua = (typeof navigator !== 'undefined' ? navigator.userAgent : '').toLowerCase()
  return ua.includes('android') || ua.includes('iphone') || ua.includes('ipad')
}

export function isMobileShell(): boolean {
  return isDesktopShell() && mobileAgent()
}

/** Asks the shell once for OS information; remembers whether it answered. */
export function probeShellEnv(): Promise<boolean> {
  if (probed !== null) return Promise.resolve(probed)
  if (probing) return probing
  probing = (async () => {
    const bridge = getShellBridge()
    let ok = false
    if (bridge) {
      try {
        await bridge.invoke('plugin:os|arch', {})
        ok = true
      } catch {
        try {
          await bridge.invoke('plugin:device-info|device', {})
          ok = true
        } catch {
          ok = false
        }
      }
    }
    probed = ok
    probing = null
    return ok
  })()
  return probing
}

export type HostPlatform = 'shell' | 'capacitor' | 'web'

export function getPlatform(): HostPlatform {
  if (typeof window === 'undefined') return 'web'
  const ua = typeof navigator !== 'undefined' ? navigator.userAgent : ''
  if (hasShellGlobal() || /VelnorFramework\//.test(ua)) return 'shell'
  try {
    if (window.Capacitor?.isNativePlatform?.()) return 'capacitor'
  } catch {
    /* not a hybrid host */
  }
  return 'web'
}

/** Test seam: forget the cached probe answer. */
export function resetShellProbeForTests(): void {
  probed = null
  probing = null
}
