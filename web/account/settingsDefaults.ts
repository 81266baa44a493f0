// The settings record with its built-in defaults, and the rules that merge and normalise it.

export interface NotificationSettings {
  email: boolean
  push: boolean
  sound: boolean
  desktop: boolean
  messageNotification: boolean
  vibration: boolean
  preview: boolean
  doNotDisturb: boolean
  doNotDisturbStart: string
  doNotDisturbEnd: string
  groupNotification: boolean
  onlyMentioned: boolean
  [key: string]: unknown
}

export interface PrivacySettings {
  showEmail: boolean
  showPhone: boolean
  allowSearch: boolean
  whoCanAddMe: string
  momentsTimeLimit: string
  [key: string]: unknown
}

export interface ChatSettings {
  enterToSend: boolean
  messagePreview: boolean
  showReadStatus: boolean
  showTypingStatus: boolean
  [key: string]: unknown
}

export interface StorageSettings {
  autoDownloadImage: boolean
  autoDownloadVideo: boolean
  useMobileData: boolean
  retentionDays: number
  maxMessagesPerConversation: number
  maxTotalMB: number
  autoOptimizeEnabled: boolean
  capacityThresholdPercent: number
  optimizeIntervalMinutes: number
  [key: string]: unknown
}

export interface UserSettings {
  language: string
  timezone: string
  theme: string
  fontSize: string
  fontFamily: string
  notifications: NotificationSettings
  privacy: PrivacySettings
  chat: ChatSettings
  storage: StorageSettings
  moments?: Record<string, unknown>
  security?: { loginProtection?: boolean; [key: string]: unknown }
  [key: string]: unknown
}

export function defaultNotificationSettings(): NotificationSettings {
  return {
    email: true,
    push: true,
    sound: true,
    desktop: true,
    messageNotification: true,
    vibration: true,
    preview: true,
    doNotDisturb: false,
    doNotDisturbStart: '22:00',
    doNotDisturbEnd: '08:00',
    groupNotification: true,
    onlyMentioned: false,
  }
}

export function defaultChatSettings(): ChatSettings {
  return { enterToSend: true, messagePreview: true, showReadStatus: true, showTypingStatus: true }
}

export function defaultStorageSettings(): StorageSettings {
  return {
    autoDownloadImage: true,
    autoDownloadVideo: false,
    useMobileData: true,
    retentionDays: 30,
    maxMessagesPerConversation: 5000,
    maxTotalMB: 512,
    autoOptimizeEnabled: true,
    capacityThresholdPercent: 85,
    optimizeIntervalMinutes: 10,
  }
}

export function defaultSettings(): UserSettings {
  return {
    language: 'zh-CN',
    timezone: 'Asia/Shanghai',
    theme: 'auto',
    fontSize: 'medium',
    fontFamily: 'default',
    notifications: defaultNotificationSettings(),
    privacy: { showEmail: false, showPhone: false, allowSearch: true, whoCanAddMe: 'verification', momentsTimeLimit: 'all' },
    chat: defaultChatSettings(),
    storage: defaultStorageSettings(),
  }
}

const FIELD_MERGED = ['notifications', 'privacy', 'chat', 'storage'] as const

const isRecord = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v)

/** Top-level fields replace; the four sections merge field by field; other sections replace whole. */
export function mergeSettings(current: UserSettings, incoming: Record<string, unknown> | null | undefined): UserSettings {
  const next: UserSettings = { ...current }
  if (!isRecord(incoming)) return next
  for (const [key, value] of Object.entries(incoming)) {
    if ((FIELD_MERGED as readonly string[]).includes(key) && isRecord(value)) {
      next[key] = { ...(isRecord(current[key]) ? (current[key] as object) : {}), ...value }
    } else if (value !== undefined) {
      next[key] = value
    }
  }
  return next
}

/** "HH:mm" from a loosely written time, or null when it cannot be read. */
export function normalizeDndTime(value: unknown): string | null {
  if (value === undefined || value === null) return null
  let s = String(value).trim().replace(/：/g, ':')
  const iso = /T(\d{1,2}):(\d{2})/.exec(s)
  if (iso) s = `${iso[1]}:${iso[2]}`
  const m = /^(\d{1,2}):(\d{2})(?::\d{2})?$/.exec(s)
  if (!m) return null
  const h = Math.min(23, Math.max(0, Number(m[1])))
  const min = Math.min(59, Math.max(0, Number(m[2])))
  return `${String(h).padStart(2, '0')}:${String(min).padStart(2, '0')}`
}

/** The notifications section with its do-not-disturb times normalised (unreadable ones stay). */
export function normalizeDndSettings<T extends Record<string, unknown>>(section: T): T {
  if (!isRecord(section)) return section
  const out: Record<string, unknown> = { ...section }
  for (const key of ['doNotDisturbStart', 'doNotDisturbEnd']) {
    if (!(key in out)) continue
    const n = normalizeDndTime(out[key])
    if (n !== null) out[key] = n
  }
  return out as T
}

/** Minutes since midnight of an "HH:mm" text, or null. */
export function minutesOfDay(value: unknown): number | null {
  const n = normalizeDndTime(value)
  if (n === null) return null
  const [h, m] = n.split(':').map(Number)
  return h * 60 + m
}
