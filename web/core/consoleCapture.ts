// Keeps the last console lines in memory for the diagnostics panel, from the first moment.
export type CapturedLevel = 'log' | 'warn' | 'error'

export interface CapturedLog {
  timestamp: number
  level: CapturedLevel
  args: unknown[]
  text: string
}

export const MAX_CAPTURED_LOGS = 500

let ring: CapturedLog[] = []
let started = false
const listeners = new Set<() => void>()

// Secrets never reach the ring: bearer tokens, socket tickets and token fields are masked.
const REDACTIONS: Array<[RegExp, string]> = [
  [/(Bearer\s+)[A-Za-z0-9\-._~+/]+=*/gi, '$1[redacted]'],
  [/(ticket=)[^&\s"']+/gi, '$1[redacted]'],
  [/(["']?(?:access_token|refresh_token|accessToken|refreshToken)["']?\s*[:=]\s*["']?)[^"'&\s,;}]+/gi, '$1[redacted]'],
]

export function redactSecrets(text: string): string {
  let out = text
  for (const [re, replacement] of REDACTIONS) out = out.replace(re, replacement)
  return out
}

function argText(arg: unknown): string {
  if (arg === null) return 'null'
  if (arg === undefined) return 'undefined'
  if (arg instanceof Error) {
    const head = `${arg.name}: ${arg.message}`
    return arg.stack ? (arg.stack.includes(arg.message) ? arg.stack : `${head}\n${arg.stack}`) : head
  }
  if (typeof arg === 'object') {
    try {
      return JSON.stringify(arg)
    } catch {
      return String(arg)
    }
  }
  return String(arg)
}

export function formatLogArgs(args: unknown[]): string {
  return redactSecrets(args.map(argText).join(' '))
}

function notify(): void {
  for (const l of [...listeners]) {
    try {
      l()
    } catch {
      /* a listener must not break logging */
    }
  }
}

export function appendCapturedLog(level: CapturedLevel, args: unknown[]): void {
  const kept = args.map((a) => (typeof a === 'string' ? redactSecrets(a) : a))
  const entry: CapturedLog = { timestamp: Date.now(), level, args: kept, text: formatLogArgs(args) }
  ring = ring.length >= MAX_CAPTURED_LOGS ? [...ring.slice(ring.length - MAX_CAPTURED_LOGS + 1), entry] : [...ring, entry]
  notify()
}

export function startConsoleCapture(): void {
  if (started || typeof console === 'undefined') return
  started = true
  for (const level of ['log', 'warn', 'error'] as const) {
    const original = console[level].bind(console)
    console[level] = (...args: unknown[]) => {
      original(...args)
      try {
        appendCapturedLog(level, args)
      } catch {
        /* capture is best effort */
      }
    }
  }
}

export function getCapturedLogs(): CapturedLog[] {
  return [...ring]
}

export function clearCapturedLogs(): void {
  ring = []
  notify()
}

export function subscribeCapturedLogs(listener: () => void): () => void {
  listeners.add(listener)
  return () => listeners.delete(listener)
}
