import { describe, expect, it } from 'vitest'
import { csStateTime, mergeCsBlocks } from './csConversationState'

describe('merging customer-service blocks', () => {
  it('keeps the pending block on top when it began after the claim', () => {
    const active = { status: 'active', currentAgentId: 'a1', claimedAt: '2026-01-01T10:00:00Z', transferCount: 1 }
    const pending = { status: 'pending', currentAgentId: null, pendingStartedAt: '2026-01-01T11:00:00Z' }
    expect(mergeCsBlocks(pending, active)).toMatchObject({ status: 'pending', currentAgentId: null, transferCount: 1 })
    expect(mergeCsBlocks(active, pending)).toMatchObject({ status: 'pending', currentAgentId: null })
  })

  it('lets a block that is not pending win on equal times, else the later argument', () => {
    const at = '2026-01-01T10:00:00Z'
    const active = { status: 'active', currentAgentId: 'a1', claimedAt: at }
    const pending = { status: 'pending', pendingStartedAt: at, currentAgentId: null }
    expect(mergeCsBlocks(active, pending)?.status).toBe('active')
    expect(mergeCsBlocks(pending, active)?.status).toBe('active')
    expect(mergeCsBlocks({ status: 'closed', note: 'a' }, { status: 'closed', note: 'b' })?.note).toBe('b')
  })

  it('skips absent blocks and reads state times by status', () => {
    expect(mergeCsBlocks(undefined, null)).toBeNull()
    expect(mergeCsBlocks(undefined, { status: 'closed' })).toEqual({ status: 'closed' })
    expect(csStateTime({ status: 'closed', closedAt: 5, claimedAt: 9 })).toBe(5)
    expect(csStateTime({ openedAt: 7 })).toBe(7)
    expect(csStateTime({ status: 'reopened', claimedAt: 3 })).toBe(3)
    expect(csStateTime({ status: 'transferred', claimedAt: 'not a date', openedAt: 4 })).toBe(4)
  })
})
