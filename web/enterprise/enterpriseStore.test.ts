import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'

const api = vi.hoisted(() => ({
  getMyEnterprises: vi.fn(),
  getEnterpriseById: vi.fn(),
  getEmployees: vi.fn(),
  getMyInvitations: vi.fn(),
  acceptInvitation: vi.fn(),
  rejectInvitation: vi.fn(),
  getStatistics: vi.fn(),
  getRanks: vi.fn(),
  getDepartments: vi.fn(),
  getPendingTransfers: vi.fn(),
}))
vi.mock('./api', () => ({ enterpriseAPI: api }))
const user = vi.hoisted(() => ({ value: { id: 'me' } as Record<string, unknown> | null }))
vi.mock('@/account', () => ({ useUserStore: () => ({ user: user.value, currentEnterpriseId: null }) }))
vi.mock('@/messaging', () => ({ useDisplayName: () => ({ getDisplayName: (_id: unknown, fallback: string) => fallback }) }))
const { useEnterpriseStore, isSelectableEnterprise, CURRENT_ENTERPRISE_KEY } = await import('./enterpriseStore')

const list = [{ id: 'e1', name: 'One' }, { id: 'e2', name: 'Two' }]

describe('enterprise store', () => {
  beforeEach(() => {
    setActivePinia(createPinia())
    localStorage.clear()
    vi.resetAllMocks()
    vi.useRealTimers()
    user.value = { id: 'me' }
  })

  it.each([
    ['stored id found', 'e2', 'e2'],
    ['stored id gone', 'e9', 'e1'],
    ['nothing stored', null, 'e1'],
  ])('restores the current enterprise: %s', async (_n, stored, expected) => {
    if (stored) localStorage.setItem(CURRENT_ENTERPRISE_KEY, stored)
    api.getMyEnterprises.mockResolvedValueOnce(list)
    const s = useEnterpriseStore()
    await s.fetchMyEnterprises()
    s.restoreCurrentEnterprise()
    expect(s.currentEnterprise?.id).toBe(expected)
  })

  it('drops the current enterprise when the list no longer has it, keeping the stored id until clearState', async () => {
    const s = useEnterpriseStore()
    api.getMyEnterprises.mockResolvedValueOnce(list)
    await s.fetchMyEnterprises()
    s.setCurrentEnterprise({ id: 'e2' })
    expect(s.currentEnterprise?.name).toBe('Two')
    api.getMyEnterprises.mockResolvedValueOnce([list[0]])
    await s.fetchMyEnterprises()
    expect(s.currentEnterprise).toBeNull()
    expect(localStorage.getItem(CURRENT_ENTERPRISE_KEY)).toBe('e2')
    s.clearState()
    expect(localStorage.getItem(CURRENT_ENTERPRISE_KEY)).toBeNull()
  })

  it('a failed list load keeps the held list and says why', async () => {
    const s = useEnterpriseStore()
    api.getMyEnterprises.mockResolvedValueOnce(list)
    await s.fetchMyEnterprises()
    api.getMyEnterprises.mockRejectedValueOnce(new Error('服务繁忙'))
    await expect(s.fetchMyEnterprises()).rejects.toThrow('服务繁忙')
    expect(s.enterprises).toHaveLength(2)
    expect(s.error).toBe('服务繁忙')
    expect(s.loading).toBe(false)
  })

  it('shows join applications again when more arrive, and throttles the fetch for 2 s', async () => {
    vi.useFakeTimers()
    const s = useEnterpriseStore()
    s.setCurrentEnterprise({ id: 'e1' })
    api.getEmployees.mockResolvedValue({ data: [{ id: 'a' }], total: 1 })
    await s.fetchPendingJoinApplications()
    expect(api.getEmployees).toHaveBeenCalledWith('e1', { status: 'applying' })
    s.markJoinApplicationsAsViewed()
    expect(s.visibleJoinApplicationsCount).toBe(0)
    await s.fetchPendingJoinApplications()
    expect(api.getEmployees).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(2001)
    api.getEmployees.mockResolvedValue({ data: [{ id: 'a' }, { id: 'b' }], total: 2 })
    await s.fetchPendingJoinApplications()
    expect(s.visibleJoinApplicationsCount).toBe(2)
    // An application arriving inside the window (the page opening, or its push) is read at once.
    api.getEmployees.mockResolvedValue({ data: [{ id: 'a' }, { id: 'b' }, { id: 'c' }], total: 3 })
    await s.fetchPendingJoinApplications()
    expect(s.pendingJoinApplications).toHaveLength(2)
    await s.fetchPendingJoinApplications(true)
    expect(s.pendingJoinApplications.map((x) => x.id)).toEqual(['a', 'b', 'c'])
  })

  it('an invitation fetch within 2 s reuses the list unless forced; a forced one still joins a fetch under way', async () => {
    const s = useEnterpriseStore()
    api.getMyInvitations.mockResolvedValue({ success: true, data: [{ id: 'i1' }] })
    await s.fetchPendingInvitations()
    await s.fetchPendingInvitations()
    expect(api.getMyInvitations).toHaveBeenCalledTimes(1)
    s.invalidatePendingInvitationsCache()
    await s.fetchPendingInvitations()
    expect(api.getMyInvitations).toHaveBeenCalledTimes(2)
    const a = s.fetchPendingInvitations(true)
    const b = s.fetchPendingInvitations(true)
    await Promise.all([a, b])
    expect(api.getMyInvitations).toHaveBeenCalledTimes(3)
  })

  it('two transfer fetches within 2 s send one request; items are flattened from their snapshots', async () => {
    const s = useEnterpriseStore()
    api.getPendingTransfers.mockResolvedValue({
      success: true,
      data: [{ id: 't1', enterpriseId: 'e1', fromUserId: 'u1', enterpriseSnapshot: { name: 'Acme', logo: 'l.png' }, fromUserSnapshot: { username: 'ann', avatar: 'a.png' } }],
    })
    await s.fetchPendingTransferRequests()
    await s.fetchPendingTransferRequests()
    expect(api.getPendingTransfers).toHaveBeenCalledTimes(1)
    await s.fetchPendingTransferRequests(true)
    expect(api.getPendingTransfers).toHaveBeenCalledTimes(2)
    expect(s.pendingTransferRequests[0]).toMatchObject({ enterpriseName: 'Acme', enterpriseLogo: 'l.png', fromUserName: 'ann', fromUserAvatar: 'a.png' })
  })

  describe('accepting an invitation', () => {
    const held = () => {
      const s = useEnterpriseStore()
      s.addInvitation({ invitationId: 'i1', enterpriseId: 'e1' })
      return s
    }
    it.each([
      ['accepted', { success: true, message: '' }, { success: true }, 'ok', 0, false],
      ['refused with shouldReject, rejection goes through', { success: false, shouldReject: true, message: '圈子已停用' }, { success: true }, { success: false, shouldReject: true, message: '圈子已停用' }, 1, false],
      ['refused with the wording, rejection goes through', { success: false, message: '状态异常，无法加入圈子' }, { success: true }, { success: false, shouldReject: true, message: '状态异常，无法加入圈子' }, 1, false],
      ['refused with shouldReject, rejection fails', { success: false, shouldReject: true, message: '圈子已停用' }, { success: false }, { success: false, message: '圈子已停用' }, 1, true],
      ['another refusal', { success: false, message: '邀请不存在或已处理' }, { success: true }, { success: false, message: '邀请不存在或已处理' }, 0, true],
    ])('%s', async (_n, reply, rejection, answer, rejections, stillHeld) => {
      const s = held()
      api.acceptInvitation.mockResolvedValueOnce(reply)
      api.rejectInvitation.mockResolvedValue(rejection)
      api.getMyEnterprises.mockResolvedValue(list)
      const got = await s.acceptInvitation('e1', 'i1')
      expect(got).toEqual(answer === 'ok' ? { success: true } : answer)
      expect(api.rejectInvitation).toHaveBeenCalledTimes(rejections)
      expect(s.pendingInvitations.length > 0).toBe(stillHeld)
      if (answer === 'ok') expect(s.enterprises).toEqual(list)
    })

    it('an unexpected error with a barring word is declined; when declining fails the first error goes on', async () => {
      const s = held()
      api.acceptInvitation.mockRejectedValueOnce(new Error('圈子已暂停'))
      api.rejectInvitation.mockResolvedValueOnce({ success: true })
      expect(await s.acceptInvitation('e1', 'i1')).toEqual({ success: false, shouldReject: true, message: '圈子已暂停' })
      s.addInvitation({ invitationId: 'i1' })
      const first = new Error('圈子已暂停')
      api.acceptInvitation.mockRejectedValueOnce(first)
      api.rejectInvitation.mockRejectedValueOnce(new Error('network'))
      await expect(s.acceptInvitation('e1', 'i1')).rejects.toBe(first)
      api.acceptInvitation.mockRejectedValueOnce(new Error('boom'))
      await expect(s.acceptInvitation('e1', 'i1')).rejects.toThrow('boom')
    })
  })

  it('overview statistics fall back to the members total and the department tree when statistics fail', async () => {
    const s = useEnterpriseStore()
    api.getMyEnterprises.mockResolvedValueOnce([{ id: 'e1' }])
    await s.fetchMyEnterprises()
    s.setCurrentEnterprise({ id: 'e1' })
    api.getStatistics.mockRejectedValue(new Error('down'))
    api.getEmployees.mockResolvedValue({ data: [{ id: 'm' }], total: 7 })
    api.getRanks.mockImplementation(async (_id: string, p: { pageSize: number }) => (p.pageSize === 1 ? { data: [{}], total: 2 } : { data: [{}, {}, {}], total: 2 }))
    api.getDepartments.mockResolvedValue({ data: [{ id: 'r', children: [{ id: 'a', children: [{ id: 'g' }] }, { id: 'b' }] }] })
    await s.fetchEnterpriseOverviewStats('e1')
    expect(s.currentEnterprise).toMatchObject({ memberCount: 7, departmentCount: 4, rankCount: 3 })
    expect(s.enterprises[0]).toMatchObject({ memberCount: 7, departmentCount: 4, rankCount: 3 })
    expect(s.statisticsData).toEqual({ rankCount: 3 })
  })

  it('loading one enterprise keeps the held role and permissions when the reply has none, and strings the owner', async () => {
    const s = useEnterpriseStore()
    api.getMyEnterprises.mockResolvedValueOnce([{ id: 'e1', role: 'admin', permissions: ['employee.view'] }])
    await s.fetchMyEnterprises()
    api.getEnterpriseById.mockResolvedValueOnce({ id: 'e1', name: 'Acme', ownerId: 42, createdBy: 42 })
    await s.fetchEnterpriseById('e1')
    expect(s.currentEnterprise).toMatchObject({ role: 'admin', permissions: ['employee.view'], ownerId: '42', createdBy: '42' })
    api.getEnterpriseById.mockRejectedValueOnce(new Error(''))
    await expect(s.fetchEnterpriseById('e1')).rejects.toBeTruthy()
    expect(s.error).toBe('获取圈子详情失败')
    expect(s.currentEnterprise).toBeNull()
  })

  describe('permission tests', () => {
    const ROLE_CODES: Record<string, string[]> = {
      admin: ['employee.view', 'employee.create', 'employee.update', 'employee.delete', 'department.view', 'department.manage', 'enterprise.view', 'enterprise.manage'],
      dept_manager: ['employee.view', 'department.view', 'department.manage'],
      employee: ['department.view'],
    }
    it.each([
      ['owner', 'active', 'enterprise.manage', true],
      ['owner', 'disabled', 'department.view', false],
      ['admin', 'active', 'employee.delete', true],
      ['admin', 'disabled', 'employee.view', false],
      ['dept_manager', 'active', 'department.manage', true],
      ['dept_manager', 'active', 'employee.create', false],
      ['employee', 'active', 'department.view', true],
      ['employee', 'active', 'employee.view', false],
      ['employee', 'pending', 'department.view', true],
    ])('%s in a %s enterprise, %s → %s', async (role, status, code, expected) => {
      const s = useEnterpriseStore()
      api.getMyEnterprises.mockResolvedValueOnce([{ id: 'e1', role, status, permissions: ROLE_CODES[role] ?? [] }])
      await s.fetchMyEnterprises()
      expect(s.hasEnterprisePermission('e1', code)).toBe(expected)
    })

    it('grouped tests, the current enterprise as default, owner test ignoring the status', async () => {
      const s = useEnterpriseStore()
      expect(s.hasEnterprisePermission(null, 'department.view')).toBe(false)
      api.getMyEnterprises.mockResolvedValueOnce([
        { id: 'e1', role: 'dept_manager', permissions: ROLE_CODES.dept_manager },
        { id: 'e2', role: 'owner', status: 'disabled', permissions: 'all' },
      ])
      await s.fetchMyEnterprises()
      s.setCurrentEnterprise({ id: 'e1' })
      expect([s.canManageEnterpriseMembers(), s.canViewEnterpriseDepartments(), s.canManageEnterpriseDepartments(), s.canViewEnterpriseSettings(), s.canManageEnterpriseSettings()]).toEqual([
        true,
        true,
        true,
        false,
        false,
      ])
      expect(s.isUserOwnerOfEnterprise('e2')).toBe(true)
      expect(s.canViewEnterpriseSettings('e2')).toBe(false)
      user.value = null
      expect(s.isUserOwnerOfEnterprise('e2')).toBe(false)
    })
  })

  it.each([
    [{ id: 'x', status: 'active' }, null, true],
    [{ id: 'x', status: 'pending' }, null, true],
    [{ id: 'x', status: 'rejected' }, null, true],
    [{ id: 'x', status: 'suspended' }, null, false],
    [{ id: 'x', status: 'inactive' }, null, false],
    [{ id: 'x', status: 'disabled' }, 'x', true],
    [{ id: 'x' }, null, true],
  ])('selectable %o (current %s): %s', (e, current, expected) => {
    expect(isSelectableEnterprise(e, current)).toBe(expected)
  })
})
