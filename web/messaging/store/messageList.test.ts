import { describe, expect, it } from 'vitest'
import {
  catchUpFrom,
  collapseCopies,
  contiguousBelow,
  gapAfter,
  mergeById,
  mergeFirstPage,
  mergeWindow,
  prependPage,
  orderMessages,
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

describe('one copy per send, in the service order', () => {
  const seq = (id: string, sequence: number, ts: number, extra: Partial<MessageLike> = {}) => msg(id, ts, { ...extra, metadata: { sequence, ...(extra.metadata ?? {}) } })

  it.each([
    {
      name: 'a stored copy replaces the failed local copy of its send, whichever comes first',
      entries: [msg('temp-1-0', 100, { status: 'failed' }), seq('s1', 1, 105, { metadata: { clientMsgId: 'temp-1-0' } })],
      want: ['s1'],
    },
    {
      name: 'a local copy arriving after the stored one adds nothing',
      entries: [seq('s1', 1, 105, { metadata: { clientMsgId: 'temp-1-0' } }), msg('temp-1-0', 100, { status: 'failed' })],
      want: ['s1'],
    },
    {
      name: 'a retried copy whose metadata names the client id is the same send',
      entries: [msg('temp-9', 100, { status: 'sending', metadata: { clientMsgId: 'temp-1-0' } }), seq('s1', 1, 105, { metadata: { clientMsgId: 'temp-1-0' } })],
      want: ['s1'],
    },
    {
      name: 'a later copy of the same id wins',
      entries: [seq('s1', 1, 100), seq('s1', 1, 100, { status: 'read' })],
      want: ['s1:read'],
    },
    {
      name: 'messages of others without client ids never collapse',
      entries: [seq('a', 1, 100), seq('b', 2, 100)],
      want: ['a', 'b'],
    },
  ])('$name', ({ entries, want }) => {
    const out = orderMessages(collapseCopies(entries))
    expect(out.map((m) => (want.some((w) => w.includes(':')) ? `${m.id}:${m.status}` : m.id))).toEqual(want)
  })

  it('orders by sequence over time, and places copies without a sequence by time among them', () => {
    const list = [seq('s3', 3, 300), msg('temp-a', 250, { status: 'sending' }), seq('s1', 1, 100), seq('s2', 2, 90), msg('temp-b', 50, { status: 'failed' })]
    expect(ids(orderMessages(list))).toEqual(['temp-b', 's1', 's2', 'temp-a', 's3'])
  })

  it('an older page merges into place by sequence, the held copy kept for a repeated id', () => {
    const held = [seq('s5', 5, 500, { status: 'read' }), seq('s6', 6, 600)]
    const page = [seq('s3', 3, 300), seq('s4', 4, 400), seq('s5', 5, 500)]
    const out = prependPage(held, page)
    expect(ids(out)).toEqual(['s3', 's4', 's5', 's6'])
    expect(out[2].status).toBe('read')
    // Cached copies placed earlier out of order are put where they belong.
    expect(ids(prependPage([seq('s1', 1, 100), seq('s9', 9, 900)], [seq('s8', 8, 800)]))).toEqual(['s1', 's8', 's9'])
  })

  it('page 1 leaves out held and cached copies older than its first message, keeping local copies', () => {
    const server = [seq('s50', 50, NOW - 2 * MIN), seq('s51', 51, NOW - MIN)]
    const stored = [seq('s10', 10, NOW - 2.5 * MIN), msg('temp-x', NOW - 2.8 * MIN, { status: 'sending' }), msg('temp-f', NOW - 2.9 * MIN, { status: 'failed' })]
    const cached = [seq('s11', 11, NOW - 2.4 * MIN), seq('s52', 52, NOW - 0.5 * MIN)]
    expect(ids(mergeFirstPage({ server, stored, cached, now: NOW }))).toEqual(['temp-f', 'temp-x', 's50', 's51', 's52'])
  })

  it.each([
    { name: 'a hole after the page', list: [seq('s1', 1, 1), seq('s9', 9, 9)], page: [seq('s3', 3, 3)], want: { after: 3, before: 9 } },
    { name: 'a page that meets the list', list: [seq('s4', 4, 4)], page: [seq('s3', 3, 3)], want: null },
    { name: 'nothing held after the page', list: [seq('s1', 1, 1)], page: [seq('s3', 3, 3)], want: null },
    { name: 'no sequences', list: [msg('a', 9)], page: [msg('b', 3)], want: null },
  ])('gapAfter: $name', ({ list, page, want }) => {
    expect(gapAfter(list, page)).toEqual(want)
  })

  it('takes only the cached run that joins the held list without a hole', () => {
    const held = [msg('temp-1', 1, { status: 'failed' }), seq('s10', 10, 10)]
    const cached = [seq('s2', 2, 2), seq('s7', 7, 7), seq('s8', 8, 8), seq('s9', 9, 9), msg('x', 5)]
    expect(ids(contiguousBelow(held, cached))).toEqual(['s7', 's8', 's9'])
    expect(contiguousBelow([msg('a', 1)], cached)).toEqual([])
  })
})
