// The gate bound to the user store: on refusal the page shows the alert and goes back.
import { useI18n } from 'vue-i18n'
import { useRouter } from 'vue-router'
import { useUserStore } from '@/account'
import { enterpriseAPI } from '@/enterprise'
import { showAlert } from '@/ui'
import { gateAlert, runEnterpriseGate, type GateStore } from './gate'

export function useEnterpriseGate(page: 'form' | 'hub') {
  const { t } = useI18n()
  const router = useRouter()
  const users = useUserStore()

  /** True when the page may load. */
  return async function pass(): Promise<boolean> {
    const outcome = await runEnterpriseGate({ store: users as unknown as GateStore, getMyEnterprises: () => enterpriseAPI.getMyEnterprises() })
    if (outcome.ok) return true
    await showAlert(gateAlert(outcome, page, { t }))
    router.back()
    return false
  }
}
