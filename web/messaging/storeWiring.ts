// The message store's part in start-up and session life: its services (the service API, the
// offline cache, the signed-in user, the realtime client), emptied with the account, the first
// conversation page for a resumed session, and the realtime handlers registered once per run.
import { minutesOfDay, securityLog, useSettingsStore, useUserStore, type SecurityLogType } from '@/account'
import { inAppBanner } from '@/core/banner'
import { appEvents } from '@/core/events'
import { i18n } from '@/core/i18n'
import { onPhase } from '@/core/lifecycle'
import { replaceRoute } from '@/core/navigation'
import { toast } from '@/core/toast'
import { showAlert } from '@/ui/dialog'
import { isDesktopShell } from '@/platform/host'
import { isBlacklistedUser, wsClient } from '@/realtime'
import { conversationAPI, messageAPI } from './api'
import { offlineCache } from './cache'
import { customerServiceSource } from './customerServiceSource'
import { useConversationStore } from './conversationStore'
import { initWebSocketListeners, provideListenerServices } from './listeners'
import { attentionChannels, badgeChannel, noticeChannel } from './attention'
import { useMessageStore } from './messageStore'
import { prefetchMessageMedia } from './prefetch'
import { messagePreview } from './preview'
import { toConversation, toMessage, toPushedSender } from './records'
import { provideMessageStoreServices } from './store/services'

const t = (key: string, params?: Record<string, unknown>): string =>
  params ? i18n.global.t(key, params) : i18n.global.t(key)

function signedInUser() {
  const user = useUserStore().user
  if (!user?.id) return null
  const profile = (user.profile ?? {}) as { nickname?: string; avatar?: string }
  return {
    id: String(user.id),
    username: user.username ?? '',
    nickname: profile.nickname || user.nickname || '',
    avatar: profile.avatar || user.avatar || '',
    currentEnterpriseId: user.currentEnterpriseId ?? null,
    customerServiceEnabled: (user.featureFlags as { customerService?: boolean } | undefined)?.customerService === true,
  }
}

provideMessageStoreServices({
  messageAPI,
  conversationAPI,
  cache: offlineCache,
  currentUser: signedInUser,
  currentEnterpriseId: () => useUserStore().currentEnterpriseId ?? null,
  // Visitor chats count only in customer-service mode.
  includeCsVisitorInTotals: () => {
    try {
      return customerServiceSource()?.modeOn() ?? false
    } catch {
      return false
    }
  },
  isConnected: () => wsClient.isConnected,
  isBlacklisted: (id) => isBlacklistedUser(id),
  securityLog: (type, details) => void securityLog.append({ type: type as SecurityLogType, ...details }),
  mapConversation: (item) => toConversation(item),
  mapHistoryMessage: (item) => toMessage(item),
  messagePreview: (m) => messagePreview(m),
  senderDisplayName: (m) => String(m.sender?.name ?? ''),
  conversationDetails: {
    get: (id) => useConversationStore().getConversationById(id) as Record<string, unknown> | null | undefined,
    remove: (id) => useConversationStore().removeConversation(id),
  },
  removeGroup: (groupId) => void appEvents.emit('groups:left', { groupId }),
  patchBadgeConversations: (totals) => badgeChannel().patch({ conversations: totals }),
  toastWarning: (text) => void toast.warning(text),
  t,
  now: () => Date.now(),
})

provideListenerServices({
  bus: wsClient,
  currentUserId: () => signedInUser()?.id ?? null,
  async notifySettings() {
    const n = (useSettingsStore().settings.notifications ?? {}) as Record<string, unknown>
    return {
      messageNotification: n.messageNotification as boolean | undefined,
      groupNotification: n.groupNotification as boolean | undefined,
      onlyMentioned: n.onlyMentioned === true,
      doNotDisturb: n.doNotDisturb === true,
      dndStartMinutes: minutesOfDay(n.doNotDisturbStart),
      dndEndMinutes: minutesOfDay(n.doNotDisturbEnd),
      sound: n.sound as boolean | undefined,
    }
  },
  minuteOfDay: () => {
    const d = new Date()
    return d.getHours() * 60 + d.getMinutes()
  },
  documentHidden: () => typeof document !== 'undefined' && document.hidden,
  windowFocused: async () => (isDesktopShell() ? document.hasFocus() : null),
  ...attentionChannels(),
  banner: (request) =>
    inAppBanner.show({
      type: request.type,
      title: request.title,
      message: request.message,
      duration: request.duration,
      persistent: request.persistent,
      actions: (request.actions ?? []).map((a) => ({
        key: a.key,
        text: a.label,
        primary: a.primary,
        handler: () => request.onAction?.(a.key, () => inAppBanner.hide()),
      })),
    }),
  toast: (type, text, duration) => void toast[type](text, duration),
  alert: (text, title, confirmText) => void showAlert({ message: text, title, confirmButtonText: confirmText, type: 'info' }),
  openExternal: (url) => void window.open(url, '_blank', 'noopener,noreferrer'),
  navigate: (path) => void replaceRoute(path),
  t,
  pushedSender: (frame, groupId) => toPushedSender(frame, groupId),
  prefetchMedia: (message) => void prefetchMessageMedia(message as never),
  updateConversationDetails: (id, changes) => {
    const store = useConversationStore()
    if (store.getConversationById(id)) store.addOrUpdateConversation({ id, ...changes } as never)
  },
  removeConversationDetails: (id) => useConversationStore().removeConversation(id),
  removeGroup: (groupId) => void appEvents.emit('groups:left', { groupId }),
  lowerGroupJoinRequests: (groupId) => void appEvents.emit('groups:joinRequestClosed', { groupId }),
  notices: noticeChannel(),
  badge: badgeChannel(),
  now: () => Date.now(),
})

onPhase('accountChanged', () => useMessageStore().reset(), { order: 10, name: 'message' })
onPhase(
  'rootMounted',
  (ctx) => {
    if (ctx.restoringSession && !useMessageStore().conversationsSyncedFromApi) {
      void useMessageStore().fetchConversations({ page: 1, limit: 50 })
    }
  },
  { order: 72, name: 'first conversations' },
)
onPhase('rootMounted', () => initWebSocketListeners(), { order: 80, name: 'message listeners' })

