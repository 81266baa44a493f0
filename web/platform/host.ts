// Which kind of host runs the page: the desktop shell, a mobile shell of the same framework,
// or a plain browser. The shell injects its bridge object before any page script runs.

/** What the shell hands a listener: the event's name, the listener's id and the payload. */
export interface ShellEventMessage<T = unknown> {
  event: string
  id?: number
  payload: T
}

export interface ShellBridge {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>
  /** A call whose answer is not needed: no reply comes back; a refusal is only logged by the shell. */
  invokeQuiet?(cmd: string, args?: Record<string, unknown>): void
  /** The shell's bridge resolves with the function that stops listening. */
  listen?(event: string, handler: (message: unknown) => void): unknown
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

/** The user-agent marks of a mobile host; every mobile test in the app uses this one list. */
export const MOBILE_SHELL_AGENTS = ['android', 'iphone', 'ipad'] as const

let probed: boolean | null = null
let probing: Promise<boolean> | null = null

export function userAgent(): string {
  return typeof navigator !== 'undefined' ? navigator.userAgent || '' : ''
}

/** A user agent of a phone or tablet the mobile shells run on. */
export function isMobileAgent(ua: string = userAgent()): boolean {
  const l = ua.toLowerCase()
  return MOBILE_SHELL_AGENTS.some((s) => l.includes(s))
}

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

export function isMobileShell(): boolean {
  return isDesktopShell() && isMobileAgent()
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
  if (hasShellGlobal() || /VelnorFramework\//.test(userAgent())) return 'shell'
  try {
    if (window.Capacitor?.isNativePlatform?.()) return 'capacitor'
  } catch {
    /* not a hybrid host */
  }
  return 'web'
}

// ---- small tests shared by notifications and haptics ------------------------------------------

export function isIOSDevice(ua: string = userAgent()): boolean {
  return /iPad|iPhone|iPod/.test(ua)
}

export function isStandaloneWebApp(): boolean {
  if (typeof window === 'undefined') return false
  try {
    if (window.matchMedia?.('(display-mode: standalone)').matches) return true
  } catch {
    /* no media queries */
  }
  return (navigator as Navigator & { standalone?: boolean }).standalone === true
}

export function isIOSSafariWeb(): boolean {
  return isIOSDevice() && !hasShellGlobal() && !isStandaloneWebApp()
}

/** iOS pages outside a home-screen web app have no notifications. */
export function isNotificationSupported(): boolean {
  if (typeof window === 'undefined' || typeof window.Notification === 'undefined') return false
  return hasShellGlobal() || !(isIOSDevice() && !isStandaloneWebApp())
}

export function isVibrationSupported(): boolean {
  if (typeof navigator === 'undefined' || typeof navigator.vibrate !== 'function') return false
  const ua = userAgent()
  return !hasShellGlobal() && !isIOSDevice(ua) && /Android|BlackBerry|IEMobile|Opera Mini/i.test(ua)
}

export type DevicePlatform = 'ios' | 'android' | 'mac' | 'windows' | 'linux' | 'web'

export interface PlatformInfo {
  platform: DevicePlatform
  isIOS: boolean
  isAndroid: boolean
  isMac: boolean
  isWindows: boolean
  isLinux: boolean
  isWeb: true
  hasShellGlobal: boolean
  isIOSSafariWeb: boolean
  isStandaloneWebApp: boolean
  capabilities: { supportsNotificationAPI: boolean; supportsVibration: boolean; supportsSound: true }
}

export function devicePlatform(ua: string = userAgent()): DevicePlatform {
  if (/iPad|iPhone|iPod/.test(ua)) return 'ios'
  if (/Android/i.test(ua)) return 'android'
  if (/Macintosh|Mac OS X/.test(ua)) return 'mac'
  if (/Windows NT/.test(ua)) return 'windows'
  if (/Linux/i.test(ua)) return 'linux'
  return 'web'
}

/** The device the page runs on and what it can do. */
export function usePlatform(): PlatformInfo {
  const platform = devicePlatform()
  return {
    platform,
    isIOS: platform === 'ios',
    isAndroid: platform === 'android',
    isMac: platform === 'mac',
    isWindows: platform === 'windows',
    isLinux: platform === 'linux',
    isWeb: true,
    hasShellGlobal: hasShellGlobal(),
    isIOSSafariWeb: isIOSSafariWeb(),
    isStandaloneWebApp: isStandaloneWebApp(),
    capabilities: {
      supportsNotificationAPI: isNotificationSupported(),
      supportsVibration: isVibrationSupported(),
      supportsSound: true,
    },
  }
}

/** Test seam: forget the cached probe answer. */
export function resetShellProbeForTests(): void {
  probed = null
  probing = null
}
