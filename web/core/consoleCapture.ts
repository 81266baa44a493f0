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

// Secrets never reach the ring: password and token fields, socket tickets, authorization values
// of any scheme and JWT-shaped values are masked. Every form that leaves the page passes through
// `redactSecrets` again, so the rules also accept their own output.
const MASK = '[redacted]'
// A value: double-quoted, single-quoted, quoted inside an escaped JSON string, or bare.
const VALUE = String.raw`"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'|\\"(?:[^"\\]|\\[^"])*\\"|(?!\[redacted\])[^\s"'\\,;&}\]]+`
const field = (names: string, scheme: string, after = '') =>
  new RegExp(String.raw`(\\?["']?)\b(${names})\1(\s*[:=]\s*)(${scheme}(?:${VALUE}))${after}`, 'gi')
const FIELD_RE = field(String.raw`\w*token|\w*password|pwd|ticket`, '')
// Authorization values of any scheme; the scheme itself stays readable.
const AUTH_RE = field('authorization', String.raw`(?:(?!\\?["'])[A-Za-z][\w-]*\s+)?`, String.raw`(?![^\s"'\\,;&}\]]*\s+\[redacted\])`)
const BEARER_RE = /(\bBearer\s+)(?!\[redacted\])[A-Za-z0-9\-._~+/]+=*/gi
const JWT_RE = /\beyJ[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]*/g

// An authorization value keeps its scheme readable ("Basic [redacted]").
function maskValue(value: string, keepScheme: boolean): string {
  const quote = value.startsWith('\\"') ? '\\"' : value[0] === '"' || value[0] === "'" ? value[0] : ''
  const inner = quote ? value.slice(quote.length) : value
  const scheme = keepScheme ? (/^([A-Za-z][\w-]*\s+)(?=[^\s"'\\])/.exec(inner)?.[1] ?? '') : ''
  return `${quote}${scheme}${MASK}${quote}`
}

const maskWith =
  (keepScheme: boolean) =>
  (_m: string, q: string, key: string, sep: string, value: string): string =>
    `${q}${key}${q}${sep}${maskValue(value, keepScheme)}`

export function redactSecrets(text: string): string {
  return text.replace(AUTH_RE, maskWith(true)).replace(FIELD_RE, maskWith(false)).replace(BEARER_RE, `$1${MASK}`).replace(JWT_RE, MASK)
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
