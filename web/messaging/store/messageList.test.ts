import { describe, expect, it } from 'vitest'
import {
  catchUpFrom,
  mergeById,
  mergeFirstPage,
  mergeWindow,
  prependPage,
  redPacketStatus,
  sortBySequence,
  withStoredRedPacket,
} from './messageList'
import type { MessageLike } from './records'

const NOW = Date.parse('2025-03-01T12:00:00Z')
const MIN = 60_000
const msg = (id: string, timestamp: number | string, extra: Partial<MessageLike> = {}): MessageLike => ({ id, timestamp, status: 'sent', ...extra })
const ids = (list: MessageLike[]) => list.map((m) => m.id)

describe('mergeFirstPage', () => {
  it('keeps a recent unconfirmed send and a failed send beside the page, sorted by time', () => {
    const server = [msg('s1', NOW - 30 * MIN), msg('s2', NOW - 20 * MIN)]
    const stored = [msg('temp-1', NOW - 1 * MIN, { status: 'sending' }), msg('f1', NOW - 40 * MIN, { status: 'failed' })]
    expect(ids(mergeFirstPage({ server, stored, cached: [], now: NOW }))).toEqual(['f1', 's1', 's2', 'temp-1'])
  })

  it('drops an old stored message that the page no longer has', () => {
    const server = [msg('s1', NOW - 5 * MIN)]
    const stored = [msg('gone', NOW - 10 * MIN), msg('newer-than-page', NOW - 4 * MIN)]
    expect(ids(mergeFirstPage({ server, stored, cached: [], now: NOW }))).toEqual(['s1', 'newer-than-page'])
  })

  it('takes recently sent cached copies as sent, and ignores old or unsent ones', () => {
    const server = [msg('s1', NOW - 10 * MIN)]
    const cached = [
      msg('c-old', NOW - 4 * MIN),
      msg('c-new', NOW - 2 * MIN, { status: 'sent' }),
      msg('c-failed', NOW - 1 * MIN, { status: 'failed' }),
      msg('s1', NOW - 10 * MIN, { status: 'sent' }),
    ]
    const out = mergeFirstPage({ server, stored: [], cached, now: NOW })
    expect(ids(out)).toEqual(['s1', 'c-new'])
  })

  it('lets failed copies and upload placeholders win over other sources for the same id', () => {
    const server = [msg('x', NOW - 10 * MIN, { status: 'sent' })]
    const stored = [msg('x', NOW - 10 * MIN, { status: 'failed' }), msg('uploading_1_5', NOW - 60 * MIN, { status: 'sending' })]
    const out = mergeFirstPage({ server, stored, cached: [], now: NOW })
    expect(out.map((m) => [m.id, m.status])).toEqual([
      ['uploading_1_5', 'sending'],
      ['x', 'failed'],
    ])
  })

  it('orders ISO and millisecond times together', () => {
    const server = [msg('iso', '2025-03-01T11:50:00Z'), msg('ms', NOW - 15 * MIN)]
    expect(ids(mergeFirstPage({ server, stored: [], cached: [], now: NOW }))).toEqual(['ms', 'iso'])
  })
})

describe('prependPage', () => {
  it('puts an older page in front without repeating held messages', () => {
    const stored = [msg('m3', 3), msg('m4', 4)]
    const page = [msg('m1', 1), msg('m2', 2), msg('m3', 3), msg('m2', 2)]
    expect(ids(prependPage(stored, page))).toEqual(['m1', 'm2', 'm3', 'm4'])
  })
  it('returns the same list when the page brings nothing new', () => {
    const stored = [msg('m1', 1)]
    expect(prependPage(stored, [msg('m1', 1)])).toBe(stored)
  })
})

describe('catchUpFrom', () => {
  const list = [msg('a', NOW - 10_000), msg('b', NOW)]
  it.each([
    [NOW + 1400, null],
    [NOW + 1500, null],
    [NOW + 1600, NOW],
    [new Date(NOW + 1600).toISOString(), NOW],
  ])('last message at %s → %s', (last, expected) => {
    expect(catchUpFrom(last, list)).toBe(expected)
  })
  it('asks from 0 for an empty list and never for a conversation without time', () => {
    expect(catchUpFrom(NOW, [])).toBe(0)
    expect(catchUpFrom(undefined, [])).toBeNull()
  })
})

