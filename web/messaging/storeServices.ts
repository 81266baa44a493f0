// The message store's services: the service API, the offline cache, the signed-in user, the
// realtime client and the rest of the app. The store module imports this, so they are wired
// before any caller can reach the store, whenever its code loads.
import { securityLog, useUserStore, type SecurityLogType } from '@/account'
import { appEvents } from '@/core/events'
import { i18n } from '@/core/i18n'
import { toast } from '@/core/toast'
import { isBlacklistedUser, wsClient } from '@/realtime'
import { conversationAPI, messageAPI } from './api'
import { badgeChannel } from './attention'
import { offlineCache } from './cache'
import { customerServiceSource } from './customerServiceSource'
import { useConversationStore } from './conversationStore'
import { messagePreview } from './preview'
import { toConversation, toMessage } from './records'
import { provideMessageStoreServices } from './store/services'

export const t = (key: string, params?: Record<string, unknown>): string =>
  params ? i18n.global.t(key, params) : i18n.global.t(key)

export function signedInUser() {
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
