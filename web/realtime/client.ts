// The page's one realtime client, created when this module loads and kept for the page's life.
import { nextTick, shallowRef } from 'vue'
import { buildSettings } from '@/core/buildSettings'
import { inTaskOfItsOwn } from '@/core/ownTask'
import { silentRequest } from '@/core/request'
import { heldAccessToken } from '@/core/session'
import { toast } from '@/core/toast'
import { getShellBridge, isDesktopShell } from '@/platform/host'
import { securityLog, useUserStore, type SecurityLogType } from '@/account'
import { isBlacklistedUser } from './blacklist'
import { buildSocketUrl } from './socketUrl'
import { shellTransport, workerTransport } from './transports'
import { WebSocketClient, type WebSocketConnectionState } from './webSocketClient'

const socketInWorker = workerTransport()

export const wsClient = new WebSocketClient({
  async requestTicket() {
    // Silent: the client tells of a failure once per outage, not the layer on every retry; the
    // 401 road still runs.
    const reply = await silentRequest<{ data?: { ticket?: string } }>({ url: '/ws/ticket', method: 'post' })
    return reply?.data?.ticket
  },
  buildUrl: (ticket) => buildSocketUrl(ticket, buildSettings, window.location),
  transport() {
    const bridge = isDesktopShell() ? getShellBridge() : null
    return bridge ? shellTransport(bridge) : socketInWorker
  },
  isOnline: () => (typeof navigator === 'undefined' ? true : navigator.onLine !== false),
  addWindowListener: (type, fn) => window.addEventListener(type, fn),
  removeWindowListener: (type, fn) => window.removeEventListener(type, fn),
  addVisibilityListener: (fn) => document.addEventListener('visibilitychange', fn),
  removeVisibilityListener: (fn) => document.removeEventListener('visibilitychange', fn),
  isDocumentVisible: () => document.visibilityState === 'visible',
  now: () => Date.now(),
  random: () => Math.random(),
  toastWarning: (text) => void toast.warning(text),
  toastError: (text) => void toast.error(text),
  isBlacklisted: (userId) => isBlacklistedUser(userId),
  securityLog: (type, details) => {
    securityLog.append({ type: type as SecurityLogType, ...(details as Record<string, string>) })
  },
  async forcedSignOut() {
    useUserStore().clearLocalSession({ resetStores: false })
    await nextTick()
    window.location.replace('/login')
  },
  async checkAuth() {
    if (!heldAccessToken()) return
    await silentRequest({ url: '/users/me', method: 'get' }).catch(() => {})
  },
  slice: inTaskOfItsOwn,
})

/** The connection's state for views (status badges, the diagnostics page). */
export const connectionState = shallowRef<WebSocketConnectionState>(wsClient.state)
wsClient.onStateChange((s) => {
  connectionState.value = s
})
