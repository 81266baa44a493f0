// The enterprise store's part in session life: emptied with the account; its join applications
// count on the badges; whether the user belongs to any enterprise gates the unread-by-enterprise
// request; and when the service says the current enterprise is out of reach, the list is reloaded
// and the current one chosen again.
import { registerBadgeSources } from '@/badges'
import { appEvents } from '@/core/events'
import { onPhase } from '@/core/lifecycle'
import { setEnterprisePresenceSource } from '@/messaging'
import { useEnterpriseStore } from './enterpriseStore'

onPhase(
  'rootSetup',
  () => {
    const store = useEnterpriseStore()
    registerBadgeSources({ visibleJoinApplications: () => store.visibleJoinApplicationsCount })
    setEnterprisePresenceSource(() => store.hasEnterprise)
  },
  { order: 12, name: 'enterprise badge source' },
)

onPhase('accountChanged', () => useEnterpriseStore().clearState(), { order: 40, name: 'enterprise' })

appEvents.on('enterpriseAccessLost', async () => {
  const store = useEnterpriseStore()
  store.currentEnterprise = null
  try {
    await store.fetchMyEnterprises()
  } catch {
    return
  }
  store.restoreCurrentEnterprise()
})
