// How the messaging core takes part in session life: the offline cache follows the signed-in
// user (read statuses of other users go when another one signs in), the names know who "me" is,
// times follow the user's time zone, media pre-fetch follows the storage settings, and an
// account change empties the conversation details.
//
// The store, the cache and the realtime handlers are not part of the first screen: they load
// when the root view has mounted (or earlier, with the first page that uses them). Steps that
// only empty or follow them act on what has loaded (core/loadedParts.ts); one that loads nothing
// has nothing to empty.

import { provideLocalCache, useSettingsStore, useUserStore } from '@/account'
import { currentUser } from '@/core/currentUser'
import { setUserTimeZoneSource } from '@/core/formatTime'
import { onPhase } from '@/core/lifecycle'
import { loadedConversationStore, loadedMessageStore, loadedOfflineCache } from './loadedStores'
import { setPrefetchSettingsSource } from './prefetch'
import { applyProfileUpdate } from './profileUpdates'
import { wsClient } from '@/realtime'
import { registerDisplayNameSources } from './useDisplayName'

const loadCache = () => import('./cache')
const loadWiring = () => import('./storeWiring')
const listenersReady = () => loadWiring().then((w) => w.initWebSocketListeners())

registerDisplayNameSources({ getCurrentUser: () => currentUser() })
setUserTimeZoneSource(() => useSettingsStore().settings.timezone)
setPrefetchSettingsSource(() => useSettingsStore().storageSettings)
// The security hub shows the cache's size and empties it without knowing this feature.
provideLocalCache({
  getUsage: async () => (await loadCache()).offlineCache.getUsage(),
  clearAll: async () => (await loadCache()).offlineCache.clearAll(),
})

/** The cache user becomes the signed-in user; a different user clears other users' read marks. */
export function followCacheUser(userId: unknown): void {
  const offlineCache = loadedOfflineCache()
  if (!offlineCache) return
  const previous = offlineCache.getCurrentUserId()
  offlineCache.setCurrentUserId(userId)
  const next = offlineCache.getCurrentUserId()
  if (next !== 'anon' && next !== previous) {
    void offlineCache.pruneReadStatusesNotForCurrentUser().catch((e: unknown) => console.warn('[cache] pruning read statuses failed:', e))
  }
}

// Someone's new name or picture: one subscriber among others of the same frame. Rows and
// messages are renamed where the store holds them; the signed-in user's own record always.
wsClient.on('user.profile.updated', (payload: unknown) => {
  const users = useUserStore()
  const messages = loadedMessageStore()
  const details = loadedConversationStore()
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
    conversations: () => messages?.conversations ?? [],
    updateConversation: (id, changes) => void messages?.updateConversation(id, changes),
    updateConversationDetail: (id, changes) => {
      if (details?.getConversationById(id)) details.addOrUpdateConversation({ id, ...changes })
    },
    messageLists: () => messages?.messages ?? {},
    updateMessage: (conversationId, id, changes) => messages?.updateMessage(conversationId, id, changes),
  })
})

onPhase('accountChanged', () => loadedMessageStore()?.reset(), { order: 10, name: 'message' })
// Neither step holds up the root view's later steps: the code loads beside them.
// A resumed session asks for its first conversations as soon as both the store's code and the
// user are in: the list is asked for with the user's enterprise, so never before the user. Its code
// loads from the mount on, beside the user.
let firstListWanted = false
function askFirstConversations(userIn: boolean): void {
  if (!firstListWanted || !userIn) return
  firstListWanted = false
  void loadWiring().then(({ useMessageStore }) => {
    const messages = useMessageStore()
    if (!messages.conversationsSyncedFromApi) void messages.fetchConversations({ page: 1, limit: 50 })
  })
}
onPhase(
  'rootMounted',
  (ctx) => {
    if (!ctx.restoringSession) return
    firstListWanted = true
    // The offline cache's code too: the user's first step waits for it.
    void loadWiring().catch(() => undefined)
    void loadCache().catch(() => undefined)
    askFirstConversations(!!currentUser())
  },
  { order: 72, name: 'first conversations' },
)
// After the offline cache follows the user (order 5), so the answer meets that user's read marks;
// the request goes beside the rest of the user's steps, not after them.
onPhase('userLoaded', () => askFirstConversations(true), { order: 6, name: 'first conversations' })
onPhase('rootMounted', () => void listenersReady(), { order: 80, name: 'message listeners' })
// The realtime connection opens only once the handlers are registered, so no frame of the
// backlog arrives before them.
onPhase('signedIn', () => listenersReady(), { order: 5, name: 'message listeners' })
onPhase('accountSwitched', () => listenersReady(), { order: 5, name: 'message listeners' })

onPhase(
  'userLoaded',
  async ({ user }) => {
    await loadCache()
    followCacheUser(user.id)
  },
  { order: 5, name: 'offline cache user' },
)
onPhase('sessionClosing', () => loadedOfflineCache()?.setCurrentUserId(''), { order: 90, name: 'offline cache user' })
onPhase('accountChanged', () => loadedConversationStore()?.reset(), { order: 10, name: 'conversation details' })
// Once per run, after the first sign-in: pruning stays off the path of the first screens.
onPhase(
  'signedIn',
  async () => void (await loadCache()).startCacheOptimizer(() => useSettingsStore().storageSettings),
  { order: 60, name: 'cache optimiser' },
)
