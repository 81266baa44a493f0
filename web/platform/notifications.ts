// Desktop notifications, the message sound, vibration and the window title with its unread
// prefix, plus one-off local notifications with the reason they were refused. Settings are kept
// per account. What belongs to the app (the active account, the brand, routes, the user's
// notification preferences) is handed in through `configureNotifications`.
import { updateAppIconBadge } from './appIconBadge'
import { getShellBridge, hasShellGlobal, isNotificationSupported, isStandaloneWebApp, isVibrationSupported } from './host'

export interface NotificationSettings {
  enabled: boolean
  sound: boolean
  desktop: boolean
  vibrate: boolean
}

export const DEFAULT_NOTIFICATION_SETTINGS: Readonly<NotificationSettings> = Object.freeze({
  enabled: true,
  sound: true,
  desktop: true,
  vibrate: false,
})

export const NOTIFICATION_SETTINGS_KEY = 'notification-settings'
export const MESSAGE_SOUND_URL = '/sounds/new-message.mp3'
export const TITLE_BLINK_INTERVAL = 1_000
export const AUTO_CLOSE_MS = 5_000

/** The user settings' `notifications` section (absent fields count as on). */
export interface UserNotificationPrefs {
  desktop?: boolean
  push?: boolean
  sound?: boolean
}

export interface NotificationContext {
  activeAccountId(): string | null
  accountListSupported(): boolean
  brandShortName(): string
  navigate(route: string): void
  chatRoute(conversationId: string, focusMessageId?: string): string
  userNotificationPrefs(): UserNotificationPrefs | null
}

const context: NotificationContext = {
  activeAccountId: () => null,
  accountListSupported: () => true,
  brandShortName: () => 'Orvane',
  navigate: () => {},
  chatRoute: (id, focus) => `/chat/${encodeURIComponent(id)}${focus ? `?focusMessageId=${encodeURIComponent(focus)}` : ''}`,
  userNotificationPrefs: () => null,
}

export function configureNotifications(part: Partial<NotificationContext>): void {
  Object.assign(context, part)
}

/** `key:<account id>` while an account is active and this host keeps an account list. */
export function accountScopedStorageKey(key: string): string {
  const id = context.activeAccountId()
  return id && context.accountListSupported() ? `${key}:${id}` : key
}

export function unreadTitle(count: number, base: string): string {
  return count > 0 ? `(${count}条新消息)${base}` : base
}

type NotificationPermissionState = 'default' | 'granted' | 'denied'

function pageNotification(): typeof Notification | null {
  return typeof window !== 'undefined' && typeof window.Notification === 'function' ? window.Notification : null
}

interface NotificationData {
  route?: string
  conversationId?: string
  focusMessageId?: string
  messageId?: string
}

export interface ShowOptions {
  title: string
  body?: string
  icon?: string
  tag?: string
  silent?: boolean
  requireInteraction?: boolean
  data?: NotificationData
}

/** False only where the browser says the page has had no user activation yet. */
function pageMayPlaySound(): boolean {
  const activation = typeof navigator !== 'undefined' ? (navigator as { userActivation?: { hasBeenActive?: boolean } }).userActivation : undefined
  return activation?.hasBeenActive !== false
}

