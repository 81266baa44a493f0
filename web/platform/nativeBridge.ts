// The bridge to a mobile host's own code (status bar, permissions, push, badge, saving images).
// Messages are JSON {type, payload, requestId}: out through a console line (Android) or the
// `nativeBridge` script-message handler (iOS); in through `window.__NATIVE_BRIDGE_RECEIVE__`,
// which the host calls with a message object or its JSON text. Requests carry an id
// "req_<n>_<ms>" that the reply repeats; a request without a reply fails after 10 s.
import { getShellBridge, hasShellGlobal, userAgent } from './host'

export const NativeMessageType = {
  SET_STATUS_BAR_COLOR: 'SET_STATUS_BAR_COLOR',
  SET_NAVIGATION_BAR_COLOR: 'SET_NAVIGATION_BAR_COLOR',
  KEYBOARD_HEIGHT_CHANGED: 'KEYBOARD_HEIGHT_CHANGED',
  SAFE_AREA_INSETS: 'SAFE_AREA_INSETS',
  GET_DEVICE_INFO: 'GET_DEVICE_INFO',
  HAPTIC_FEEDBACK: 'HAPTIC_FEEDBACK',
  COPY_TO_CLIPBOARD: 'COPY_TO_CLIPBOARD',
  SHARE: 'SHARE',
  SAVE_IMAGE_TO_ALBUM: 'SAVE_IMAGE_TO_ALBUM',
  CHECK_PUSH_PERMISSION: 'CHECK_PUSH_PERMISSION',
  REQUEST_DISABLE_BATTERY_OPTIMIZATION: 'REQUEST_DISABLE_BATTERY_OPTIMIZATION',
  OPEN_AUTO_START_SETTINGS: 'OPEN_AUTO_START_SETTINGS',
  OPEN_NOTIFICATION_SETTINGS: 'OPEN_NOTIFICATION_SETTINGS',
  CHECK_MEDIA_PERMISSION: 'CHECK_MEDIA_PERMISSION',
  REQUEST_MEDIA_PERMISSION: 'REQUEST_MEDIA_PERMISSION',
  OPEN_APP_SETTINGS: 'OPEN_APP_SETTINGS',
  SET_APP_BADGE: 'SET_APP_BADGE',
} as const

export type NativeMessageType = (typeof NativeMessageType)[keyof typeof NativeMessageType]

export type NativePlatform = 'android' | 'ios' | 'macos' | 'windows' | 'web'

export interface NativeBridgeMessage {
  type: string
  payload?: unknown
  requestId?: string
}

export type NativeHandler = (payload: unknown) => void

export const NATIVE_INVOKE_TIMEOUT = 10_000
export const CONSOLE_PREFIX = '__NATIVE_BRIDGE__:'

export interface PushPermissionStatus {
  notificationEnabled: boolean
  batteryOptimized: boolean
  needAutoStart: boolean
}

export type MediaPermissionState = 'granted' | 'denied' | 'prompt'

export interface MediaPermissionResult {
  granted: boolean
  permanentlyDenied: boolean
}

interface IOSHandlers {
  webkit?: { messageHandlers?: { nativeBridge?: { postMessage(message: unknown): void } } }
}

declare global {
  interface Window {
    __NATIVE_BRIDGE_RECEIVE__?: (message: unknown) => void
  }
}

/** The platform the bridge talks to, decided from the host objects and the user agent. */
export function detectNativePlatform(): NativePlatform {
  if (typeof window === 'undefined') return 'web'
  const ua = userAgent().toLowerCase()
  const mobile = (): NativePlatform | null => {
    if (ua.includes('android')) return 'android'
    if (ua.includes('iphone') || ua.includes('ipad')) return 'ios'
    return null
  }
  if (getShellBridge() || hasShellGlobal()) {
    const m = mobile()
    if (m) return m
    if (ua.includes('windows')) return 'windows'
    if (ua.includes('mac')) return 'macos'
  }
  return mobile() ?? 'web'
}

interface Pending {
  type: string
  resolve(value: unknown): void
  reject(error: Error): void
  timer: ReturnType<typeof setTimeout>
}

function errorOf(payload: unknown): string | null {
  if (payload && typeof payload === 'object' && 'error' in payload) {
    const e = (payload as { error?: unknown }).error
    if (e != null && e !== false && e !== '') return String(e)
  }
  return null
}

export class NativeBridge {
  private readonly platform: NativePlatform
  private readonly handlers = new Map<string, NativeHandler[]>()
  private readonly pending = new Map<string, Pending>()
  private counter = 0

  constructor(platform: NativePlatform = detectNativePlatform()) {
    this.platform = platform
    console.info('[NativeBridge] Initialized for platform: ' + platform)
  }

  getPlatform(): NativePlatform {
    return this.platform
  }

  isNativeApp(): boolean {
    return this.platform !== 'web'
  }

  /** The entry the host calls; installed on the window by `installNativeReceiver`. */
  readonly receive = (raw: unknown): void => {
    let message: NativeBridgeMessage
    if (typeof raw === 'string') {
      try {
        message = JSON.parse(raw) as NativeBridgeMessage
      } catch (e) {
        console.error('[NativeBridge] Failed to parse message:', e)
        return
      }
    } else {
      message = raw as NativeBridgeMessage
    }
    if (!message || typeof message !== 'object') return
    const { type, payload, requestId } = message
    if (requestId != null) {
      const waiting = this.pending.get(String(requestId))
      if (waiting) {
        clearTimeout(waiting.timer)
        this.pending.delete(String(requestId))
        const error = errorOf(payload)
        if (error !== null) waiting.reject(new Error(error))
        else waiting.resolve(payload)
        return
      }
    }
    for (const handler of [...(this.handlers.get(type) ?? [])]) {
      try {
        handler(payload)
      } catch (e) {
        console.error(`[NativeBridge] Handler error for ${type}:`, e)
      }
    }
  }

