import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'

const silentRequest = vi.fn()
vi.mock('@/core/request', () => ({ silentRequest: (o: unknown) => silentRequest(o) }))

const { groupAPI, readReply } = await import('./api')
const { useGroupStore } = await import('./groupStore')
const { useGroupJoinRequestStore } = await import('./joinRequestStore')

const httpError = (status: number, body?: unknown, message = `Request failed with status code ${status}`) =>
  Object.assign(new Error(message), { response: { status, data: body }, status })
const lastCall = () => silentRequest.mock.calls.at(-1)![0] as Record<string, unknown>

beforeEach(() => {
  silentRequest.mockReset()
  silentRequest.mockResolvedValue({ code: 200, success: true, data: {} })
  setActivePinia(createPinia())
})

describe('replies', () => {
  it.each([
    ['a plain success', { success: true, data: { a: 1 } }, {}, true, { a: 1 }],
    ['code 200 without success', { code: 200, data: 1 }, {}, true, 1],
    ['an inner failure', { success: true, data: { success: false, message: 'inner no' } }, {}, false, undefined],
    ['an inner success', { success: true, data: { success: true, data: [1] } }, {}, true, [1]],
    ['twice nested, peeled', { success: true, data: { success: true, data: { success: true, data: 'x' } } }, { peelAll: true }, true, 'x'],
    ['code 0 is not the default rule', { code: 0 }, {}, false, undefined],
    ['removal with code 0', { success: true, code: 0 }, { rule: 'remove' as const }, true, undefined],
    ['removal without success', { code: 200 }, { rule: 'remove' as const }, false, undefined],
    ['removal whose data fails', { success: true, code: 200, data: { success: false } }, { rule: 'remove' as const }, false, { success: false }],
    ['data.success accepted', { success: false, data: { success: true } }, { rule: 'acceptDataSuccess' as const }, true, undefined],
    ['unless false, no flags', { data: { links: [] } }, { rule: 'unlessFalse' as const }, true, { links: [] }],
    ['unless false, inner false', { success: true, data: { success: false } }, { rule: 'unlessFalse' as const }, false, { success: false }],
  ])('%s', (_n, reply, opts, success, data) => {
    const r = readReply(reply, 'fallback', opts)
    expect(r.success).toBe(success)
    expect(r.data).toEqual(data)
    if (!success) expect(r.message).toBeTruthy()
  })

  it('keeps the inner message and falls back to the default text', () => {
    expect(readReply({ success: true, data: { success: false, message: 'inner no' } }, 'fb').message).toBe('inner no')
    expect(readReply({ success: false }, 'fb').message).toBe('fb')
  })
})

describe('calls', () => {
  it('fails getGroupDetail without ids before any request', async () => {
    expect(await groupAPI.getGroupDetail({})).toEqual({ success: false, message: '需要提供 conversationId 或 groupId' })
    expect(silentRequest).not.toHaveBeenCalled()
  })

  it('encodes every id and code in the path', async () => {
    await groupAPI.revokeInviteLink('g/1', 'a b?c')
    expect(lastCall().url).toBe('/groups/g%2F1/invite-links/a%20b%3Fc')
    await groupAPI.removeGroupMember('../x', 'u#1')
    expect(lastCall().url).toBe('/groups/..%2Fx/members/u%231')
  })

  it('sends the join reason only when one was given, and the browsing header when asked', async () => {
    await groupAPI.joinGroup('g', { message: '  ' })
    expect(lastCall().data).toBeUndefined()
    await groupAPI.joinGroup('g', { message: ' hi ' })
    expect(lastCall().data).toEqual({ message: 'hi' })
    await groupAPI.getGroupInfo('g', { skipBrowsingHistory: true })
    expect(lastCall()).toMatchObject({ params: { groupId: 'g', conversationId: 'g' }, headers: { 'X-Skip-Browsing-History': '1' } })
    await groupAPI.createGroup({ name: 'n', memberIds: ['a'] })
    expect(lastCall().data).toMatchObject({ type: 'private', memberIds: ['a'] })
  })

  it('turns thrown errors into results: reply message, error.message first where asked, default text', async () => {
    silentRequest.mockRejectedValueOnce(httpError(403, { success: false, message: '无权限' }))
    expect(await groupAPI.leaveGroup('g')).toMatchObject({ success: false, message: '无权限', status: 403 })
    silentRequest.mockRejectedValueOnce(httpError(400, { success: false, message: 'outer', error: { message: '群人数已达上限' } }))
    expect((await groupAPI.addGroupMembers('g', ['u'])).message).toBe('群人数已达上限')
    silentRequest.mockRejectedValueOnce({})
    expect((await groupAPI.dismissGroup('g')).message).toBe('解散群组失败')
  })
})

