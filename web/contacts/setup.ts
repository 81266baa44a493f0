// The contact store's part in session life: its blacklist answers the realtime client's question
// (frames from blocked people are dropped), its received requests count on the badges, its
// records name people for the display-name rules, and everything of the account (blacklist and
// hidden set included) is forgotten with the account and reloaded once the next one is confirmed.
import { registerBadgeSources } from '@/badges'
import { onPhase } from '@/core/lifecycle'
import { registerDisplayNameSources } from '@/messaging'
import { registerBlacklistReader, wsClient } from '@/realtime'
import { useContactStore } from './contactStore'
import { useBlacklist } from './useBlacklist'

type Rec = Record<string, unknown>

onPhase(
  'rootSetup',
  () => {
    const store = useContactStore()
    const { isBlacklisted } = useBlacklist()
    registerBlacklistReader((userId) => isBlacklisted(userId))
    registerBadgeSources({ receivedFriendRequests: () => store.receivedPendingRequestsCount })
    registerDisplayNameSources({ getContact: (userId) => store.getContactById(userId) })
  },
  { order: 12, name: 'contacts blacklist and badge source' },
)

onPhase('accountChanged', () => useContactStore().reset(), { order: 20, name: 'contact' })

onPhase(
  'userLoaded',
  ({ user }) => {
    const store = useContactStore()
    store.setAccount(user.id)
    // Requests fetched before the account's list arrived were sorted by an empty one: once it is
    // in, the received list is fetched again (dropping and refusing blocked requesters).
    void store
      .fetchBlacklist()
      .then((list) => (list.length ? store.fetchFriendRequests('received', { force: true }) : undefined))
      .catch(() => undefined)
  },
  { order: 20, name: 'contact blacklist' },
)

// A new request announced by the inbox: the received list is fetched again even when a fetch of
// the last seconds would otherwise be reused (it was answered before the request existed).
wsClient.on('inbox_notification_created', (payload: unknown) => {
  const n = payload && typeof payload === 'object' ? (payload as Rec).notification : null
  if (n && typeof n === 'object' && (n as Rec).type === 'friend.request') {
    void useContactStore().fetchFriendRequests('received', { force: true }).catch(() => undefined)
  }
})

// Friends' and colleagues' new names and avatars, as the service announces them.
wsClient.on('user.profile.updated', (payload: unknown) => {
  const data = payload && typeof payload === 'object' ? (payload as Rec) : null
  if (!data) return
  const user = data.user && typeof data.user === 'object' ? (data.user as Rec) : data
  useContactStore().updateContactProfile(user.userId ?? user.id, user)
})
