// How the device side takes part in start-up and session life: the notification manager learns
// the account, its preferences and how to open a route; the network banner and the push guide are
// drawn over every page; push tokens follow sign-in and sign-out in the mobile shells; the mobile
// host gets the status-bar colour; haptic pulses go to the vibration; a new message's sound and
// notification go to the notification manager.
import { defineAsyncComponent } from 'vue'
import { useRouter } from 'vue-router'
import { isAccountListSupported, useSettingsStore, useUserStore } from '@/account'
import { getApiOrigin } from '@/core/apiBase'
import { buildChatRoutePath } from '@/messaging'
import { useAppStore } from '@/core/appStore'
import { brandConfig } from '@/core/brand'
import { appEvents, type NotificationPlatform } from '@/core/events'
import { setHapticImpl } from '@/core/haptics'
import { onPhase } from '@/core/lifecycle'
import { replaceRoute } from '@/core/navigation'
import { registerRootOverlay } from '@/core/overlays'
import { useHaptics } from '@/platform/haptics'
import { getShellBridge, isMobileShell } from '@/platform/host'
import { nativeBridge } from '@/platform/nativeBridge'
import { configureNetworkProbe, type NetworkQuality } from '@/platform/network'
import { configureNotifications, notificationManager } from '@/platform/notifications'
import { configurePushService, initPushNotifications, removePushToken } from '@/platform/push'
import { usePushPermissionGuide } from '@/platform/pushGuide'
import NetworkStatus from './components/NetworkStatus.vue'
import { pushAPI } from './api'
import { subscribeMessageAttention } from './attention'

function activeUser() {
  try {
    return useUserStore().user
  } catch {
    return null // no store container yet
  }
}

configureNotifications({
  activeAccountId: () => {
    const id = activeUser()?.id
    return id == null || id === '' ? null : String(id)
  },
  accountListSupported: isAccountListSupported,
  brandShortName: () => brandConfig.shortName || brandConfig.name,
  navigate: (route) => void replaceRoute(route),
  chatRoute: (conversationId, focusMessageId) => buildChatRoutePath(conversationId, focusMessageId ? { focusMessageId } : null),
  userNotificationPrefs: () => {
    try {
      return (useSettingsStore().settings.notifications ?? null) as { desktop?: boolean; push?: boolean; sound?: boolean } | null
    } catch {
      return null
    }
  },
})
configurePushService(pushAPI)
configureNetworkProbe(() => {
  try {
    return `${getApiOrigin()}/`
  } catch {
    return null
  }
})

appEvents.on('notificationPrefsChanged', (prefs) => {
  notificationManager.reloadSettingsForCurrentAccount()
  notificationManager.saveSettings(prefs)
})
appEvents.on('currentUserChanged', () => notificationManager.reloadSettingsForCurrentAccount())
subscribeMessageAttention(notificationManager)
appEvents.on('statusBarTheme', ({ color, lightIcons }) => {
  if (isMobileShell()) nativeBridge.setStatusBarColor(color, lightIcons)
})

// ---- root view --------------------------------------------------------------------------------

onPhase(
  'rootSetup',
  () => {
    // Runs inside the root view's set-up: the router is at hand, so a notification click can
    // open its page as a new history entry.
    const router = useRouter()
    if (router) configureNotifications({ navigate: (route) => void router.push(route).catch(() => {}) })
    const appStore = useAppStore()
    registerRootOverlay({
      name: 'network-status',
      place: 'beforeMain',
      order: 10,
      component: NetworkStatus,
      props: {
        onStatusChange: (quality: NetworkQuality, online: boolean) => {
          appStore.setOfflineMode(!online)
          if (online) appStore.setDataSaverMode(quality === 'poor')
        },
      },
    })
    const guide = usePushPermissionGuide()
    registerRootOverlay({ name: 'push-guide', place: 'end', order: 20, component: defineAsyncComponent(() => import('./components/PushPermissionGuide.vue')), visible: () => guide.showPushGuideDialog.value })
    const haptics = useHaptics({ enabled: true, intensity: 0.5, respectSilentMode: true })
    setHapticImpl((kind) => void haptics.trigger(kind))
  },
  { order: 30, name: 'network monitoring and haptics' },
)

async function openNotificationSettings(platform: NotificationPlatform): Promise<void> {
  if (platform === 'android') return nativeBridge.openNotificationSettings()
  const url = platform === 'ios' ? 'App-Prefs:NOTIFICATIONS_ID' : 'x-apple.systempreferences:com.apple.preference.notifications'
  await getShellBridge()?.invoke('plugin:shell|open', { path: url })
}

onPhase(
  'rootMounted',
  async (ctx) => {
    if (!ctx.inShell) return
    const state = await notificationManager.requestPermission()
    await appEvents.emit('notificationPermission', { state, openSettings: openNotificationSettings })
  },
  { order: 130, name: 'notification permission' },
)

// ---- session ----------------------------------------------------------------------------------

const PUSH_START_DELAY = 3_000
const PUSH_GUIDE_DELAY = 2_000
let pushTimer: ReturnType<typeof setTimeout> | null = null

onPhase(
  'signedIn',
  () => {
    if (!isMobileShell() || pushTimer) return
    pushTimer = setTimeout(async () => {
      try {
        await initPushNotifications()
        setTimeout(() => void usePushPermissionGuide().checkAndGuide().catch((e) => console.warn('[push] guide failed', e)), PUSH_GUIDE_DELAY)
      } catch (e) {
        console.warn('[push] start-up failed', e)
      }
    }, PUSH_START_DELAY)
  },
  { order: 60, name: 'push' },
)

onPhase(
  'sessionClosing',
  () => {
    if (pushTimer) clearTimeout(pushTimer)
    pushTimer = null
  },
  { order: 60, name: 'push' },
)

// The departing token still works here: the service forgets this device's push token.
onPhase('signingOut', () => removePushToken(), { order: 10, name: 'push token' })