  send(type: string, payload?: unknown): void {
    this.post({ type, payload })
  }

  invoke<T = unknown>(type: string, payload?: unknown): Promise<T> {
    const requestId = `req_${++this.counter}_${Date.now()}`
    return new Promise<T>((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(requestId)
        reject(new Error(`NativeBridge invoke timeout: ${type}`))
      }, NATIVE_INVOKE_TIMEOUT)
      this.pending.set(requestId, { type, resolve: resolve as (v: unknown) => void, reject, timer })
      try {
        this.post({ type, payload, requestId })
      } catch (e) {
        clearTimeout(timer)
        this.pending.delete(requestId)
        reject(e instanceof Error ? e : new Error(String(e)))
      }
    })
  }

  on(type: string, handler: NativeHandler): () => void {
    const list = this.handlers.get(type) ?? []
    list.push(handler)
    this.handlers.set(type, list)
    return () => this.off(type, handler)
  }

  off(type: string, handler?: NativeHandler): void {
    if (!handler) {
      this.handlers.delete(type)
      return
    }
    const list = this.handlers.get(type)
    if (!list) return
    const i = list.indexOf(handler)
    if (i >= 0) list.splice(i, 1)
    if (!list.length) this.handlers.delete(type)
  }

  /** Requests not yet answered (diagnostics and tests). */
  pendingCount(): number {
    return this.pending.size
  }

  private post(message: NativeBridgeMessage): void {
    const consoleLine = () => console.log(CONSOLE_PREFIX + JSON.stringify(message))
    switch (this.platform) {
      case 'android':
      case 'macos':
      case 'windows':
        consoleLine()
        return
      case 'ios': {
        const handler = (window as unknown as IOSHandlers).webkit?.messageHandlers?.nativeBridge
        if (handler) handler.postMessage(message)
        else consoleLine()
        return
      }
      default:
        console.log(`[NativeBridge] (web) ${message.type}:`, message.payload)
    }
  }

  // ---- wrappers ------------------------------------------------------------------------------

  private get android(): boolean {
    return this.platform === 'android'
  }

  setStatusBarColor(color: string, lightIcons: boolean): void {
    this.send(NativeMessageType.SET_STATUS_BAR_COLOR, { color, lightIcons })
  }

  hapticFeedback(type = 'light'): void {
    this.send(NativeMessageType.HAPTIC_FEEDBACK, { type })
  }

  async checkPushPermission(): Promise<PushPermissionStatus | null> {
    if (!this.android) return null
    try {
      return await this.invoke<PushPermissionStatus>(NativeMessageType.CHECK_PUSH_PERMISSION)
    } catch (e) {
      console.warn('[NativeBridge] checkPushPermission failed:', e)
      return null
    }
  }

  async requestDisableBatteryOptimization(): Promise<void> {
    if (!this.android) return
    await this.invoke(NativeMessageType.REQUEST_DISABLE_BATTERY_OPTIMIZATION).catch((e) =>
      console.warn('[NativeBridge] requestDisableBatteryOptimization failed:', e),
    )
  }

  async openAutoStartSettings(): Promise<boolean> {
    if (!this.android) return false
    try {
      const reply = await this.invoke<{ opened?: boolean } | undefined>(NativeMessageType.OPEN_AUTO_START_SETTINGS)
      return reply?.opened === true
    } catch {
      return false
    }
  }

  async openNotificationSettings(): Promise<void> {
    if (!this.android) return
    await this.invoke(NativeMessageType.OPEN_NOTIFICATION_SETTINGS).catch((e) =>
      console.warn('[NativeBridge] openNotificationSettings failed:', e),
    )
  }

  async checkMediaPermission(): Promise<{ audio: MediaPermissionState; video: MediaPermissionState } | null> {
    if (!this.android) return null
    try {
      return (await this.invoke<{ audio: MediaPermissionState; video: MediaPermissionState }>(NativeMessageType.CHECK_MEDIA_PERMISSION)) ?? null
    } catch {
      return null
    }
  }

  async requestMediaPermission(mediaType: 'audio' | 'video' = 'audio'): Promise<MediaPermissionResult> {
    const refused = { granted: false, permanentlyDenied: false }
    if (!this.android) return refused
    try {
      const r = await this.invoke<Partial<MediaPermissionResult> | undefined>(NativeMessageType.REQUEST_MEDIA_PERMISSION, { mediaType })
      return { granted: r?.granted === true, permanentlyDenied: r?.permanentlyDenied === true }
    } catch {
      return refused
    }
  }

  openAppSettings(): void {
    if (this.android) this.send(NativeMessageType.OPEN_APP_SETTINGS)
  }

  setAppBadge(count: number): void {
    if (!this.android && this.platform !== 'ios') return
    const n = Math.max(0, Math.floor(Number(count) || 0))
    this.send(NativeMessageType.SET_APP_BADGE, { count: n })
  }

  async saveImageToAlbum(image: { dataUrl: string; filename: string; extension: string }): Promise<{ saved: boolean }> {
    if (!this.android) return { saved: false }
    try {
      const r = await this.invoke<{ saved?: boolean } | undefined>(NativeMessageType.SAVE_IMAGE_TO_ALBUM, image)
      return { saved: r?.saved === true }
    } catch {
      return { saved: false }
    }
  }
}

/** Makes `bridge` the receiver the host calls. */
export function installNativeReceiver(bridge: NativeBridge): void {
  if (typeof window !== 'undefined') window.__NATIVE_BRIDGE_RECEIVE__ = bridge.receive
}

export const nativeBridge = new NativeBridge()
installNativeReceiver(nativeBridge)
