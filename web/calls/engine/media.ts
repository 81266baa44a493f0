// What a call needs from the device before it starts: whether this environment can call at all,
// the media permissions (through the native bridge on Android, the browser elsewhere), and one
// display text for every way capturing can fail.
import { isMobileAgent, isMobileShell, getShellBridge } from '@/platform/host'
import { nativeBridge, type MediaPermissionState } from '@/platform/nativeBridge'

export type CallKind = 'audio' | 'video'

/** The parts of the environment the checks read; tests hand in their own. */
export interface MediaEnv {
  isSecureContext: boolean
  protocol: string
  hostname: string
  hasGetUserMedia: boolean
  hasPeerConnection: boolean
  mobileShell: boolean
  mobileBrowser: boolean
}

export function currentMediaEnv(): MediaEnv {
  const w = typeof window !== 'undefined' ? window : undefined
  const nav = typeof navigator !== 'undefined' ? navigator : undefined
  const mobileShell = isMobileShell()
  return {
    isSecureContext: !!w?.isSecureContext,
    protocol: w?.location?.protocol ?? '',
    hostname: w?.location?.hostname ?? '',
    hasGetUserMedia: typeof nav?.mediaDevices?.getUserMedia === 'function',
    hasPeerConnection: typeof (globalThis as { RTCPeerConnection?: unknown }).RTCPeerConnection === 'function',
    mobileShell,
    mobileBrowser: !mobileShell && isMobileAgent(),
  }
}

const kindText = (kind: CallKind) => (kind === 'video' ? '视频通话' : '语音通话')

/**
 * Why a call of this kind cannot run here, or null. A web view without a peer connection (the
 * desktop shell's) would capture the microphone and then fail, so it is refused up front.
 */
export function getCallEnvironmentError(kind: CallKind, env: MediaEnv = currentMediaEnv()): string | null {
  const secure = env.isSecureContext || env.protocol === 'https:' || env.hostname === 'localhost'
  if (!secure) return `${kindText(kind)}需要在 HTTPS 或 localhost 环境下使用，请使用安全链接打开`
  if (!env.hasGetUserMedia || !env.hasPeerConnection) return `当前环境不支持${kindText(kind)}，请使用 Chrome 或 Safari 浏览器打开`
  return null
}

interface ErrorLike {
  name?: unknown
  message?: unknown
}

export function describeMediaError(error: unknown, kind: CallKind = 'audio', env: Pick<MediaEnv, 'mobileShell' | 'mobileBrowser'> = currentMediaEnv()): string {
  const e = (error && typeof error === 'object' ? error : {}) as ErrorLike
  const name = typeof e.name === 'string' ? e.name : ''
  const message = typeof e.message === 'string' ? e.message : typeof error === 'string' ? error : ''
  if (name === 'NotAllowedError' || name === 'PermissionDeniedError' || message.toLowerCase().includes('permission')) {
    if (env.mobileShell) return '需要麦克风或摄像头权限，请在系统设置中允许后重试'
    if (env.mobileBrowser) return '需要麦克风或摄像头权限。若在手机浏览器中打开，请点击地址栏左侧锁/信息图标 → 网站设置 → 允许麦克风和摄像头后重试'
    return '需要麦克风或摄像头权限，请在浏览器/系统设置中允许后重试'
  }
  if (name === 'NotFoundError' || name === 'DevicesNotFoundError' || message.includes('Requested device not found')) {
    return `未检测到${kind === 'video' ? '麦克风或摄像头' : '麦克风'}，请检查设备连接与浏览器权限`
  }
  if (name === 'OverconstrainedError' || message === 'OverconstrainedError') return '当前设备不满足音视频要求，请尝试更换设备或降低分辨率'
  if (message.includes('HTTPS') || message.includes('secure')) return '音视频通话需要在 HTTPS 或 localhost 环境下使用'
  if (message.includes('Could not start video source') || message.includes('NotReadableError') || message.includes('could not start')) {
    return '摄像头切换失败，请稍候重试或检查是否有其他应用占用摄像头'
  }
  return message || '无法访问麦克风或摄像头，请检查设备与权限后重试'
}

export interface CallPermissionTexts {
  title: string
  message: string
  settingsHint: string
}

