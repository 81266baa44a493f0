// How the messaging core takes part in session life: the offline cache follows the signed-in
// user (read statuses of other users go when another one signs in), the names know who "me" is,
// times follow the user's time zone, media pre-fetch follows the storage settings, and an
// account change empties the conversation details.

import { provideLocalCache, useSettingsStore, useUserStore } from '@/account'
import { currentUser } from '@/core/currentUser'
import { setUserTimeZoneSource } from '@/core/formatTime'
import { onPhase } from '@/core/lifecycle'
import { offlineCache, startCacheOptimizer } from './cache'
import { useConversationStore } from './conversationStore'
import { useMessageStore } from './messageStore'
import { setPrefetchSettingsSource } from './prefetch'
import { applyProfileUpdate } from './profileUpdates'
import { wsClient } from '@/realtime'
import { registerDisplayNameSources } from './useDisplayName'
import './storeWiring'

registerDisplayNameSources({ getCurrentUser: () => currentUser() })
setUserTimeZoneSource(() => useSettingsStore().settings.timezone)
setPrefetchSettingsSource(() => useSettingsStore().storageSettings)
// The security hub shows the cache's size and empties it without knowing this feature.
provideLocalCache({ getUsage: () => offlineCache.getUsage(), clearAll: () => offlineCache.clearAll() })

/** The cache user becomes the signed-in user; a different user clears other users' read marks. */
export function followCacheUser(userId: unknown): void {
  const previous = offlineCache.getCurrentUserId()
  offlineCache.setCurrentUserId(userId)
  const next = offlineCache.getCurrentUserId()
  if (next !== 'anon' && next !== previous) {
    void offlineCache.pruneReadStatusesNotForCurrentUser().catch((e: unknown) => console.warn('[cache] pruning read statuses failed:', e))
  }
}

// Someone's new name or picture: one subscriber among others of the same frame.
wsClient.on('user.profile.updated', (payload: unknown) => {
  const users = useUserStore()
  const messages = useMessageStore()
  const details = useConversationStore()
  applyProfileUpdate(payload, {
    currentUserId: () => String(users.user?.id ?? ''),
    updateCurrentUser: (fields) => {
      const u = users.user
      if (!u) return
      const profile = { ...u.profile }
      if (fields.nickname !== undefined) profile.nickname = fields.nickname
      if (fields.avatar !== undefined) profile.avatar = fields.avatar
      users.updateUser({ ...fields, profile })
    },
    conversations: () => messages.conversations,
    updateConversation: (id, changes) => void messages.updateConversation(id, changes),
    updateConversationDetail: (id, changes) => {
      if (details.getConversationById(id)) details.addOrUpdateConversation({ id, ...changes })
    },
    messageLists: () => messages.messages,
    updateMessage: (conversationId, id, changes) => messages.updateMessage(conversationId, id, changes),
  })
})

onPhase('userLoaded', ({ user }) => followCacheUser(user.id), { order: 5, name: 'offline cache user' })
onPhase('sessionClosing', () => offlineCache.setCurrentUserId(''), { order: 90, name: 'offline cache user' })
onPhase('accountChanged', () => useConversationStore().reset(), { order: 10, name: 'conversation details' })
// Once per run, after the first sign-in: pruning stays off the path of the first screens.
onPhase('signedIn', () => void startCacheOptimizer(() => useSettingsStore().storageSettings), { order: 60, name: 'cache optimiser' })
