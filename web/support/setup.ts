// The customer-service store in session life: emptied with the account, bound to the signed-in
// user, and counting visitor chats on the badges only in customer-service mode.
import { useUserStore } from '@/account'
import { registerBadgeSources } from '@/badges'
import { onPhase } from '@/core/lifecycle'
import { watch } from 'vue'
import { useCustomerServiceStore } from './csStore'

onPhase(
  'rootSetup',
  () => {
    const store = useCustomerServiceStore()
    const user = useUserStore()
    registerBadgeSources({
      includeCsVisitor: () => (user.user?.featureFlags as { customerService?: unknown } | undefined)?.customerService === true && store.csModeEnabled,
    })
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

onPhase('accountChanged', () => useCustomerServiceStore().reset(), { order: 60, name: 'customerService' })
