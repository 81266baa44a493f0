// Device identity sent with every service call: a stable id per install plus, inside a shell,
// what the OS-information plug-in reports.
import { getShellBridge, isDesktopShell } from './host'

export const DEVICE_ID_KEY = 'velnor_device_id'
const BRAND_NAME = 'Orvane'

export interface DeviceInfo {
  platform: string
  arch: string
  version: string
  deviceName: string
  osDisplay: string
  source: 'shell' | 'ua'
}

function randomBase36(n: number): string {
  let s = ''
  while (s.length < n) s += Math.random().toString(36).slice(2)
  return s.slice(0, n)
}

function newDeviceId(): string {
  const c = typeof crypto !== 'undefined' ? crypto : undefined
  if (c && typeof c.randomUUID === 'function') return c.randomUUID().replace(/-/g, '')
  return `web_${Date.now()}_${randomBase36(12)}`
}

/** The stored device id; a missing or short one (under 16 characters) is replaced. */
export function getDeviceId(): string {
  try {
    const stored = localStorage.getItem(DEVICE_ID_KEY)
    if (stored && stored.length >= 16) return stored
    const id = newDeviceId()
    localStorage.setItem(DEVICE_ID_KEY, id)
    return id
  } catch {
    return ''
  }
}

const OS_NAMES: Record<string, string> = {
  windows: 'Windows',
  macos: 'macOS',
  linux: 'Linux',
  android: 'Android',
  ios: 'iOS',
  freebsd: 'FreeBSD',
  dragonfly: 'DragonFly',
  netbsd: 'NetBSD',
  openbsd: 'OpenBSD',
  solaris: 'Solaris',
}

export function parseFromUserAgent(uaIn?: string): DeviceInfo {
  const ua = uaIn ?? (typeof navigator !== 'undefined' ? navigator.userAgent : '')
  const l = ua.toLowerCase()
  let platform = 'unknown'
  let os = '未知'
  if (l.includes('windows')) {
    platform = 'windows'
    const m = /windows nt ([\d.]+)/i.exec(ua)
    os = m ? `Windows ${m[1] === '10.0' ? '10' : m[1]}` : 'Windows'
  } else if (l.includes('macintosh') || l.includes('mac os')) {
    platform = 'macos'
    const m = /mac os x ([\d_.]+)/i.exec(ua)
    os = m ? `macOS ${m[1].replace('_', '.')}` : 'macOS'
  } else if (l.includes('android')) {
    platform = 'android'
    const m = /android ([\d.]+)/i.exec(ua)
    os = m ? `Android ${m[1]}` : 'Android'
  } else if (l.includes('iphone') || l.includes('ipad')) {
    platform = 'ios'
    const m = /os ([\d_]+) like mac os x/i.exec(ua)
    os = m ? `iOS ${m[1].replace(/_/g, '.')}` : 'iOS'
  } else if (l.includes('linux')) {
    platform = 'linux'
    os = 'Linux'
  }
  let browser = '未知'
  let m: RegExpExecArray | null
  if ((m = /edg(?:e|a|ios)?\/(\d+)/i.exec(ua))) browser = `Edge ${m[1]}`
  else if ((m = /chrome\/(\d+)/i.exec(ua))) browser = `Chrome ${m[1]}`
  else if ((m = /firefox\/(\d+)/i.exec(ua))) browser = `Firefox ${m[1]}`
  else if (/safari/i.test(ua) && (m = /version\/(\d+)/i.exec(ua))) browser = `Safari ${m[1]}`
  const arch = /aarch64|arm64/i.test(ua) ? 'aarch64' : /x64|x86_64/i.test(ua) ? 'x86_64' : 'unknown'
  return { platform, arch, version: '', deviceName: `${os} - ${browser}`, osDisplay: os, source: 'ua' }
}

let cachedInfo: Promise<DeviceInfo> | null = null
let resolvedInfo: DeviceInfo | null = null

/** Inside a shell: the OS-information plug-in's answer (cached); otherwise the user agent. */
export function getDeviceInfo(): Promise<DeviceInfo> {
  if (!isDesktopShell()) return Promise.resolve(parseFromUserAgent())
  if (cachedInfo) return cachedInfo
  cachedInfo = (async () => {
    const bridge = getShellBridge()
    try {
      if (!bridge) throw new Error('no shell bridge')
      const [platform, arch, version] = await Promise.all([
        bridge.invoke<string>('plugin:os|platform', {}),
        bridge.invoke<string>('plugin:os|arch', {}),
        bridge.invoke<string>('plugin:os|version', {}),
      ])
      const name = OS_NAMES[String(platform)] ?? String(platform)
      const osDisplay = version ? `${name} ${version}` : name
      return (resolvedInfo = {
        platform: String(platform),
        arch: String(arch),
        version: String(version ?? ''),
        deviceName: `${osDisplay} - ${BRAND_NAME}`,
        osDisplay,
        source: 'shell' as const,
      })
    } catch (e) {
      console.warn('[device] OS information unavailable:', e instanceof Error ? e.message : String(e))
      return (resolvedInfo = parseFromUserAgent())
    }
  })()
  return cachedInfo
}

/** Header values must be ISO-8859-1; anything outside printable ASCII is percent-encoded. */
export function encodeHeaderValue(value: string): string {
  return /^[\x20-\x7e]*$/.test(value) ? value : encodeURIComponent(value)
}

/** Without an argument, the information `getDeviceInfo` has already produced (if any). */
export function toDeviceHeaders(given?: DeviceInfo | null): Record<string, string> {
  const info = given === undefined ? resolvedInfo : given
  const headers: Record<string, string> = { 'X-Device-Id': getDeviceId() }
  if (info) {
    headers['X-Device-Platform'] = encodeHeaderValue(info.platform)
    headers['X-Device-Arch'] = encodeHeaderValue(info.arch)
    headers['X-Device-OS-Version'] = encodeHeaderValue(info.version)
    headers['X-Device-Name'] = encodeHeaderValue(info.deviceName)
  }
  return headers
}

export function resetDeviceInfoForTests(): void {
  cachedInfo = null
  resolvedInfo = null
}
