// Push notifications in the mobile shells: the host's push token (Android through the native
// bridge, iOS through the push plug-in), its registration with the service and its refreshes.
// The token is a secret of this device: logs name the platform and the outcome, never the token.
import { getDeviceId } from './device'
import { getShellBridge, isMobileShell, userAgent } from './host'
import { CONSOLE_PREFIX, nativeBridge, type NativeBridgeMessage } from './nativeBridge'

export const TOKEN_REPLY_TIMEOUT = 5_000

export type PushPlatform = 'android' | 'ios'

export interface PushTokenRegistration {
  fcmToken: string
  deviceId: string
  platform: PushPlatform
}

/** How the service is reached; handed in by the app (the request layer lives above this layer). */
export interface PushService {
  register(body: PushTokenRegistration): Promise<unknown>
  remove(): Promise<unknown>
}

let service: PushService | null = null
let registeredToken: string | null = null
let stopRefreshWatch: (() => void) | null = null

export function configurePushService(s: PushService | null): void {
  service = s
}

export function pushPlatform(ua: string = userAgent()): PushPlatform | null {
  if (!getShellBridge()) return null
  if (/Android/i.test(ua)) return 'android'
  if (/iPhone|iPad|iPod/.test(ua)) return 'ios'
  return null
}

/**
 * Puts a receiver in front of the page's native-bridge entry: `take` sees every inbound message
 * first and keeps the ones it handles. The returned function takes it out again (or, when another
 * receiver was put in front of it meanwhile, makes it pass everything through).
 */
function chainReceiver(take: (message: NativeBridgeMessage) => boolean): () => void {
  const previous = window.__NATIVE_BRIDGE_RECEIVE__
  let active = true
  const mine = (raw: unknown) => {
    if (active) {
      let message: unknown = raw
      if (typeof raw === 'string') {
        try {
          message = JSON.parse(raw)
        } catch {
          message = null
        }
      }
      if (message && typeof message === 'object' && take(message as NativeBridgeMessage)) return
    }
    previous?.(raw)
  }
  window.__NATIVE_BRIDGE_RECEIVE__ = mine
  return () => {
    active = false
    if (window.__NATIVE_BRIDGE_RECEIVE__ === mine) window.__NATIVE_BRIDGE_RECEIVE__ = previous
  }
}

function androidToken(): Promise<string | null> {
  const requestId = `fcm_${Date.now()}`
  return new Promise((resolve) => {
    const finish = (token: string | null) => {
      clearTimeout(timer)
      unchain()
      resolve(token)
    }
    const timer = setTimeout(() => finish(null), TOKEN_REPLY_TIMEOUT)
    const unchain = chainReceiver((m) => {
      if (m.type !== 'GET_FCM_TOKEN' || m.requestId !== requestId) return false
      const token = (m.payload as { fcmToken?: unknown } | null)?.fcmToken
      finish(typeof token === 'string' && token ? token : null)
      return true
    })
    console.log(CONSOLE_PREFIX + JSON.stringify({ type: 'GET_FCM_TOKEN', payload: {}, requestId }))
  })
}

async function iosToken(): Promise<string | null> {
  const bridge = getShellBridge()
  if (!bridge) return null
  try {
    const reply = await bridge.invoke<unknown>('plugin:push-notifications|register', {})
    const token = typeof reply === 'string' ? reply : (reply as { token?: unknown } | null)?.token
    return typeof token === 'string' && token ? token : null
  } catch {
    return null
  }
}

export async function getPushToken(platform: PushPlatform): Promise<string | null> {
  return platform === 'android' ? androidToken() : iosToken()
}

/** Registers a token once; true when the service accepted it (now or before). */
export async function registerPushToken(token: string, platform: PushPlatform): Promise<boolean> {
  if (!token || !service) return false
  if (token === registeredToken) return true
  try {
    const reply = (await service.register({ fcmToken: token, deviceId: getDeviceId(), platform })) as { data?: { success?: unknown } } | null
    if (reply?.data?.success === true) {
      registeredToken = token
      console.info(`[Push] ${platform} 推送令牌已注册`)
      return true
    }
    console.warn(`[Push] ${platform} 推送令牌未被接受`)
  } catch (e) {
    console.warn(`[Push] ${platform} 推送令牌注册失败:`, e instanceof Error ? e.message : String(e))
  }
  return false
}

export async function initPushNotifications(): Promise<boolean> {
  if (!isMobileShell()) return false
  const platform = pushPlatform()
  if (!platform) return false
  if (!stopRefreshWatch) {
    stopRefreshWatch = nativeBridge.on('FCM_TOKEN_REFRESHED', (payload) => {
      const token = (payload as { fcmToken?: unknown } | null)?.fcmToken
      if (typeof token === 'string' && token) void registerPushToken(token, platform)
    })
  }
  const token = await getPushToken(platform)
  if (!token) {
    console.warn(`[Push] ${platform} 未获取到推送令牌`)
    return false
  }
  return registerPushToken(token, platform)
}

export async function removePushToken(): Promise<void> {
  if (!isMobileShell()) return
  registeredToken = null
  try {
    await service?.remove()
  } catch (e) {
    console.warn('[Push] 推送令牌注销失败:', e instanceof Error ? e.message : String(e))
  }
}

export function resetPushForTests(): void {
  registeredToken = null
  stopRefreshWatch?.()
  stopRefreshWatch = null
  service = null
}
