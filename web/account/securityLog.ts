// A short on-device record of what the blacklist blocked, shared by every account of the install.
export const SECURITY_LOG_KEY = 'security_log_events'
const MAX_EVENTS = 200

export type SecurityLogType =
  | 'blocked:message:incoming'
  | 'blocked:message:send'
  | 'blocked:call:incoming'
  | 'blocked:call:outgoing'
  | 'blocked:search:result'

export interface SecurityLogEvent {
  id: string
  at: string
  type: SecurityLogType
  targetUserId?: string
  conversationId?: string
  groupId?: string
  messageId?: string
  keyword?: string
  meta?: Record<string, unknown>
}

function randomHex(n: number): string {
  let s = ''
  while (s.length < n) s += Math.floor(Math.random() * 16).toString(16)
  return s
}

function list(): SecurityLogEvent[] {
  try {
    const raw = localStorage.getItem(SECURITY_LOG_KEY)
    if (!raw) return []
    const parsed: unknown = JSON.parse(raw)
    return Array.isArray(parsed) ? (parsed as SecurityLogEvent[]) : []
  } catch {
    return []
  }
}

function append(event: Omit<SecurityLogEvent, 'id' | 'at'> & Partial<Pick<SecurityLogEvent, 'id' | 'at'>>): SecurityLogEvent {
  const record: SecurityLogEvent = {
    ...event,
    id: event.id || `${Date.now()}_${randomHex(8)}`,
    at: event.at || new Date().toISOString(),
  }
  const next = [record, ...list()].slice(0, MAX_EVENTS)
  try {
    localStorage.setItem(SECURITY_LOG_KEY, JSON.stringify(next))
  } catch {
    /* a full storage loses the log entry, nothing else */
  }
  return record
}

function clear(): void {
  try {
    localStorage.removeItem(SECURITY_LOG_KEY)
  } catch {
    /* best effort */
  }
}

export const securityLog = { list, append, clear }
