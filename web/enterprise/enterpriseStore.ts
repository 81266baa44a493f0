// My enterprises, the current one (remembered on this device), its overview figures, the
// permission tests, and the three lists that notices keep fresh: my invitations, the current
// enterprise's join applications and the transfers offered to me (throttled, see throttle.ts).
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { useUserStore } from '@/account'
import { useDisplayName } from '@/messaging'
import { enterpriseAPI } from './api'
import { countDepartments, type Rec } from './listReading'
import {
  DEPARTMENT_VIEW_CODES,
  MEMBER_CODES,
  SETTINGS_VIEW_CODES,
  findEnterprise,
  hasAnyPermissionIn,
  hasPermissionIn,
  idOf,
} from './permissions'
import { createThrottle } from './throttle'
import { announceLoaded } from '@/core/loadedParts'
import { CURRENT_ENTERPRISE_KEY } from './storageKeys'

export { isSelectableEnterprise } from './permissions'
export { CURRENT_ENTERPRISE_KEY }

const REJECT_WORDS = ['无法加入圈子', '已停用', '已拒绝', '已暂停', '已禁用']
const errText = (e: unknown, fallback: string) => (e instanceof Error && e.message) || fallback
const sameInvitation = (x: Rec, id: string) => String(x.invitationId ?? x.id ?? '') === String(id)

function readStoredId(): string | null {
  try {
    return localStorage.getItem(CURRENT_ENTERPRISE_KEY)
  } catch {
    return null
  }
}

export interface AcceptAnswer {
  success: boolean
  shouldReject?: boolean
  message?: string
}

