// The contact store's part in session life: its blacklist answers the realtime client's question
// (frames from blocked people are dropped), its received requests count on the badges, its
// records name people for the display-name rules, and everything of the account (blacklist and
// hidden set included) is forgotten with the account and reloaded once the next one is confirmed.
import { registerBadgeSources } from '@/badges'
import { onPhase } from '@/core/lifecycle'
import { registerDisplayNameSources } from '@/messaging'
import { registerBlacklistReader, wsClient } from '@/realtime'
import type { ContactStore } from './contactStore'
import { loadContactStore, loadedContactStore as contacts } from './loadedStore'

type Rec = Record<string, unknown>

// The store's code loads beside the first screen: it starts loading here and the session waits
// for it when the user is confirmed, before the realtime connection opens. Until it is in, no one
// is known to be blocked, no request is pending and no contact names anyone.
onPhase(
  'rootSetup',
  () => {
    void loadContactStore()
    registerBlacklistReader((userId) => {
      const key = userId === null || userId === undefined ? '' : String(userId).trim()
      return key !== '' && !!contacts()?.blacklistedUserIdSet.has(key)
    })
    registerBadgeSources({ receivedFriendRequests: () => contacts()?.receivedPendingRequestsCount ?? 0 })
    registerDisplayNameSources({ getContact: (userId) => contacts()?.getContactById(userId) })
  },
  { order: 12, name: 'contacts blacklist and badge source' },
)

onPhase('accountChanged', () => contacts()?.reset(), { order: 20, name: 'contact' })

/** The confirmed account's list: its stored blacklist at once, then the service's. */
function followAccount(store: ContactStore, userId: unknown): void {
  store.setAccount(userId)
  // Requests fetched before the account's list arrived were sorted by an empty one: once it is
  // in, the received list is fetched again (dropping and refusing blocked requesters).
  void store
    .fetchBlacklist()
    .then((list) => (list.length ? store.fetchFriendRequests('received', { force: true }) : undefined))
    .catch(() => undefined)
}

onPhase(
  'userLoaded',
  ({ user }) => {
    const store = contacts()
    if (store) return followAccount(store, user.id)
    return loadContactStore().then((loaded) => followAccount(loaded, user.id))
  },
  { order: 20, name: 'contact blacklist' },
)

// A new request announced by the inbox: the received list is fetched again even when a fetch of
// the last seconds would otherwise be reused (it was answered before the request existed).
wsClient.on('inbox_notification_created', (payload: unknown) => {
  const n = payload && typeof payload === 'object' ? (payload as Rec).notification : null
  if (n && typeof n === 'object' && (n as Rec).type === 'friend.request') {
    void contacts()?.fetchFriendRequests('received', { force: true }).catch(() => undefined)
  }
})

// Friends' and colleagues' new names and avatars, as the service announces them.
wsClient.on('user.profile.updated', (payload: unknown) => {
  const data = payload && typeof payload === 'object' ? (payload as Rec) : null
  if (!data) return
  const user = data.user && typeof data.user === 'object' ? (data.user as Rec) : data
  contacts()?.updateContactProfile(user.userId ?? user.id, user)
})
