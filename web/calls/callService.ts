// The device side of a call: incoming-call vibration (Android-class phones only), the incoming
// notification, the screen wake lock, the network watch, and call haptics.
import { showLocalNotification } from '@/platform/notifications'

const VIBRATION_PATTERN = [800, 400, 800, 400, 800, 1000]
const VIBRATION_REPEAT_MS = VIBRATION_PATTERN.reduce((a, b) => a + b, 0) + 3000

type WakeLock = { release(): Promise<void> }
type NetworkStatus = 'online' | 'offline' | 'switching'

function canVibrate(): boolean {
  if (typeof navigator === 'undefined' || typeof navigator.vibrate !== 'function') return false
  return /Android|BlackBerry|IEMobile|Opera Mini/i.test(navigator.userAgent)
}

export class CallService {
  private vibrationTimer: ReturnType<typeof setInterval> | null = null
  private wakeLock: WakeLock | null = null
  private netCallback: ((s: NetworkStatus) => void) | null = null
  private switchTimer: ReturnType<typeof setTimeout> | null = null
  private onOnline = () => this.netCallback?.('online')
  private onOffline = () => this.netCallback?.('offline')
  private onTypeChange = () => {
    this.netCallback?.('switching')
    if (this.switchTimer) clearTimeout(this.switchTimer)
    this.switchTimer = setTimeout(() => {
      if (navigator.onLine) this.netCallback?.('online')
    }, 2000)
  }

  startIncomingCallVibration(): void {
    if (!canVibrate() || this.vibrationTimer) return
    navigator.vibrate(VIBRATION_PATTERN)
    this.vibrationTimer = setInterval(() => navigator.vibrate(VIBRATION_PATTERN), VIBRATION_REPEAT_MS)
  }

  stopIncomingCallVibration(): void {
    if (this.vibrationTimer) clearInterval(this.vibrationTimer)
    this.vibrationTimer = null
    if (canVibrate()) navigator.vibrate(0)
  }

  sendIncomingCallNotification(name: string, kind: 'audio' | 'video'): void {
    const k = kind === 'video' ? '视频' : '语音'
    void showLocalNotification({ title: `${name} 邀请你${k}通话`, body: `点击查看或接听${k}通话` }).catch(() => undefined)
  }

  async requestWakeLock(): Promise<void> {
    await this.releaseWakeLock()
    const wl = (navigator as unknown as { wakeLock?: { request(type: 'screen'): Promise<WakeLock> } }).wakeLock
    if (!wl) return
    try {
      this.wakeLock = await wl.request('screen')
    } catch {
      this.wakeLock = null
    }
  }

  async releaseWakeLock(): Promise<void> {
    const lock = this.wakeLock
    this.wakeLock = null
    await lock?.release().catch(() => undefined)
  }

  startNetworkMonitoring(callback: (s: NetworkStatus) => void): void {
    this.stopNetworkMonitoring()
    this.netCallback = callback
    window.addEventListener('online', this.onOnline)
    window.addEventListener('offline', this.onOffline)
    const conn = (navigator as unknown as { connection?: EventTarget }).connection
    conn?.addEventListener?.('change', this.onTypeChange)
  }

  stopNetworkMonitoring(): void {
    this.netCallback = null
    if (this.switchTimer) clearTimeout(this.switchTimer)
    this.switchTimer = null
    window.removeEventListener('online', this.onOnline)
    window.removeEventListener('offline', this.onOffline)
    const conn = (navigator as unknown as { connection?: EventTarget }).connection
    conn?.removeEventListener?.('change', this.onTypeChange)
  }

  hapticCallConnected(): void {
    if (canVibrate()) navigator.vibrate([50, 100, 50])
  }

  hapticCallEnded(): void {
    if (canVibrate()) navigator.vibrate(100)
  }
}

export const callService = new CallService()
