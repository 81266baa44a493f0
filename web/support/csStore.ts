// Customer-service memberships, the receiving status per domain and the per-user on/off of the
// customer-service mode (kept in local storage by user id).
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { customerServiceAPI, type ReceivingStatus } from './api'

type Rec = Record<string, unknown>
export const CS_MODE_KEY = 'velnor_cs_ui_mode_by_user'
const LEGACY_MODE_KEY = 'velnor.cs.uiMode'
const ACTIVE_ACCOUNT_KEY = 'velnor_active_account_user_id'
const REFRESH_GAP_MS = 15_000

export interface Membership {
  domain?: { id?: string; name?: string; code?: string; assignStrategy?: string }
  domainRole?: string
  receivingStatus?: ReceivingStatus | string
  isDefault?: boolean
}

function readModes(): Record<string, true> {
  try {
    const v = JSON.parse(localStorage.getItem(CS_MODE_KEY) || '{}')
    if (!v || typeof v !== 'object' || Array.isArray(v)) return {}
    const out: Record<string, true> = {}
    for (const [k, on] of Object.entries(v)) if (on === true) out[k] = true
    return out
  } catch {
    return {}
  }
}

function writeModes(modes: Record<string, true>): void {
  try {
    localStorage.setItem(CS_MODE_KEY, JSON.stringify(modes))
  } catch {
    /* best effort */
  }
}

/** The user's mode; the older device-wide value becomes the first reader's own entry. */
export function readModeOf(userId: string): boolean {
  const modes = readModes()
  if (userId in modes) return true
  let legacy: string | null = null
  try {
    legacy = localStorage.getItem(LEGACY_MODE_KEY)
  } catch {
    legacy = null
  }
  if (legacy === null) return false
  if (legacy === 'true') {
    modes[userId] = true
    writeModes(modes)
  }
  try {
    localStorage.removeItem(LEGACY_MODE_KEY)
  } catch {
    /* best effort */
  }
  return legacy === 'true'
}

export function writeModeOf(userId: string, on: boolean): void {
  if (!userId) return
  const modes = readModes()
  if (on) modes[userId] = true
  else delete modes[userId]
  writeModes(modes)
}

export const useCustomerServiceStore = defineStore('customerService', () => {
  const memberships = ref<Membership[]>([])
  const loaded = ref(false)
  const refreshing = ref(false)
  const uiMode = ref(false)
  const boundUserId = ref('')
  let refreshRun: Promise<void> | null = null
  let lastRefreshEnd = 0

  const csModeEnabled = computed(() => uiMode.value)
  const hasAnyMembership = computed(() => memberships.value.length > 0)
  const activeMembership = computed(() => memberships.value.find((m) => m.receivingStatus === 'receiving') ?? null)
  const activeDomainId = computed(() => activeMembership.value?.domain?.id ?? null)
  const anyReceiving = computed(() => !!activeMembership.value)

  function refresh(force = false): Promise<void> {
    if (refreshRun) return refreshRun
    if (!force && loaded.value && Date.now() - lastRefreshEnd < REFRESH_GAP_MS) return Promise.resolve()
    refreshing.value = true
    refreshRun = (async () => {
      try {
        const r = await customerServiceAPI.listDomains()
        const items = (r.data as { items?: unknown } | undefined)?.items
        if (r.success && Array.isArray(items)) memberships.value = items as Membership[]
      } finally {
        loaded.value = true
        lastRefreshEnd = Date.now()
        refreshing.value = false
        refreshRun = null
      }
    })()
    return refreshRun
  }

  function patchReceiving(domainId: string, status: string): void {
    memberships.value = memberships.value.map((m) => (m.domain?.id === domainId ? { ...m, receivingStatus: status } : m))
  }

  async function setReceiving(domainId: string, status: ReceivingStatus) {
    return customerServiceAPI.setReceivingStatus(domainId, status)
  }

  async function setActiveDomain(domainId: string) {
    if (!domainId) return { success: false, message: 'domainId 必填' }
    const r = await customerServiceAPI.setReceivingStatus(domainId, 'receiving')
    if (r.success) {
      memberships.value = memberships.value.map((m) =>
        m.domain?.id === domainId ? { ...m, receivingStatus: 'receiving' } : m.receivingStatus === 'receiving' ? { ...m, receivingStatus: 'paused' } : m,
      )
      await refresh(true)
    }
    return r
  }

  async function clearActiveDomain(status: ReceivingStatus = 'paused') {
    const domainId = activeDomainId.value
    if (!domainId) return { success: true, data: undefined, message: 'no active domain' }
    const r = await customerServiceAPI.setReceivingStatus(domainId, status)
    if (r.success) {
      patchReceiving(domainId, status)
      await refresh(true)
    }
    return r
  }

  function modeOwner(): string {
    if (boundUserId.value) return boundUserId.value
    try {
      return localStorage.getItem(ACTIVE_ACCOUNT_KEY) || ''
    } catch {
      return ''
    }
  }

  function setUiMode(on: boolean): void {
    uiMode.value = on
    writeModeOf(modeOwner(), on)
  }

  function exitUiMode(): void {
    setUiMode(false)
  }

  function forceExitUiMode(): void {
    setUiMode(false)
    memberships.value = []
    loaded.value = false
    lastRefreshEnd = 0
  }

  function bindToAccount(userId: string): void {
    boundUserId.value = userId
    uiMode.value = userId ? readModeOf(userId) : false
  }

  function reset(): void {
    memberships.value = []
    loaded.value = false
    refreshing.value = false
    uiMode.value = false
    boundUserId.value = ''
    lastRefreshEnd = 0
    refreshRun = null
  }

  return {
    memberships,
    loaded,
    refreshing,
    uiMode,
    boundUserId,
    csModeEnabled,
    hasAnyMembership,
    activeMembership,
    activeDomainId,
    anyReceiving,
    refresh,
    patchReceiving,
    setReceiving,
    setActiveDomain,
    clearActiveDomain,
    setUiMode,
    toggleUiMode: () => setUiMode(!uiMode.value),
    exitUiMode,
    forceExitUiMode,
    bindToAccount,
    reset,
  }
})

export type CustomerServiceStore = ReturnType<typeof useCustomerServiceStore>
