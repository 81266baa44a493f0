// The customer-service area in session life: emptied with the account, bound to the signed-in
// user (its mode kept per user across switches), counting visitor chats on the badges only in
// customer-service mode, and telling the incoming message road its active domain.
import { useUserStore } from '@/account'
import { registerBadgeSources } from '@/badges'
import { onPhase } from '@/core/lifecycle'
import { currentRoute, replaceRoute } from '@/core/navigation'
import { setCustomerServiceSource } from '@/messaging'
import { watch } from 'vue'
import { customerServiceAPI } from './api'
import { snapshotCsUiModeForUser, syncCustomerServiceAfterAccountChange } from './csAccountSessionSync'
import { useCustomerServiceStore } from './csStore'

type Rec = Record<string, unknown>

const featureOn = (): boolean => (useUserStore().user?.featureFlags as { customerService?: unknown } | undefined)?.customerService === true

setCustomerServiceSource({
  activeDomainId: () => useCustomerServiceStore().activeDomainId,
  modeOn: () => featureOn() && useCustomerServiceStore().csModeEnabled,
  async visitorItem(domainId, conversationId) {
    const r = await customerServiceAPI.listConversations({ domainId, limit: 100 })
    const items = (r.data as { items?: unknown } | undefined)?.items
    if (!r.success || !Array.isArray(items)) return null
    return (items as Rec[]).find((i) => String(i.id) === conversationId) ?? null
  },
})

onPhase(
  'rootSetup',
  () => {
    const store = useCustomerServiceStore()
    const user = useUserStore()
    registerBadgeSources({ includeCsVisitor: () => featureOn() && store.csModeEnabled })
    watch(
      () => (user.user?.id ? String(user.user.id) : ''),
      (id) => {
        if (id !== store.boundUserId) store.bindToAccount(id)
      },
      { immediate: true },
    )
  },
  { order: 13, name: 'customer-service badge source' },
)

onPhase('accountLeaving', ({ userId }) => snapshotCsUiModeForUser(userId, useCustomerServiceStore().uiMode), { order: 30, name: 'customer-service mode' })
onPhase('accountChanged', () => useCustomerServiceStore().reset(), { order: 60, name: 'customerService' })
onPhase('accountEntering', ({ userId }) => useCustomerServiceStore().bindToAccount(userId), { order: 30, name: 'customer-service mode' })
onPhase(
  'signedIn',
  async ({ user }) => {
    const userId = String(user?.id ?? '')
    if (!userId) return
    await syncCustomerServiceAfterAccountChange({
      userId,
      csFeatureEnabled: (user.featureFlags as { customerService?: unknown } | undefined)?.customerService === true,
      router: { replace: (to: string) => replaceRoute(to) },
      route: await currentRoute(),
    })
  },
  { order: 30, name: 'customer-service area' },
)
