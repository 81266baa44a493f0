// What the diagnostics panel knows about the host: client kind, device, addresses, and which
// shell plug-ins answer.
import type { ShellBridge } from '@/platform/host'
import { APP_VERSION, type PanelEnvironment } from './report'

/** The plug-ins in probing order. */
export const PLUGIN_NAMES = ['os', 'http', 'websocket', 'shell', 'clipboard', 'opener', 'fs', 'dialog', 'notification', 'process', 'updater'] as const

export const PROBE_TIMEOUT = 2000
export const PROBE_DEADLINE = 8000

export const CLIENT_WEB = '网页版'
export const CLIENT_DESKTOP = '桌面客户端'
export const CLIENT_MOBILE = '移动客户端'

// Calls that change nothing: the OS query reads, every other plug-in is asked for an operation
// it does not have, so only the bridge's own routing answers.
function probeCall(name: string): [string, Record<string, unknown>] {
  return name === 'os' ? ['plugin:os|platform', {}] : [`plugin:${name}|__probe__`, {}]
}

function isMissing(error: unknown, name: string): boolean {
  const text = error instanceof Error ? error.message : String(error)
  return new RegExp(`^plugin ${name} not found$`).test(text.trim())
}

/** Found when the bridge answers anything but "plugin … not found" within the time-out. */
function probeOne(bridge: ShellBridge, name: string, timeout: number): Promise<boolean> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), timeout)
    const done = (found: boolean) => {
      clearTimeout(timer)
      resolve(found)
    }
    try {
      const [cmd, args] = probeCall(name)
      bridge.invoke(cmd, args).then(
        () => done(true),
        (e) => done(!isMissing(e, name)),
      )
    } catch {
      done(false)
    }
  })
}

/** The plug-ins that answered, in probing order; stops at the deadline with what it found. */
export async function probePlugins(bridge: ShellBridge | null, timeout = PROBE_TIMEOUT, deadline = PROBE_DEADLINE): Promise<string[]> {
  if (!bridge) return []
  const found: string[] = []
  let stopped = false
  let timer: ReturnType<typeof setTimeout> | undefined
  const all = (async () => {
    for (const name of PLUGIN_NAMES) {
      if (stopped) return
      const ok = await probeOne(bridge, name, timeout)
      if (ok && !stopped) found.push(name)
    }
  })()
  const stop = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, deadline)
  })
  await Promise.race([all, stop])
  stopped = true
  clearTimeout(timer)
  return [...found]
}

const MOBILE_AGENT = /android|iphone|ipad/i

export interface DeviceFacts {
  platform: string
  arch: string
  osDisplay?: string
  version?: string
}

export interface EnvironmentSources {
  location: { hostname: string; protocol: string }
  userAgent: string
  bridge: ShellBridge | null
  hasShellGlobal: boolean
  isDesktopShell(): boolean
  isMobileShell(): boolean
  apiBase(): string
  socketAddress(): string
  deviceInfo(): Promise<DeviceFacts>
  probe(bridge: ShellBridge | null): Promise<string[]>
}

export function initialEnvironment(): PanelEnvironment {
  return {
    client: CLIENT_WEB,
    platform: '-',
    arch: '-',
    osVersion: '-',
    appVersion: APP_VERSION,
    plugins: [],
    apiUrl: '/api/v1',
    wsUrl: '-',
    debug: null,
  }
}

function orDash(v: unknown): string {
  const s = v == null ? '' : String(v).trim()
  return s && s !== 'unknown' ? s : '-'
}

export async function detectEnvironment(src: EnvironmentSources): Promise<PanelEnvironment> {
  const env = initialEnvironment()
  env.debug = {
    hostname: src.location.hostname,
    protocol: src.location.protocol,
    hasShellBridge: !!src.bridge,
    hasShellGlobal: src.hasShellGlobal,
  }
  const inShell = src.isDesktopShell()
  env.client = inShell ? (src.isMobileShell() ? CLIENT_MOBILE : CLIENT_DESKTOP) : CLIENT_WEB
  env.apiUrl = src.apiBase()
  env.wsUrl = src.socketAddress()
  try {
    const info = await src.deviceInfo()
    env.platform = orDash(info.platform)
    env.arch = orDash(info.arch)
    env.osVersion = orDash(info.osDisplay || info.version)
  } catch {
    /* stays "-" */
  }
  try {
    env.plugins = await src.probe(src.bridge)
  } catch {
    env.plugins = []
  }
  if (!inShell && env.plugins.length) {
    env.client = MOBILE_AGENT.test(src.userAgent) ? CLIENT_MOBILE : CLIENT_DESKTOP
    env.apiUrl = src.apiBase()
    env.wsUrl = src.socketAddress()
  }
  return env
}
