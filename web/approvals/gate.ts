// The enterprise gate the form and the hub run before loading anything: find a current
// enterprise (the service's, else the first of mine, made current), then refuse when there is
// none or it is pending, rejected or disabled.
import type { Rec, Texts } from './records'

export interface GateStore {
  user: Rec | null
  currentEnterprise: Rec | null
  currentEnterpriseId: unknown
  fetchCurrentEnterprise(): Promise<unknown>
  switchCurrentEnterprise(id: string): Promise<unknown>
}

export interface GateDeps {
  store: GateStore
  getMyEnterprises(): Promise<Rec[]>
  log?: (message: string, error: unknown) => void
}

export type GateOutcome = { ok: true; enterpriseId: string } | { ok: false; reason: 'none' | 'pending' | 'rejected' | 'disabled'; owner: boolean }

const s = (v: unknown) => (v === undefined || v === null ? '' : String(v).trim())

export async function runEnterpriseGate({ store, getMyEnterprises, log = (m, e) => console.warn(m, e) }: GateDeps): Promise<GateOutcome> {
  if (!store.currentEnterprise && !s(store.currentEnterpriseId)) {
    try {
      await store.fetchCurrentEnterprise()
    } catch (e) {
      log('[approvals] current enterprise not loaded:', e)
    }
  }
  if (!store.currentEnterprise && !s(store.currentEnterpriseId)) {
    try {
      const first = (await getMyEnterprises())[0]
      if (first && s(first.id)) {
        store.currentEnterprise = first
        try {
          await store.switchCurrentEnterprise(s(first.id))
        } catch (e) {
          log('[approvals] switching the current enterprise failed:', e)
        }
      }
    } catch (e) {
      log('[approvals] my enterprises not loaded:', e)
    }
  }
  const enterprise = store.currentEnterprise
  const enterpriseId = s(store.currentEnterpriseId) || s(enterprise?.id) || s(store.user?.currentEnterpriseId)
  if (!enterpriseId) return { ok: false, reason: 'none', owner: false }
  const status = s(enterprise?.status)
  if (status === 'pending' || status === 'rejected' || status === 'disabled') {
    const me = s(store.user?.id)
    const owner = !!enterprise && (enterprise.role === 'owner' || (!!me && (s(enterprise.ownerId) === me || s(enterprise.createdBy) === me)))
    return { ok: false, reason: status, owner }
  }
  return { ok: true, enterpriseId }
}

export interface GateAlert {
  title: string
  message: string
  confirmButtonText: string
  type: 'warning' | 'danger'
}

/** The alert a refused gate shows: the form's texts or the hub's. */
export function gateAlert(outcome: Exclude<GateOutcome, { ok: true }>, page: 'form' | 'hub', { t }: Pick<Texts, 't'>): GateAlert {
  const form = page === 'form'
  const k = (formKey: string, hubKey: string) => t(form ? `approvalsNew.${formKey}` : `approvals.enterprise.${hubKey}`)
  const gotIt = k('gotIt', 'gotIt')
  switch (outcome.reason) {
    case 'none':
      return { title: k('tip', 'tip'), message: k('needEnterprise', 'needEnterprise'), confirmButtonText: gotIt, type: 'warning' }
    case 'pending':
      return { title: k('enterprisePending', 'pending'), message: k('enterprisePendingDesc', 'pendingDesc'), confirmButtonText: gotIt, type: 'warning' }
    case 'rejected':
      return { title: k('enterpriseRejected', 'rejected'), message: k('enterpriseRejectedDesc', 'rejectedDesc'), confirmButtonText: gotIt, type: 'warning' }
    case 'disabled':
      return {
        title: k('enterpriseDisabled', 'disabled'),
        message: outcome.owner ? k('enterpriseDisabledOwner', 'disabledOwnerDesc') : k('enterpriseDisabledDesc', 'disabledDesc'),
        confirmButtonText: gotIt,
        type: 'danger',
      }
  }
}