export function getCallPermissionTexts(kind: CallKind, mobileShell = isMobileShell()): CallPermissionTexts {
  if (kind === 'video') {
    return {
      title: '需要摄像头和麦克风权限',
      message: '视频通话需要使用您的摄像头和麦克风。首次使用时，系统会弹出权限请求，请点击“允许”。',
      settingsHint: mobileShell
        ? '如果您之前拒绝了权限，请在系统设置中手动开启摄像头和麦克风权限。'
        : '如果您之前拒绝了权限，请在浏览器设置或系统设置中手动开启摄像头和麦克风权限。',
    }
  }
  return {
    title: '需要麦克风权限',
    message: '语音通话需要使用您的麦克风。首次使用时，系统会弹出权限请求，请点击“允许”。',
    settingsHint: mobileShell ? '如果您之前拒绝了权限，请在系统设置中手动开启麦克风权限。' : '如果您之前拒绝了权限，请在浏览器设置或系统设置中手动开启麦克风权限。',
  }
}

const isAndroidApp = () => nativeBridge.getPlatform() === 'android' && nativeBridge.isNativeApp()
const isSafari = () => {
  const ua = typeof navigator !== 'undefined' ? navigator.userAgent : ''
  return /safari/i.test(ua) && !/chrome|chromium|android/i.test(ua)
}

export async function checkCallMediaPermissions(): Promise<{ audio: MediaPermissionState; video: MediaPermissionState }> {
  if (isAndroidApp()) return (await nativeBridge.checkMediaPermission()) ?? { audio: 'prompt', video: 'prompt' }
  const out: { audio: MediaPermissionState; video: MediaPermissionState } = { audio: 'prompt', video: 'prompt' }
  const permissions = typeof navigator !== 'undefined' ? navigator.permissions : undefined
  if (!permissions?.query || isSafari()) return out
  const read = async (name: string): Promise<MediaPermissionState> => {
    try {
      const s = await permissions.query({ name } as unknown as PermissionDescriptor)
      return s.state === 'granted' || s.state === 'denied' ? s.state : 'prompt'
    } catch {
      return 'prompt'
    }
  }
  out.audio = await read('microphone')
  out.video = await read('camera')
  return out
}

export interface PermissionRequestResult {
  success: boolean
  error: string
  permanentlyDenied: boolean
}

export async function requestCallMediaPermission(kind: CallKind): Promise<PermissionRequestResult> {
  if (isAndroidApp()) {
    const r = await nativeBridge.requestMediaPermission(kind)
    if (r.granted) return { success: true, error: '', permanentlyDenied: false }
    const texts = getCallPermissionTexts(kind)
    return { success: false, error: r.permanentlyDenied ? texts.settingsHint : texts.message, permanentlyDenied: r.permanentlyDenied }
  }
  try {
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true, video: kind === 'video' })
    stream.getTracks().forEach((t) => t.stop())
    return { success: true, error: '', permanentlyDenied: false }
  } catch (e) {
    return { success: false, error: describeMediaError(e, kind), permanentlyDenied: false }
  }
}

/**
 * The call screen's permission step. Where the browser already reports the devices granted, the
 * call's own capture answers the question (its failure is shown as the start's failure), so no
 * probe opens the camera and microphone a first time just before the call opens them again.
 */
export async function requestCallMediaAccess(kind: CallKind): Promise<PermissionRequestResult> {
  if (!isAndroidApp()) {
    const states = await checkCallMediaPermissions().catch(() => null)
    if (states?.audio === 'granted' && (kind === 'audio' || states.video === 'granted')) return { success: true, error: '', permanentlyDenied: false }
  }
  return requestCallMediaPermission(kind)
}

export function openAppPermissionSettings(): void {
  nativeBridge.openAppSettings()
}

/** Asks the shell's macOS privacy plug-in for access; anything it cannot do is ignored. */
export async function requestMacMediaAccess(want: { audio?: boolean; video?: boolean }): Promise<void> {
  const shell = getShellBridge()
  if (!shell || !/mac/i.test(typeof navigator !== 'undefined' ? navigator.platform || '' : '')) return
  for (const [media, on] of [
    ['microphone', want.audio],
    ['camera', want.video],
  ] as const) {
    if (!on) continue
    try {
      await shell.invoke('plugin:macos-permissions|request', { media })
    } catch {
      // The plug-in is optional; the capture itself reports a refusal.
    }
  }
}
