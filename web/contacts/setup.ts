// The contact store's part in session life: its blacklist answers the realtime client's question
// (frames from blocked people are dropped), its received requests count on the badges, and the
// account's contacts and requests are forgotten with the account (the blacklist is not).
import { registerBadgeSources } from '@/badges'
import { onPhase } from '@/core/lifecycle'
import { registerBlacklistReader } from '@/realtime'
import { useContactStore } from './contactStore'
import { useBlacklist } from './useBlacklist'

onPhase(
  'rootSetup',
  () => {
    const store = useContactStore()
    const { isBlacklisted } = useBlacklist()
    registerBlacklistReader((userId) => isBlacklisted(userId))
    registerBadgeSources({ receivedFriendRequests: () => store.receivedPendingRequestsCount })
  },
  { order: 12, name: 'contacts blacklist and badge source' },
)

onPhase('accountChanged', () => useContactStore().reset(), { order: 40, name: 'contacts' })