export class NotificationManager {
  private settings: NotificationSettings = { ...DEFAULT_NOTIFICATION_SETTINGS }
  private permission: NotificationPermissionState
  private permissionRequest: Promise<NotificationPermissionState> | null = null
  private askedOnShow = false
  private accountName = ''
  private unread = 0
  private blinkTimer: ReturnType<typeof setInterval> | null = null
  // Created on first use: an audio context costs the page a source and its thread at start-up.
  private audioContext: AudioContext | null = null
  private audioTried = false
  private get audio(): AudioContext | null {
    if (!this.audioTried && typeof window !== 'undefined') {
      this.audioTried = true
      const Ctx = window.AudioContext ?? (window as unknown as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext
      try {
        if (Ctx) this.audioContext = new Ctx()
      } catch {
        this.audioContext = null
      }
    }
    return this.audioContext
  }
  private sound: AudioBuffer | null = null
  private soundState: 'idle' | 'loading' | 'ready' | 'failed' = 'idle'
  private readonly onVisibility = () => {
    if (document.hidden) {
      if (this.unread > 0) this.startBlink()
    } else {
      this.stopBlink()
      this.applyTitle()
    }
  }
  private readonly unlockAudio = () => {
    void this.audio?.resume().catch(() => {})
    void this.loadSound()
  }

  constructor() {
    const N = pageNotification()
    this.permission = (N?.permission as NotificationPermissionState | undefined) ?? 'default'
    this.loadSettings()
    if (typeof document !== 'undefined') document.addEventListener('visibilitychange', this.onVisibility)
    if (typeof window !== 'undefined') {
      for (const type of ['pointerdown', 'touchstart', 'keydown']) window.addEventListener(type, this.unlockAudio, { once: true, passive: true })
    }
  }

  // ---- settings --------------------------------------------------------------------------------

  private loadSettings(): void {
    try {
      const scoped = accountScopedStorageKey(NOTIFICATION_SETTINGS_KEY)
      const own = localStorage.getItem(scoped)
      if (own) {
        this.settings = { ...DEFAULT_NOTIFICATION_SETTINGS, ...(JSON.parse(own) as Partial<NotificationSettings>) }
        return
      }
      if (scoped !== NOTIFICATION_SETTINGS_KEY) {
        const shared = localStorage.getItem(NOTIFICATION_SETTINGS_KEY)
        if (shared) {
          this.settings = { ...DEFAULT_NOTIFICATION_SETTINGS, ...(JSON.parse(shared) as Partial<NotificationSettings>) }
          localStorage.setItem(scoped, JSON.stringify(this.settings))
        }
      }
    } catch (e) {
      console.warn('[Notification] 读取通知设置失败:', e)
    }
  }

  saveSettings(part: Partial<NotificationSettings>): void {
    this.settings = { ...this.settings, ...part }
    try {
      localStorage.setItem(accountScopedStorageKey(NOTIFICATION_SETTINGS_KEY), JSON.stringify(this.settings))
    } catch (e) {
      console.warn('[Notification] 保存通知设置失败:', e)
    }
  }

  reloadSettingsForCurrentAccount(): void {
    this.settings = { ...DEFAULT_NOTIFICATION_SETTINGS }
    this.loadSettings()
  }

  getSettings(): NotificationSettings {
    return { ...this.settings }
  }

  getPermission(): NotificationPermissionState {
    return this.permission
  }

  // ---- permission and notifications ------------------------------------------------------------

  /** Asks the browser; callers arriving while a request is open share its answer. */
  requestPermission(): Promise<NotificationPermissionState> {
    const N = pageNotification()
    if (!N) return Promise.resolve((this.permission = 'denied'))
    if (this.permission === 'granted' || N.permission === 'granted') return Promise.resolve((this.permission = 'granted'))
    this.permissionRequest ??= (async () => {
      try {
        this.permission = (await N.requestPermission()) as NotificationPermissionState
      } catch (e) {
        console.warn('[Notification] 请求通知权限失败:', e)
      } finally {
        this.permissionRequest = null
      }
      return this.permission
    })()
    return this.permissionRequest
  }

  /** Posts a desktop notification; resolves with where it went or why it was refused. */
  async show(options: ShowOptions): Promise<LocalNotificationResult> {
    if (!this.settings.enabled || !this.settings.desktop) return { ok: false, channel: 'none', reason: 'notifications-disabled' }
    const data = options.data ?? {}
    if (hasShellGlobal()) {
      return showLocalNotification({
        title: options.title,
        body: options.body,
        icon: options.icon,
        route: data.route,
        conversationId: data.conversationId,
        focusMessageId: data.focusMessageId,
      })
    }
    const N = pageNotification()
    if (!N) return { ok: false, channel: 'none', reason: 'no-channel' }
    // A message asks the user once a session: a dismissed prompt leaves "default", and asking
    // again for every message of a backlog would only repeat the prompt's cost.
    if (this.permission === 'default' && !this.askedOnShow) {
      this.askedOnShow = true
      await this.requestPermission()
    }
    if (this.permission !== 'granted') return { ok: false, channel: 'none', reason: 'permission-denied' }
    try {
      const n = new N(options.title, {
        body: options.body,
        icon: options.icon ?? '/logo.png',
        tag: options.tag ?? `message-${Date.now()}`,
        badge: '/logo-badge.png',
        silent: options.silent,
        requireInteraction: options.requireInteraction ?? false,
        data,
      } as NotificationOptions)
      n.onclick = () => {
        window.focus()
        n.close?.()
        const route = data.route || (data.conversationId ? context.chatRoute(data.conversationId, data.focusMessageId) : '')
        if (route) context.navigate(route)
      }
      if (!options.requireInteraction && typeof n.close === 'function') setTimeout(() => n.close(), AUTO_CLOSE_MS)
      return { ok: true, channel: 'web' }
    } catch (e) {
      console.warn('[Notification] 显示通知失败:', e)
      return { ok: false, channel: 'web', reason: 'send-failed' }
    }
  }

  // ---- sound and vibration ----------------------------------------------------------------------

  private async loadSound(): Promise<void> {
    if (this.soundState !== 'idle' || !this.audio) return
    this.soundState = 'loading'
    try {
      const res = await fetch(MESSAGE_SOUND_URL)
      if (!res.ok) throw new Error(`HTTP ${res.status}`)
      this.sound = await this.audio.decodeAudioData(await res.arrayBuffer())
      this.soundState = 'ready'
    } catch (e) {
      this.soundState = 'failed'
      console.warn('[Notification] 提示音加载失败:', e)
    }
  }

  async playMessageSound(ignoreLocalPrefs = false): Promise<void> {
    if (!ignoreLocalPrefs && (!this.settings.enabled || !this.settings.sound)) return
    // Until the user has touched the page nothing can sound (an audio context stays suspended,
    // play() is refused; an installed web app may be let through), and making the context costs
    // WebKit some 400 ms of the main thread as it opens the audio output: a backlog arriving at
    // start-up would stall for no sound.
    if (!pageMayPlaySound() && !isStandaloneWebApp()) return
    if (this.soundState === 'idle') await this.loadSound()
    const ctx = this.audio
    if (ctx && this.sound) {
      try {
        if (ctx.state === 'suspended') await ctx.resume()
        const src = ctx.createBufferSource()
        const gain = ctx.createGain()
        gain.gain.value = 0.7
        src.buffer = this.sound
        src.connect(gain).connect(ctx.destination)
        src.start()
        return
      } catch {
        /* next way */
      }
    }
    try {
      const el = new Audio(MESSAGE_SOUND_URL)
      el.volume = 0.7
      await el.play()
      return
    } catch {
      /* next way */
    }
    this.beep()
  }

  private beep(): void {
    const ctx = this.audio
    if (!ctx) return
    try {
      const osc = ctx.createOscillator()
      const gain = ctx.createGain()
      osc.type = 'sine'
      osc.frequency.value = 880
      const t = ctx.currentTime
      gain.gain.setValueAtTime(0, t)
      gain.gain.linearRampToValueAtTime(0.15, t + 0.01)
      gain.gain.exponentialRampToValueAtTime(0.01, t + 0.08)
      osc.connect(gain).connect(ctx.destination)
      osc.start(t)
      osc.stop(t + 0.08)
    } catch (e) {
      console.warn('[Notification] 提示音播放失败:', e)
    }
  }

  vibrate(pattern: number | number[] = 200): void {
    if (!this.settings.enabled || !this.settings.vibrate || !isVibrationSupported()) return
    try {
      navigator.vibrate(pattern)
    } catch {
      /* not allowed now */
    }
  }

  // ---- title and badge --------------------------------------------------------------------------

  private baseTitle(): string {
    const brand = context.brandShortName()
    return this.accountName && context.accountListSupported() ? `${this.accountName} · ${brand}` : brand
  }

  private applyTitle(withUnread = true): void {
    if (typeof document === 'undefined') return
    document.title = withUnread ? unreadTitle(this.unread, this.baseTitle()) : this.baseTitle()
  }

  private startBlink(): void {
    if (this.blinkTimer) return
    let showUnread = true
    this.applyTitle(true)
    this.blinkTimer = setInterval(() => {
      showUnread = !showUnread
      this.applyTitle(showUnread)
    }, TITLE_BLINK_INTERVAL)
  }

  private stopBlink(): void {
    if (!this.blinkTimer) return
    clearInterval(this.blinkTimer)
    this.blinkTimer = null
  }

  setAccountName(name: string): void {
    this.accountName = String(name ?? '').trim()
    if (!this.blinkTimer) this.applyTitle()
  }

  updateTitleBadge(count: number): void {
    this.unread = Math.max(0, Math.floor(Number(count) || 0))
    void updateAppIconBadge(this.unread)
    if (typeof document !== 'undefined' && document.hidden && this.unread > 0) {
      this.startBlink()
    } else {
      this.stopBlink()
      this.applyTitle()
    }
  }

  isBlinking(): boolean {
    return this.blinkTimer !== null
  }

  destroy(): void {
    this.stopBlink()
    if (typeof document !== 'undefined') document.removeEventListener('visibilitychange', this.onVisibility)
    void this.audioContext?.close().catch(() => {})
    this.audioContext = null
    this.audioTried = true
  }
}

// ---- local notifications (one-off, with the reason for a refusal) ------------------------------

// One request at a time: callers arriving while it is open share its answer.
let permissionAsk: Promise<boolean> | null = null
// Whether a notification has asked the page's permission this session.
let askedForNotification = false

/** Asks for the permission (the settings page's button); an open request is shared. */
export function requestNotificationPermission(): Promise<boolean> {
  permissionAsk ??= askNotificationPermission().finally(() => {
    permissionAsk = null
  })
  return permissionAsk
}

/**
 * The permission for posting a notification: the page's prompt is shown once a session. A
 * dismissed prompt leaves "default", and a backlog would otherwise ask again for every message.
 */
function permissionForNotification(): Promise<boolean> {
  const pageRoad = !(hasShellGlobal() && getShellBridge())
  if (pageRoad && pageNotification()?.permission === 'default' && askedForNotification && !permissionAsk) return Promise.resolve(false)
  if (pageRoad) askedForNotification = true
  return requestNotificationPermission()
}

/** Test hook: a new session that has not asked yet. */
export function resetNotificationPermissionAsksForTests(): void {
  permissionAsk = null
  askedForNotification = false
}

async function askNotificationPermission(): Promise<boolean> {
  if (!isNotificationSupported()) return false
  const bridge = getShellBridge()
  if (hasShellGlobal() && bridge) {
    try {
      if ((await bridge.invoke('plugin:notification|request_permission')) === 'granted') return true
      return (await bridge.invoke('plugin:notification|is_permission_granted')) === true
    } catch {
      /* the page's own road */
    }
  }
  const N = pageNotification()
  if (!N) return false
  if (N.permission === 'granted') return true
  if (N.permission === 'denied') return false
  try {
    return (await N.requestPermission()) === 'granted'
  } catch {
    return false
  }
}

export interface LocalNotificationOptions {
  title: string
  body?: string
  icon?: string
  route?: string
  conversationId?: string
  focusMessageId?: string
}

export type LocalNotificationResult =
  | { ok: true; channel: 'shell' | 'web'; reason?: undefined }
  | {
      ok: false
      channel: 'web' | 'none'
      reason: 'notifications-disabled' | 'ios-safari-unsupported' | 'permission-denied' | 'send-failed' | 'no-channel'
    }

export async function showLocalNotification(opts: LocalNotificationOptions): Promise<LocalNotificationResult> {
  const prefs = context.userNotificationPrefs() ?? {}
  if (prefs.desktop === false && prefs.push === false) return { ok: false, channel: 'none', reason: 'notifications-disabled' }
  if (!isNotificationSupported()) return { ok: false, channel: 'none', reason: 'ios-safari-unsupported' }
  if (!(await permissionForNotification())) return { ok: false, channel: 'none', reason: 'permission-denied' }
  const bridge = getShellBridge()
  if (hasShellGlobal() && bridge) {
    try {
      await bridge.invoke('plugin:notification|notify', { title: opts.title, body: opts.body, icon: opts.icon })
      return { ok: true, channel: 'shell' }
    } catch {
      /* the page's own road */
    }
  }
  const N = pageNotification()
  if (!N) return { ok: false, channel: 'none', reason: 'no-channel' }
  try {
    const n = new N(opts.title, {
      body: opts.body,
      icon: opts.icon,
      ...(opts.conversationId ? { tag: `conv-${opts.conversationId}` } : {}),
    })
    n.onclick = () => {
      const route = opts.route || (opts.conversationId ? context.chatRoute(opts.conversationId, opts.focusMessageId) : '')
      if (route) context.navigate(route)
      window.focus()
      n.close?.()
    }
    return { ok: true, channel: 'web' }
  } catch (e) {
    console.warn('[Notification] 本地通知发送失败:', e)
    return { ok: false, channel: 'web', reason: 'send-failed' }
  }
}

export const notificationManager = new NotificationManager()
