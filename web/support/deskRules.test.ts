import { afterEach, describe, expect, it, vi } from 'vitest'
import { deskCounters, deskList, isLifecycleEvent, lifecycleReloader, transferCandidates } from './deskRules'

const chat = (id: string, status: string | undefined, extra: Record<string, unknown> = {}) => ({
  id,
  name: `游客${id}`,
  customerService: status ? { status } : {},
  stats: { lastActiveAt: `2026-01-0${id}T00:00:00Z` },
  ...extra,
})

describe('the desk list', () => {
  const items = [
    chat('1', 'closed'),
    chat('2', 'active'),
    chat('3', undefined),
    chat('4', 'reopened', { isPinned: true }),
    chat('5', 'transferred', { visitorTags: ['VIP'] }),
    chat('6', 'pending'),
  ]

  it('counts pending, serving (active, transferred, reopened) and closed chats', () => {
    expect(deskCounters(items)).toEqual({ pending: 2, active: 3, closed: 1 })
  })

  it('puts pinned first, then pending, then active and transferred, then the rest, latest first', () => {
    expect(deskList(items, 'all', '').map((c) => c.id)).toEqual(['4', '6', '3', '5', '2', '1'])
  })

  it.each([
    ['pending', '', ['6', '3']],
    ['active', '', ['4', '5', '2']],
    ['closed', '', ['1']],
    ['all', 'vip', ['5']],
    ['all', '游客2', ['2']],
  ] as const)('filter %s with search "%s"', (filter, search, ids) => {
    expect(deskList(items, filter, search).map((c) => c.id)).toEqual(ids)
  })
})

describe('transfer candidates', () => {
  it('leave out me, agents not receiving and full agents', () => {
    const agents = [
      { userId: 'me', receivingStatus: 'receiving' },
      { userId: 'p', receivingStatus: 'paused' },
      { userId: 'f', receivingStatus: 'receiving', maxConcurrent: 3, currentLoad: 3 },
    ]
    expect(transferCandidates(agents, 'me')).toEqual([])
    const open = { userId: 'o', nickname: '小林', username: 'lin', receivingStatus: 'receiving', maxConcurrent: 3, currentLoad: 2 }
    expect(transferCandidates([...agents, open], 'me', 'LIN')).toEqual([open])
    expect(transferCandidates([...agents, open], 'me', 'zhang')).toEqual([])
  })
})

describe('lifecycle reloads', () => {
  afterEach(() => vi.useRealTimers())
  const lifecycle = (domainId?: string) => ({ data: { cs: { broadcast: 'lifecycle', domainId } } })

  it('coalesce a burst into one reload 400 ms after the last event; another domain causes none', () => {
    vi.useFakeTimers()
    const reload = vi.fn()
    const r = lifecycleReloader(() => 'd1', reload)
    for (let i = 0; i < 5; i++) {
      r.onEvent(lifecycle('d1'))
      vi.advanceTimersByTime(100)
    }
    expect(reload).not.toHaveBeenCalled()
    vi.advanceTimersByTime(300)
    expect(reload).toHaveBeenCalledTimes(1)
    r.onEvent(lifecycle('d2'))
    vi.advanceTimersByTime(1000)
    expect(reload).toHaveBeenCalledTimes(1)
    r.onEvent(lifecycle('d1'))
    r.cancel()
    vi.advanceTimersByTime(1000)
    expect(reload).toHaveBeenCalledTimes(1)
  })

  it.each([
    [{ cs: { broadcast: 'lifecycle' } }, true],
    [{ content: { system: { action: 'cs_closed' } } }, true],
    [{ content: { system: { action: 'cs_satisfaction_invite' } } }, false],
    [{ cs: { broadcast: 'pending', domainId: 'd1' } }, false],
    [{ cs: { broadcast: 'lifecycle', domainId: 'other' } }, false],
  ])('counts %j: %s', (event, counted) => {
    expect(isLifecycleEvent(event, 'd1')).toBe(counted)
  })
})
