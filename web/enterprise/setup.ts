// The enterprise store's part in session life: emptied with the account; its join applications
// count on the badges; whether the user belongs to any enterprise gates the unread-by-enterprise
// request; and when the service says the current enterprise is out of reach, the list is reloaded
// and the current one chosen again. The store's code loads with the first screen's pages: until
// it has, it holds no enterprise and counts nothing.
import { registerBadgeSources } from '@/badges'
import { appEvents } from '@/core/events'
import { onPhase } from '@/core/lifecycle'
import { setEnterprisePresenceSource } from '@/messaging'
import { loadEnterpriseStore, loadedEnterpriseStore } from './loadedStore'
import { CURRENT_ENTERPRISE_KEY } from './storageKeys'

onPhase(
  'rootSetup',
  () => {
    registerBadgeSources({ visibleJoinApplications: () => loadedEnterpriseStore()?.visibleJoinApplicationsCount ?? 0 })
    setEnterprisePresenceSource(() => loadedEnterpriseStore()?.hasEnterprise ?? false)
  },
  { order: 12, name: 'enterprise badge source' },
)

onPhase(
  'accountChanged',
  () => {
    const store = loadedEnterpriseStore()
    if (store) return store.clearState()
    // The chosen enterprise was the account's, whether or not its store loaded.
    try {
      localStorage.removeItem(CURRENT_ENTERPRISE_KEY)
    } catch {
      /* best effort */
    }
  },
  { order: 40, name: 'enterprise' },
)

appEvents.on('enterpriseAccessLost', async () => {
  const store = await loadEnterpriseStore()
  store.currentEnterprise = null
  try {
    await store.fetchMyEnterprises()
  } catch {
    return
  }
  store.restoreCurrentEnterprise()
})
