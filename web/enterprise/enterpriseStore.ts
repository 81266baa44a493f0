// My enterprises, the current one (remembered on this device), the join applications of the
// current one and my pending invitations.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { useUserStore } from '@/account'
import { enterpriseAPI } from './api'

type Rec = Record<string, unknown>
export const CURRENT_ENTERPRISE_KEY = 'currentEnterpriseId'
const THROTTLE_MS = 2000

const idOf = (e: Rec | null | undefined): string => (e && e.id !== undefined && e.id !== null ? String(e.id) : '')

function readStoredId(): string | null {
  try {
    return localStorage.getItem(CURRENT_ENTERPRISE_KEY)
  } catch {
    return null
  }
}

/** Enterprises the switcher may offer: the current one, or one that is not switched off. */
export function isSelectableEnterprise(e: Rec, currentId: string | null): boolean {
  if (currentId && idOf(e) === currentId) return true
  return ['active', 'approved', 'pending', 'rejected'].includes(String(e.status ?? 'active'))
}

export const useEnterpriseStore = defineStore('enterprise', () => {
  const enterprises = ref<Rec[]>([])
  const currentEnterprise = ref<Rec | null>(null)
  const pendingInvitations = ref<Rec[]>([])
  const pendingJoinApplications = ref<Rec[]>([])
  const joinApplicationsViewed = ref(false)
  const error = ref('')
  const fetched = new Map<string, number>()
  const running = new Map<string, Promise<Rec[]>>()

  const hasEnterprise = computed(() => enterprises.value.length > 0)
  const pendingJoinApplicationsCount = computed(() => pendingJoinApplications.value.length)
  const visibleJoinApplicationsCount = computed(() => (joinApplicationsViewed.value ? 0 : pendingJoinApplications.value.length))

  async function fetchMyEnterprises(): Promise<Rec[]> {
    const r = await enterpriseAPI.getMyEnterprises()
    if (!r.success) {
      error.value = r.message || '获取圈子列表失败'
      enterprises.value = []
      throw new Error(error.value)
    }
    enterprises.value = r.data ?? []
    const cur = idOf(currentEnterprise.value)
    if (cur && !enterprises.value.some((e) => idOf(e) === cur)) currentEnterprise.value = null
    return enterprises.value
  }

  function setCurrentEnterprise(e: Rec): void {
    const id = idOf(e)
    currentEnterprise.value = enterprises.value.find((x) => idOf(x) === id) ?? e
    try {
      localStorage.setItem(CURRENT_ENTERPRISE_KEY, id)
    } catch {
      /* best effort */
    }
  }

  function restoreCurrentEnterprise(): void {
    const stored = readStoredId()
    const list = enterprises.value
    if (!list.length) return
    currentEnterprise.value = (stored && list.find((e) => idOf(e) === stored)) || list[0]
  }

  function throttled(key: string, load: () => Promise<Rec[] | null>, held: () => Rec[], force = false): Promise<Rec[]> {
    const last = fetched.get(key) ?? 0
    if (!force && last && Date.now() - last < THROTTLE_MS) return Promise.resolve(held())
    const inFlight = running.get(key)
    if (inFlight) return inFlight
    const p = (async () => {
      try {
        const list = await load()
        if (list === null) return []
        fetched.set(key, Date.now())
        return list
      } catch (e) {
        console.warn('[enterprise]', key, e instanceof Error ? e.message : String(e))
        return []
      } finally {
        running.delete(key)
      }
    })()
    running.set(key, p)
    return p
  }

  function fetchPendingInvitations(force = false): Promise<Rec[]> {
    return throttled(
      'pendingInvitations',
      async () => {
        const r = await enterpriseAPI.getMyInvitations()
        if (!r.success) return null
        pendingInvitations.value = r.data ?? []
        return pendingInvitations.value
      },
      () => pendingInvitations.value,
      force,
    )
  }

  function invalidatePendingInvitationsCache(): void {
    fetched.delete('pendingInvitations')
  }

  function fetchPendingJoinApplications(): Promise<Rec[]> {
    const id = idOf(currentEnterprise.value) || String(useUserStore().currentEnterpriseId ?? '') || readStoredId() || ''
    if (!id) return Promise.resolve(pendingJoinApplications.value)
    return throttled(
      `pendingJoinApplications:${id}`,
      async () => {
        const r = await enterpriseAPI.getEmployees(id, { status: 'applying' })
        if (!r.success) return null
        const list = r.data ?? []
        if (list.length > pendingJoinApplications.value.length) joinApplicationsViewed.value = false
        pendingJoinApplications.value = list
        return list
      },
      () => pendingJoinApplications.value,
    )
  }

  function markJoinApplicationsAsViewed(): void {
    joinApplicationsViewed.value = true
  }

  function clearState(): void {
    enterprises.value = []
    currentEnterprise.value = null
    pendingInvitations.value = []
    pendingJoinApplications.value = []
    joinApplicationsViewed.value = false
    error.value = ''
    fetched.clear()
    running.clear()
    try {
      localStorage.removeItem(CURRENT_ENTERPRISE_KEY)
    } catch {
      /* best effort */
    }
  }

  return {
    enterprises,
    currentEnterprise,
    pendingInvitations,
    pendingJoinApplications,
    error,
    hasEnterprise,
    pendingJoinApplicationsCount,
    visibleJoinApplicationsCount,
    fetchMyEnterprises,
    setCurrentEnterprise,
    restoreCurrentEnterprise,
    fetchPendingInvitations,
    invalidatePendingInvitationsCache,
    fetchPendingJoinApplications,
    markJoinApplicationsAsViewed,
    clearState,
    clearEnterpriseInfo: clearState,
  }
})

export type EnterpriseStore = ReturnType<typeof useEnterpriseStore>
