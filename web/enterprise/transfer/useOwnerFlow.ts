// What both owner flows read first: the enterprise they act on (the query's `enterpriseId`, else
// the current one), whether I own it, and my verified channels.
import { computed } from 'vue'
import { useRoute } from 'vue-router'
import { isEmailVerified, isPhoneFullyVerified, useUserStore } from '@/account'
import { maskEmail } from '../console/consoleRules'
import { useEnterpriseStore } from '../enterpriseStore'
import { findEnterprise, idOf } from '../permissions'
import { codeChannel, type Identity } from './flowRules'

export function useOwnerFlow() {
  const route = useRoute()
  const store = useEnterpriseStore()
  const user = useUserStore()
  const enterpriseId = computed(() => String(route.query.enterpriseId ?? '') || idOf(store.currentEnterprise))
  const enterprise = computed(() => findEnterprise(store.enterprises, store.currentEnterprise, enterpriseId.value))
  const isOwner = computed(() => !!enterpriseId.value && store.isUserOwnerOfEnterprise(enterpriseId.value))
  // The service sends operation codes only to fully verified addresses.
  const identity = computed<Identity>(() => ({
    emailVerified: isEmailVerified(user.user),
    phoneVerified: isPhoneFullyVerified(user.user),
    hasEmail: !!user.user?.email,
  }))
  const channel = computed(() => codeChannel(identity.value))
  const maskedEmail = computed(() => maskEmail(String(user.user?.email ?? '')))
  return { store, user, enterpriseId, enterprise, isOwner, identity, channel, maskedEmail }
}