export const useEnterpriseStore = defineStore('enterprise', () => {
  const enterprises = ref<Rec[]>([])
  const currentEnterprise = ref<Rec | null>(null)
  const statisticsData = ref<Rec | null>(null)
  const pendingInvitations = ref<Rec[]>([])
  const pendingTransferRequests = ref<Rec[]>([])
  const pendingJoinApplications = ref<Rec[]>([])
  const joinApplicationsViewed = ref(false)
  const loading = ref(false)
  const error = ref('')
  const throttle = createThrottle()

  const hasEnterprise = computed(() => enterprises.value.length > 0)
  const primaryEnterprise = computed(() => enterprises.value[0] ?? null)
  const enterpriseCount = computed(() => enterprises.value.length)
  const pendingInvitationsCount = computed(() => pendingInvitations.value.length)
  const pendingTransferRequestsCount = computed(() => pendingTransferRequests.value.length)
  const pendingJoinApplicationsCount = computed(() => pendingJoinApplications.value.length)
  const visibleJoinApplicationsCount = computed(() => (joinApplicationsViewed.value ? 0 : pendingJoinApplications.value.length))

  async function busy<T>(run: () => Promise<T>, fallback: string): Promise<T> {
    loading.value = true
    try {
      return await run()
    } catch (e) {
      error.value = errText(e, fallback)
      throw e
    } finally {
      loading.value = false
    }
  }

  // ---- loading ----

  /** On failure the held list stays (the page offers a retry) and `error` says why. */
  function fetchMyEnterprises(): Promise<Rec[]> {
    return busy(async () => {
      const list = await enterpriseAPI.getMyEnterprises()
      enterprises.value = Array.isArray(list) ? list : []
      error.value = ''
      const cur = idOf(currentEnterprise.value)
      if (cur && !enterprises.value.some((e) => idOf(e) === cur)) currentEnterprise.value = null
      return enterprises.value
    }, '获取圈子列表失败')
  }

  async function fetchEnterpriseById(id: string): Promise<Rec> {
    loading.value = true
    try {
      const reply = await enterpriseAPI.getEnterpriseById(id)
      const held = findEnterprise(enterprises.value, currentEnterprise.value, id)
      const role = reply.myRole ?? reply.role ?? held?.role
      const permissions = Array.isArray(reply.permissions) ? reply.permissions : Array.isArray(held?.permissions) ? held!.permissions : []
      const e: Rec = { ...reply, role, permissions }
      if (reply.ownerId !== undefined && reply.ownerId !== null) e.ownerId = String(reply.ownerId)
      if (reply.createdBy !== undefined && reply.createdBy !== null) e.createdBy = String(reply.createdBy)
      currentEnterprise.value = e
      enterprises.value = enterprises.value.map((x) => (idOf(x) === id ? { ...x, role, permissions } : x))
      return e
    } catch (err) {
      error.value = errText(err, '获取圈子详情失败')
      currentEnterprise.value = null
      throw err
    } finally {
      loading.value = false
    }
  }

  /** Member, department and rank counts from five requests; each failure counts as nothing. */
  async function fetchEnterpriseOverviewStats(id: string): Promise<void> {
    const quiet = <T>(p: Promise<T>) => p.catch(() => null)
    const [stats, employees, ranksSmall, ranksLarge, departments] = await Promise.all([
      quiet(enterpriseAPI.getStatistics(id)),
      quiet(enterpriseAPI.getEmployees(id, { page: 1, pageSize: 1 })),
      quiet(enterpriseAPI.getRanks(id, { page: 1, pageSize: 1 })),
      quiet(enterpriseAPI.getRanks(id, { page: 1, pageSize: 10000 })),
      quiet(enterpriseAPI.getDepartments(id)),
    ])
    try {
      const counts: Rec = {}
      const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v)
      if (stats) {
        if (isNum(stats.memberCount)) counts.memberCount = stats.memberCount
        if (isNum(stats.departmentCount)) counts.departmentCount = stats.departmentCount
        statisticsData.value = { ...stats }
      }
      if (counts.memberCount === undefined && employees && isNum(employees.total)) counts.memberCount = employees.total
      const rankCount = (r: { data: Rec[]; total: number } | null): number | undefined => {
        if (!r) return undefined
        const a = isNum(r.total) ? r.total : undefined
        const b = Array.isArray(r.data) ? r.data.length : undefined
        return a !== undefined && b !== undefined ? Math.max(a, b) : (a ?? b)
      }
      const ranks = rankCount(ranksLarge) ?? rankCount(ranksSmall)
      if (ranks !== undefined) {
        counts.rankCount = ranks
        statisticsData.value = { ...(statisticsData.value ?? {}), rankCount: ranks }
      } else if (stats && isNum(stats.rankCount)) counts.rankCount = stats.rankCount
      if (counts.departmentCount === undefined && departments) counts.departmentCount = countDepartments(departments.data)
      if (!Object.keys(counts).length) return
      if (idOf(currentEnterprise.value) === id) currentEnterprise.value = { ...currentEnterprise.value, ...counts }
      enterprises.value = enterprises.value.map((x) => (idOf(x) === id ? { ...x, ...counts } : x))
    } catch (e) {
      console.warn('[enterprise] overview stats', errText(e, ''))
    }
  }

  function createEnterprise(body: Rec): Promise<Rec> {
    return busy(async () => {
      const e = await enterpriseAPI.createEnterprise(body)
      enterprises.value = [e, ...enterprises.value]
      return e
    }, '创建圈子失败')
  }

  function updateEnterprise(id: string, body: Rec): Promise<Rec> {
    return busy(async () => {
      const e = await enterpriseAPI.updateEnterprise(id, body)
      enterprises.value = enterprises.value.map((x) => (idOf(x) === id ? e : x))
      if (idOf(currentEnterprise.value) === id) currentEnterprise.value = e
      return e
    }, '更新圈子失败')
  }

  function deleteEnterprise(id: string, body: { operationToken: string; reason?: string }) {
    return busy(async () => {
      const r = await enterpriseAPI.deleteEnterprise(id, body)
      enterprises.value = enterprises.value.filter((x) => idOf(x) !== id)
      if (idOf(currentEnterprise.value) === id) currentEnterprise.value = null
      return r
    }, '删除圈子失败')
  }

  /** Counts merged into the current enterprise and its list entry (e.g. one more member). */
  function patchEnterprise(id: string, patch: (e: Rec) => Rec): void {
    if (idOf(currentEnterprise.value) === id) currentEnterprise.value = patch(currentEnterprise.value!)
    enterprises.value = enterprises.value.map((x) => (idOf(x) === id ? patch(x) : x))
  }

  // ---- current enterprise ----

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

  function clearState(): void {
    enterprises.value = []
    currentEnterprise.value = null
    statisticsData.value = null
    pendingInvitations.value = []
    pendingTransferRequests.value = []
    pendingJoinApplications.value = []
    joinApplicationsViewed.value = false
    loading.value = false
    error.value = ''
    throttle.clear()
    try {
      localStorage.removeItem(CURRENT_ENTERPRISE_KEY)
    } catch {
      /* best effort */
    }
  }

  // ---- permissions ----

  const target = (id?: string | null) => findEnterprise(enterprises.value, currentEnterprise.value, id ? String(id) : idOf(currentEnterprise.value))
  const hasEnterprisePermission = (id: string | null | undefined, code: string) => hasPermissionIn(target(id), code)
  const isUserOwnerOfEnterprise = (id?: string | null) => !!useUserStore().user && target(id)?.role === 'owner'
  const canManageEnterpriseMembers = (id?: string | null) => hasAnyPermissionIn(target(id), MEMBER_CODES)
  const canViewEnterpriseDepartments = (id?: string | null) => hasAnyPermissionIn(target(id), DEPARTMENT_VIEW_CODES)
  const canManageEnterpriseDepartments = (id?: string | null) => hasPermissionIn(target(id), 'department.manage')
  const canViewEnterpriseSettings = (id?: string | null) => hasAnyPermissionIn(target(id), SETTINGS_VIEW_CODES)
  const canManageEnterpriseSettings = (id?: string | null) => hasPermissionIn(target(id), 'enterprise.manage')

  // ---- invitations ----

  function fetchPendingInvitations(force = false): Promise<Rec[]> {
    return throttle.run(
      'pendingInvitations',
      async () => {
        const r = await enterpriseAPI.getMyInvitations()
        if (r.success && r.data) pendingInvitations.value = r.data
        return pendingInvitations.value
      },
      () => pendingInvitations.value,
      force,
    )
  }

  function invalidatePendingInvitationsCache(): void {
    throttle.forget('pendingInvitations')
  }

  function addInvitation(inv: Rec): void {
    const id = String(inv.invitationId ?? inv.id ?? '')
    if (id && pendingInvitations.value.some((x) => sameInvitation(x, id))) return
    pendingInvitations.value = [inv, ...pendingInvitations.value]
  }

  function dropInvitation(id: string): void {
    pendingInvitations.value = pendingInvitations.value.filter((x) => !sameInvitation(x, id))
  }

  async function rejectInvitation(enterpriseId: string, invitationId: string): Promise<boolean> {
    const r = await enterpriseAPI.rejectInvitation(enterpriseId, invitationId)
    if (!r.success) return false
    dropInvitation(invitationId)
    return true
  }

  async function acceptInvitation(enterpriseId: string, invitationId: string): Promise<AcceptAnswer> {
    let r: Awaited<ReturnType<typeof enterpriseAPI.acceptInvitation>>
    try {
      r = await enterpriseAPI.acceptInvitation(enterpriseId, invitationId)
    } catch (e) {
      const data = (e as { data?: Rec }).data
      const inner = data && typeof data.data === 'object' ? (data.data as Rec) : undefined
      const text = errText(e, typeof data?.message === 'string' ? data.message : '')
      if (!REJECT_WORDS.some((w) => text.includes(w)) && inner?.shouldReject !== true) throw e
      try {
        await rejectInvitation(enterpriseId, invitationId)
      } catch {
        throw e
      }
      return { success: false, shouldReject: true, message: text }
    }
    if (r.success) {
      dropInvitation(invitationId)
      await fetchMyEnterprises().catch(() => undefined)
      return { success: true }
    }
    if (r.shouldReject || r.message.includes('无法加入圈子')) {
      // When the automatic rejection fails too, the original refusal stands and the row stays open.
      const declined = await rejectInvitation(enterpriseId, invitationId).catch(() => false)
      return declined ? { success: false, shouldReject: true, message: r.message } : { success: false, message: r.message }
    }
    return { success: false, message: r.message }
  }

  // ---- join applications ----

  // `force` for a page opening or a push saying the list changed: the held list may predate it.
  function fetchPendingJoinApplications(force = false): Promise<Rec[]> {
    const id = idOf(currentEnterprise.value) || String(useUserStore().currentEnterpriseId ?? '') || readStoredId() || ''
    if (!id) return Promise.resolve(pendingJoinApplications.value)
    return throttle.run(
      `pendingJoinApplications:${id}`,
      async () => {
        const r = await enterpriseAPI.getEmployees(id, { status: 'applying' })
        const list = r.data ?? []
        if (list.length > pendingJoinApplications.value.length) joinApplicationsViewed.value = false
        pendingJoinApplications.value = list
        return list
      },
      () => pendingJoinApplications.value,
      force,
    )
  }

  function removeJoinApplication(memberId: string): void {
    pendingJoinApplications.value = pendingJoinApplications.value.filter((x) => String(x.id) !== String(memberId))
  }

  function markJoinApplicationsAsViewed(): void {
    joinApplicationsViewed.value = true
  }

  // ---- transfers offered to me ----

  function toTransferRequest(item: Rec): Rec {
    const snap = (item.enterpriseSnapshot ?? {}) as Rec
    const from = (item.fromUserSnapshot ?? {}) as Rec
    const fallback = String(from.nickname || from.username || '')
    let fromUserName = fallback
    try {
      fromUserName = useDisplayName().getDisplayName(item.fromUserId, fallback, from) || fallback
    } catch {
      /* the snapshot's names stand */
    }
    return { ...item, enterpriseName: snap.name, enterpriseLogo: snap.logo, fromUserName, fromUserAvatar: from.avatar }
  }

  function fetchPendingTransferRequests(force = false): Promise<Rec[]> {
    return throttle.run(
      'pendingTransferRequests',
      async () => {
        const r = await enterpriseAPI.getPendingTransfers()
        if (r.success) pendingTransferRequests.value = r.data.map(toTransferRequest)
        return pendingTransferRequests.value
      },
      () => pendingTransferRequests.value,
      force,
    )
  }

  function addTransferRequest(req: Rec): void {
    const id = String(req.id ?? '')
    if (id && pendingTransferRequests.value.some((x) => String(x.id) === id)) return
    pendingTransferRequests.value = [req, ...pendingTransferRequests.value]
  }

  function removeTransferRequest(id: string): void {
    pendingTransferRequests.value = pendingTransferRequests.value.filter((x) => String(x.id) !== String(id))
  }

  const dropTransfersOf = (enterpriseId: string) => {
    pendingTransferRequests.value = pendingTransferRequests.value.filter((x) => String(x.enterpriseId) !== String(enterpriseId))
  }

  async function acceptTransferRequest(enterpriseId: string): Promise<boolean> {
    const r = await enterpriseAPI.acceptTransfer(enterpriseId)
    if (!r.success) return false
    dropTransfersOf(enterpriseId)
    await fetchMyEnterprises().catch(() => undefined)
    return true
  }

  async function rejectTransferRequest(enterpriseId: string, reason?: string): Promise<boolean> {
    const r = await enterpriseAPI.rejectTransfer(enterpriseId, reason)
    if (!r.success) return false
    dropTransfersOf(enterpriseId)
    return true
  }

  return {
    enterprises,
    currentEnterprise,
    statisticsData,
    pendingInvitations,
    pendingTransferRequests,
    pendingJoinApplications,
    loading,
    error,
    hasEnterprise,
    primaryEnterprise,
    enterpriseCount,
    pendingInvitationsCount,
    pendingTransferRequestsCount,
    pendingJoinApplicationsCount,
    visibleJoinApplicationsCount,
    fetchMyEnterprises,
    fetchEnterpriseById,
    fetchEnterpriseOverviewStats,
    createEnterprise,
    updateEnterprise,
    deleteEnterprise,
    patchEnterprise,
    setCurrentEnterprise,
    restoreCurrentEnterprise,
    clearState,
    clearEnterpriseInfo: clearState,
    isUserOwnerOfEnterprise,
    hasEnterprisePermission,
    canManageEnterpriseMembers,
    canViewEnterpriseDepartments,
    canManageEnterpriseDepartments,
    canViewEnterpriseSettings,
    canManageEnterpriseSettings,
    fetchPendingInvitations,
    invalidatePendingInvitationsCache,
    addInvitation,
    acceptInvitation,
    rejectInvitation,
    fetchPendingJoinApplications,
    removeJoinApplication,
    markJoinApplicationsAsViewed,
    fetchPendingTransferRequests,
    addTransferRequest,
    removeTransferRequest,
    acceptTransferRequest,
    rejectTransferRequest,
  }
})

export type EnterpriseStore = ReturnType<typeof useEnterpriseStore>

announceLoaded('enterpriseStore', useEnterpriseStore)
