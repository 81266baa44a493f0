// The enterprise store's part in session life: emptied with the account; its join applications
// count on the badges; whether the user belongs to any enterprise gates the unread-by-enterprise
// request.
import { registerBadgeSources } from '@/badges'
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
