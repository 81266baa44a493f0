import { describe, expect, it, vi } from 'vitest'
import { leaveCsMode, visitorConversation, type LeaveModePorts } from './csMode'
import type { Membership } from './csStore'

function ports(memberships: Membership[], over: Partial<LeaveModePorts> = {}) {
  const setReceiving = vi.fn<LeaveModePorts['setReceiving']>(async () => ({ success: true }))
  const p = {
    memberships: () => memberships,
    setReceiving,
    patchReceiving: vi.fn(),
    exitUiMode: vi.fn(),
    cleanUp: vi.fn(),
    openSessions: () => 0,
    warn: vi.fn(),
    texts: { openSessions: (n: number) => `open ${n}`, stopReceivingFailed: 'stop failed' },
    ...over,
  }
  return { ...p, setReceiving: (over.setReceiving ?? setReceiving) as typeof setReceiving }
}
const m = (id: string, receivingStatus: string): Membership => ({ domain: { id }, receivingStatus })

describe('leaving customer-service mode', () => {
  it('sets every non-idle domain to idle, then leaves and cleans up', async () => {
    const p = ports([m('d1', 'receiving'), m('d2', 'idle'), m('d3', 'paused'), { receivingStatus: 'receiving' }])
    expect(await leaveCsMode(p)).toBe('left')
    expect(p.setReceiving.mock.calls).toEqual([
      ['d1', 'idle'],
      ['d3', 'idle'],
    ])
    expect(p.patchReceiving).toHaveBeenCalledTimes(2)
    expect(p.exitUiMode).toHaveBeenCalledOnce()
    expect(p.cleanUp).toHaveBeenCalledOnce()
  })

  it('is refused while visitor chats are still served, unless forced', async () => {
    const p = ports([m('d1', 'receiving')], { openSessions: () => 2 })
    expect(await leaveCsMode(p)).toBe('refused')
    expect(p.warn).toHaveBeenCalledWith('open 2')
    expect(p.setReceiving).not.toHaveBeenCalled()
    expect(p.exitUiMode).not.toHaveBeenCalled()
    expect(await leaveCsMode(p, { force: true })).toBe('left')
  })

  it.each([
    ['refused by the service', async () => ({ success: false, message: 'no' })],
    ['thrown', async () => Promise.reject(new Error('down'))],
  ])('stays in the mode and warns when a domain cannot be set idle (%s); a forced leave still leaves', async (_n, failing) => {
    const setReceiving = vi.fn(async (id: string) => (id === 'd2' ? failing() : { success: true }))
    const p = ports([m('d1', 'receiving'), m('d2', 'paused')], { setReceiving: setReceiving as never })
    expect(await leaveCsMode(p)).toBe('failed')
    expect(p.warn).toHaveBeenCalledWith('stop failed')
    expect(p.exitUiMode).not.toHaveBeenCalled()
    expect(p.cleanUp).not.toHaveBeenCalled()
    // The domain that did stop is shown as stopped.
    expect(p.patchReceiving).toHaveBeenCalledWith('d1', 'idle')

    const forced = ports([m('d2', 'paused')], { setReceiving: setReceiving as never })
    expect(await leaveCsMode(forced, { force: true })).toBe('left')
    expect(forced.exitUiMode).toHaveBeenCalledOnce()
    expect(forced.cleanUp).toHaveBeenCalledOnce()
  })
})

describe('visitor conversations', () => {
  it.each([
    ['text preview and stats time', { id: 'c1', name: 'Vis', lastMessage: 'hello', stats: { lastActiveAt: 2000, lastMessageAt: 1000 }, unreadCount: 1 }, { unreadCount: 4 }, { name: 'Vis', lastMessage: 'hello', lastActiveTime: 2_000_000, unreadCount: 4 }],
    ['object preview, message time, visitor id', { id: 'c2', lastMessage: { preview: 'pv' }, stats: { lastMessageAt: '2026-01-01T00:00:00Z' }, unreadCount: 7, customerService: { visitorId: 'v9' } }, undefined, { name: '访客', lastMessage: 'pv', lastActiveTime: Date.parse('2026-01-01T00:00:00Z'), unreadCount: 7, targetId: 'v9' }],
    ['content text, no time', { id: 'c3', lastMessage: { content: { text: 'ct' } } }, undefined, { lastMessage: 'ct', lastActiveTime: 5, targetId: 'c3' }],
  ])('%s', (_n, item, stored, expected) => {
    expect(visitorConversation(item as never, stored as never, '访客', 5)).toMatchObject({ conversationType: 'cs_visitor', type: 'cs_visitor', ...expected })
  })
})
