import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'

const api = vi.hoisted(() => ({
  getMyEnterprises: vi.fn(),
  getEmployees: vi.fn(),
  getMyInvitations: vi.fn(),
}))
vi.mock('./api', () => ({ enterpriseAPI: api }))
const { useEnterpriseStore, isSelectableEnterprise, CURRENT_ENTERPRISE_KEY } = await import('./enterpriseStore')

const list = [{ id: 'e1', name: 'One' }, { id: 'e2', name: 'Two' }]

describe('enterprise store', () => {
  beforeEach(() => {
    setActivePinia(createPinia())
    localStorage.clear()
    vi.clearAllMocks()
    vi.useRealTimers()
  })

  it.each([
    ['stored id found', 'e2', 'e2'],
    ['stored id gone', 'e9', 'e1'],
    ['nothing stored', null, 'e1'],
  ])('restores the current enterprise: %s', async (_n, stored, expected) => {
    if (stored) localStorage.setItem(CURRENT_ENTERPRISE_KEY, stored)
    api.getMyEnterprises.mockResolvedValueOnce({ success: true, data: list, message: '' })
    const s = useEnterpriseStore()
    await s.fetchMyEnterprises()
    s.restoreCurrentEnterprise()
    expect(s.currentEnterprise?.id).toBe(expected)
  })

  it('drops the current enterprise when the list no longer has it, and clearState forgets the stored id', async () => {
    const s = useEnterpriseStore()
    api.getMyEnterprises.mockResolvedValueOnce({ success: true, data: list, message: '' })
    await s.fetchMyEnterprises()
    s.setCurrentEnterprise({ id: 'e2' })
    expect(s.currentEnterprise?.name).toBe('Two')
    expect(localStorage.getItem(CURRENT_ENTERPRISE_KEY)).toBe('e2')
    api.getMyEnterprises.mockResolvedValueOnce({ success: true, data: [list[0]], message: '' })
    await s.fetchMyEnterprises()
    expect(s.currentEnterprise).toBeNull()
    s.clearState()
    expect(localStorage.getItem(CURRENT_ENTERPRISE_KEY)).toBeNull()
  })

  it('shows join applications again when more arrive, and throttles the fetch for 2 s', async () => {
    vi.useFakeTimers()
    const s = useEnterpriseStore()
    s.setCurrentEnterprise({ id: 'e1' })
    api.getEmployees.mockResolvedValue({ success: true, data: [{ id: 'a' }], message: '' })
    await s.fetchPendingJoinApplications()
    expect(api.getEmployees).toHaveBeenCalledWith('e1', { status: 'applying' })
    s.markJoinApplicationsAsViewed()
    expect(s.visibleJoinApplicationsCount).toBe(0)
    await s.fetchPendingJoinApplications()
    expect(api.getEmployees).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(2001)
    api.getEmployees.mockResolvedValue({ success: true, data: [{ id: 'a' }, { id: 'b' }], message: '' })
    await s.fetchPendingJoinApplications()
    expect(s.visibleJoinApplicationsCount).toBe(2)
  })

  it('an invitation fetch within 2 s reuses the list unless forced; invalidation forgets the fetch time', async () => {
    const s = useEnterpriseStore()
    api.getMyInvitations.mockResolvedValue({ success: true, data: [{ id: 'i1' }], message: '' })
    await s.fetchPendingInvitations()
    await s.fetchPendingInvitations()
    expect(api.getMyInvitations).toHaveBeenCalledTimes(1)
    s.invalidatePendingInvitationsCache()
    await s.fetchPendingInvitations()
    expect(api.getMyInvitations).toHaveBeenCalledTimes(2)
    await s.fetchPendingInvitations(true)
    expect(api.getMyInvitations).toHaveBeenCalledTimes(3)
  })

  it.each([
    [{ id: 'x', status: 'active' }, null, true],
    [{ id: 'x', status: 'pending' }, null, true],
    [{ id: 'x', status: 'rejected' }, null, true],
    [{ id: 'x', status: 'suspended' }, null, false],
    [{ id: 'x', status: 'disabled' }, 'x', true],
    [{ id: 'x' }, null, true],
  ])('selectable %o (current %s): %s', (e, current, expected) => {
    expect(isSelectableEnterprise(e, current)).toBe(expected)
  })
})