describe('group store', () => {
  it('replaces, merges and removes groups with their members', () => {
    const s = useGroupStore()
    s.setGroups([{ _id: 'g1', name: 'Alpha' }, { groupId: 'g2', name: 'Beta', description: 'the alpha team' }])
    s.addGroup({ id: 'g1', name: 'A2' })
    s.updateGroup('g2', { memberCount: 3 })
    s.setGroupMembers('g1', [{ userId: 'u1' }, { userId: 'u2' }])
    s.addGroupMember('g1', { userId: 'u1' })
    expect(s.groups.map((g) => [g.id, g.name])).toEqual([['g1', 'A2'], ['g2', 'Beta']])
    expect(s.searchGroups('ALPHA').map((g) => g.id)).toEqual(['g2'])
    expect(s.getGroupMembers('g1')).toHaveLength(2)
    const before = s.groupMembers
    s.removeGroupMember('g1', 'u1')
    expect(s.groupMembers).not.toBe(before)
    s.removeGroup('g1')
    expect(s.groups.map((g) => g.id)).toEqual(['g2'])
    expect(s.getGroupMembers('g1')).toEqual([])
  })
})

describe('join-request counts', () => {
  beforeEach(() => {
    vi.useFakeTimers()
    vi.setSystemTime(1_000_000)
    silentRequest.mockImplementation(async (o: { url: string }) => {
      if (o.url === '/groups') return { success: true, data: { groups: [{ id: 'g1', role: 'owner' }, { id: 'g2', role: 'member' }, { id: 'g3', role: 'admin' }] } }
      if (o.url === '/groups/g1/join-requests') return { success: true, data: { requests: [], pagination: { total: 4 } } }
      if (o.url === '/groups/g3/join-requests') throw httpError(500)
      throw new Error(`unexpected ${o.url}`)
    })
    return () => vi.useRealTimers()
  })

  it('asks managed groups once for two calls together, and skips a refresh within the interval unless forced', async () => {
    const s = useGroupJoinRequestStore()
    await Promise.all([s.refresh(), s.refresh()])
    expect(silentRequest).toHaveBeenCalledTimes(3)
    expect(s.pendingByGroupId).toEqual({ g1: 4, g3: 0 })
    expect(s.totalPendingCount).toBe(4)
    vi.setSystemTime(1_000_000 + 29_000)
    await s.refresh()
    expect(silentRequest).toHaveBeenCalledTimes(3)
    await s.refresh({ minIntervalMs: -5 })
    expect(silentRequest).toHaveBeenCalledTimes(5)
    await s.refresh({ force: true })
    expect(silentRequest).toHaveBeenCalledTimes(7)
  })

  it('never stores a negative or non-number count', () => {
    const s = useGroupJoinRequestStore()
    s.setPendingCount('g', -3)
    expect(s.pendingByGroupId.g).toBe(0)
    s.setPendingCount('g', 'x')
    s.adjustPendingCount('g', 2)
    s.adjustPendingCount('g', -5)
    expect(s.pendingByGroupId.g).toBe(0)
  })
})
