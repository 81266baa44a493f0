import { describe, expect, it, vi } from 'vitest'
import { checksFixture } from './checksFixture'
import { enterprisePending, myPendingInEnterprise } from './checks'

describe('open-approval checks of the enterprise', () => {
  it("blocks a transfer when a later page's detail belongs to the enterprise", async () => {
    const api = checksFixture({
      pages: [
        [{ id: 'a1', enterpriseId: 'other' }, { requestId: 'a2' }],
        [{ id: 'a3' }],
      ],
      pagination: { pages: 2 },
      details: { a2: { data: { enterpriseId: 'x' } }, a3: { data: { enterpriseId: ' e1 ' } } },
    })
    expect(await myPendingInEnterprise('e1', api)).toBe(true)
    expect(api.getApprovals).toHaveBeenCalledTimes(2)
  })

  it('answers no at the end of the pages, ignoring failed details, and throws when the list fails', async () => {
    const api = checksFixture({ pages: [[{ id: 'a1' }]], pagination: { pages: 1 }, details: {} })
    expect(await myPendingInEnterprise('e1', api)).toBe(false)
    await expect(myPendingInEnterprise('e1', { ...api, getApprovals: vi.fn(async () => Promise.reject(new Error('down'))) })).rejects.toThrow('down')
  })

  it('blocks a cancellation while the statistics count pending ones, in data or at the top', async () => {
    expect(await enterprisePending('e1', { getEnterpriseApprovalStats: async () => ({ data: { pending: 2 } }) })).toBe(true)
    expect(await enterprisePending('e1', { getEnterpriseApprovalStats: async () => ({ pending: 1 }) })).toBe(true)
    expect(await enterprisePending('e1', { getEnterpriseApprovalStats: async () => ({ data: { pending: 0 } }) })).toBe(false)
  })
})
