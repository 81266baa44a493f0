// The Android push-permission guide: when notifications are off, battery optimisation is on or
// the phone wants auto-start allowed, a dialog walks the user to the settings. At most once a
// week unless asked for, and not again in this page once dismissed.
import { ref } from 'vue'
import { nativeBridge, type PushPermissionStatus } from './nativeBridge'
import { pushPlatform } from './push'

export const PUSH_GUIDE_LAST_SHOWN_KEY = 'push_guide_last_shown'
export const PUSH_GUIDE_INTERVAL = 604_800_000
export const STATUS_REFRESH_DELAY = 1_000

const showPushGuideDialog = ref(false)
const pushPermissionStatus = ref<PushPermissionStatus | null>(null)
let dismissed = false

function lastShown(): number {
  try {
    return Number(localStorage.getItem(PUSH_GUIDE_LAST_SHOWN_KEY)) || 0
  } catch {
    return 0
  }
}

async function refreshStatus(): Promise<PushPermissionStatus | null> {
  const status = await nativeBridge.checkPushPermission()
  if (status) pushPermissionStatus.value = status
  return status
}

async function checkAndGuide(force = false): Promise<boolean> {
  if (pushPlatform() !== 'android') return false
  if (dismissed && !force) return false
  if (!force && Date.now() - lastShown() < PUSH_GUIDE_INTERVAL) return false
  const status = await refreshStatus()
  if (!status) return false
  if (status.notificationEnabled && !status.batteryOptimized && !status.needAutoStart) return false
  showPushGuideDialog.value = true
  try {
    localStorage.setItem(PUSH_GUIDE_LAST_SHOWN_KEY, String(Date.now()))
  } catch {
    /* shown again next time */
  }
  return true
}

function dismissGuide(): void {
  dismissed = true
  showPushGuideDialog.value = false
}

const refreshLater = () => setTimeout(() => void refreshStatus(), STATUS_REFRESH_DELAY)

async function openNotificationSettings(): Promise<void> {
  await nativeBridge.openNotificationSettings()
  refreshLater()
}

async function requestDisableBatteryOptimization(): Promise<void> {
  await nativeBridge.requestDisableBatteryOptimization()
  refreshLater()
}

function openAutoStartSettings(): Promise<boolean> {
  return nativeBridge.openAutoStartSettings()
}

export function usePushPermissionGuide() {
  return {
    showPushGuideDialog,
    pushPermissionStatus,
    checkAndGuide,
    dismissGuide,
    openNotificationSettings,
    requestDisableBatteryOptimization,
    openAutoStartSettings,
    refreshStatus,
  }
}

export function resetPushGuideForTests(): void {
  dismissed = false
  showPushGuideDialog.value = false
  pushPermissionStatus.value = null
}