describe('mergeWindow and mergeById', () => {
  it('merges a window over the base, keeps failed sends and placeholders, orders by sequence', () => {
    const base = [
      msg('m1', 100, { metadata: { sequence: 1 } }),
      msg('f', 250, { status: 'failed' }),
      msg('m3', 300, { metadata: { sequence: 3 } }),
    ]
    const items = [msg('m2', 400, { metadata: { sequence: 2 } }), msg('m3', 300, { metadata: { sequence: 3 }, status: 'read' })]
    const placeholders = [msg('uploading_0_1', 500, { status: 'sending' })]
    const out = mergeWindow({ base, items, keepFailed: true, placeholders })
    // Sequence wins over time where both have one.
    expect(ids(out).filter((id) => id.startsWith('m'))).toEqual(['m1', 'm2', 'm3'])
    expect(out.find((m) => m.id === 'm3')?.status).toBe('read')
    expect(ids(out)).toContain('f')
    expect(ids(out)).toContain('uploading_0_1')
  })

  it('merges catch-up items by id and sorts them by time', () => {
    const out = mergeById([msg('a', 1), msg('b', 5)], [msg('c', 3), msg('b', 5, { status: 'read' })])
    expect(out.map((m) => `${m.id}:${m.status}`)).toEqual(['a:sent', 'c:sent', 'b:read'])
  })

  it('sortBySequence falls back to time when one side has no sequence', () => {
    expect(ids(sortBySequence([msg('b', 2, { metadata: { sequence: 1 } }), msg('a', 1)]))).toEqual(['a', 'b'])
  })
})

describe('red-packet summaries', () => {
  const rp = (summary: Record<string, unknown>) => ({ metadata: { redPacket: { redPacketId: 'r1', ...summary } } })

  it.each([
    [null, 'pending'],
    [{ status: 'EXPIRED' }, 'expired'],
    [{ remainingCount: 0 }, 'claimed'],
    [{ remainingAmount: 0 }, 'claimed'],
    [{ count: 3, claimedCount: 3 }, 'claimed'],
    [{ count: 3, claimedCount: 2, remainingCount: 1 }, 'pending'],
  ])('status of %j is %s', (summary, status) => {
    expect(redPacketStatus(summary)).toBe(status)
  })

  it('never replaces a claimed summary with a pending page copy', () => {
    const stored = msg('m', 1, rp({ status: 'claimed', remainingCount: 0, claimedCount: 3 }))
    const incoming = msg('m', 1, rp({ status: 'pending', remainingCount: 2, claimedCount: 1, coverText: 'new cover' }))
    const out = withStoredRedPacket(incoming, stored)
    expect(out.metadata?.redPacket).toMatchObject({ status: 'claimed', remainingCount: 0, claimedCount: 3, coverText: 'new cover' })
  })

  it('keeps the lower remaining count, takes the new one for another packet or when the stored has none', () => {
    const stored = msg('m', 1, rp({ remainingCount: 1 }))
    expect(withStoredRedPacket(msg('m', 1, rp({ remainingCount: 2 })), stored).metadata?.redPacket).toMatchObject({ remainingCount: 1 })
    expect(withStoredRedPacket(msg('m', 1, rp({ remainingCount: 0 })), stored).metadata?.redPacket).toMatchObject({ remainingCount: 0 })
    const other = msg('m', 1, { metadata: { redPacket: { redPacketId: 'r2', remainingCount: 5 } } })
    expect(withStoredRedPacket(other, stored).metadata?.redPacket).toMatchObject({ redPacketId: 'r2', remainingCount: 5 })
    expect(withStoredRedPacket(msg('m', 1), stored).metadata?.redPacket).toMatchObject({ remainingCount: 1 })
  })
})
