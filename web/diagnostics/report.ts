// What the diagnostics panel shows, copies, exports and uploads. Everything here is built from the
// redacted text of captured lines (never their raw arguments), and every outgoing form passes
// the redaction once more before it leaves.
import { redactSecrets, type CapturedLog } from '@/core/consoleCapture'

export const APP_VERSION = 'v1.1.6'
export const REPORT_LOG_LINES = 50
export const UPLOAD_LOG_ENTRIES = 200

export interface PanelEnvironment {
  client: string
  platform: string
  arch: string
  osVersion: string
  appVersion: string
  plugins: string[]
  apiUrl: string
  wsUrl: string
  debug: { hostname: string; protocol: string; hasShellBridge: boolean; hasShellGlobal: boolean } | null
}

export type PermissionStatus = 'granted' | 'denied' | 'prompt' | 'unavailable'

export interface PermissionEntry {
  name: string
  label: string
  status: PermissionStatus
}

export const PERMISSION_STATUS_TEXT: Record<PermissionStatus, string> = {
  granted: '已授权',
  denied: '已拒绝',
  prompt: '未请求',
  unavailable: '不可用',
}

/** The network monitor's record. */
export interface NetworkRecord {
  isOnline: boolean
  connectionType: string
  quality: string
  downloadSpeed?: number
  latency?: number
  isMetered?: boolean
}

export interface RealtimeStatus {
  connected: boolean
  reconnecting?: boolean
  reconnectAttempts: number
}

export interface ScreenInfo {
  w: number
  h: number
  dpr: number
}

export interface ReportInput {
  brand: string
  env: PanelEnvironment
  permissions: PermissionEntry[]
  network: NetworkRecord
  ws: RealtimeStatus | null
  logs: CapturedLog[]
  userAgent: string
  screen: ScreenInfo
  now: number
  user: { id: string; username: string } | null
}

const two = (n: number) => String(n).padStart(2, '0')

/** Local time as hh:mm:ss.t, tenths cut (960 ms shows as .9, not .10). */
export function formatLogTime(timestamp: number): string {
  const d = new Date(timestamp)
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}.${Math.floor(d.getMilliseconds() / 100)}`
}

export function formatLocalDateTime(timestamp: number): string {
  const d = new Date(timestamp)
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`
}

export function logLine(entry: CapturedLog): string {
  return `[${formatLogTime(entry.timestamp)}] [${entry.level}] ${redactSecrets(entry.text)}`
}

/** Every entry as one line, oldest first (the copied and the exported log). */
export function logText(logs: CapturedLog[]): string {
  return redactSecrets(logs.map(logLine).join('\n'))
}

const yesNo = (v: boolean) => (v ? '是' : '否')

export function buildTextReport(input: ReportInput): string {
  const { env, network, ws, screen } = input
  const recent = input.logs.slice(-REPORT_LOG_LINES)
  const lines = [
    `===== ${input.brand} 调试报告 =====`,
    `时间: ${formatLocalDateTime(input.now)}`,
    '',
    '-- 环境 --',
    `客户端: ${env.client}`,
    `平台: ${env.platform}`,
    `架构: ${env.arch}`,
    `系统: ${env.osVersion}`,
    `App: ${env.appVersion}`,
    `UA: ${input.userAgent}`,
    `屏幕: ${screen.w}x${screen.h} @${screen.dpr}x`,
    `API: ${env.apiUrl}`,
    `WS: ${env.wsUrl}`,
    `插件: ${env.plugins.length ? env.plugins.join(', ') : '无'}`,
  ]
  if (env.debug) {
    lines.push(`hostname: ${env.debug.hostname}`, `protocol: ${env.debug.protocol}`, `__VELNOR_SHELL__: ${yesNo(env.debug.hasShellBridge)}`)
  }
  lines.push('', '-- 网络 --', `在线: ${yesNo(network.isOnline)}`, `类型: ${network.connectionType}`, `质量: ${network.quality}`)
  if (ws) lines.push(`WS连接: ${yesNo(ws.connected)}`, `WS重连: ${ws.reconnectAttempts} 次`)
  lines.push('', '-- 权限 --', ...input.permissions.map((p) => `${p.label}: ${PERMISSION_STATUS_TEXT[p.status]}`))
  lines.push('', `-- 最近日志 (${recent.length} 条) --`, ...recent.map(logLine))
  lines.push('', '===== 报告结束 =====')
  return redactSecrets(lines.join('\n'))
}

/** A copy of a JSON value with every string redacted. */
export function redactDeep<T>(value: T): T {
  if (typeof value === 'string') return redactSecrets(value) as T
  if (Array.isArray(value)) return value.map(redactDeep) as T
  if (value && typeof value === 'object') {
    const out: Record<string, unknown> = {}
    for (const [k, v] of Object.entries(value as Record<string, unknown>)) out[k] = redactDeep(v)
    return out as T
  }
  return value
}

export interface DebugReport {
  env: PanelEnvironment
  permissions: { name: string; status: PermissionStatus }[]
  network: NetworkRecord
  ws: RealtimeStatus | null
  logs: { t: number; lvl: string; msg: string }[]
  userAgent: string
  screen: ScreenInfo
  timestamp: number
  userId: string | null
  username: string | null
}

export function buildDebugReport(input: ReportInput): DebugReport {
  return redactDeep({
    env: input.env,
    permissions: input.permissions.map((p) => ({ name: p.name, status: p.status })),
    network: input.network,
    ws: input.ws,
    logs: input.logs.slice(-UPLOAD_LOG_ENTRIES).map((e) => ({ t: e.timestamp, lvl: e.level, msg: e.text })),
    userAgent: input.userAgent,
    screen: input.screen,
    timestamp: input.now,
    userId: input.user?.id ?? null,
    username: input.user?.username ?? null,
  })
}

/** The upload body; indented for the clipboard when the upload cannot reach the service. */
export function debugReportJson(report: DebugReport, indent = false): string {
  return redactSecrets(JSON.stringify(report, null, indent ? 2 : undefined))
}

/** The environment record with the network and realtime state, indented. */
export function environmentJson(env: PanelEnvironment, network: NetworkRecord, ws: RealtimeStatus | null): string {
  return redactSecrets(JSON.stringify(redactDeep({ ...env, network, ws }), null, 2))
}
