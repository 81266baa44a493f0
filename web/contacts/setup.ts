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
    void store.fetchBlacklist().catch(() => undefined)
  },
  { order: 20, name: 'contact blacklist' },
)

// Friends' and colleagues' new names and avatars, as the service announces them.
wsClient.on('user.profile.updated', (payload: unknown) => {
  const data = payload && typeof payload === 'object' ? (payload as Rec) : null
  if (!data) return
  const user = data.user && typeof data.user === 'object' ? (data.user as Rec) : data
  useContactStore().updateContactProfile(user.userId ?? user.id, user)
})
