import { describe, expect, it } from 'vitest'
import { amountBounds, canSend, detailState, maxCount, packetTotals, parseAmountInput, parseCountInput, sendRefusal, totalToDeduct, type SendState } from './redPacketRules'

const limits = { min: 1, max: 1_000_000, maxGroupCount: 100 }
const base: SendState = { isGroup: true, mode: 'fixed', amount: 0, count: 0, total: 0, balance: 10_000, digitsOnly: true, limits }

describe('send dialog bounds', () => {
  it('a fixed group packet of 3 may hold 1 to 333,333 each', () => {
    expect(amountBounds(true, 'fixed', 3, limits)).toEqual({ lower: 1, upper: 333_333 })
    expect(amountBounds(true, 'fixed', 4, { ...limits, min: 10 })).toEqual({ lower: 3, upper: 250_000 })
    expect(amountBounds(true, 'lucky', 3, limits)).toEqual({ lower: 1, upper: 1_000_000 })
    expect(amountBounds(false, 'fixed', 1, limits)).toEqual({ lower: 1, upper: 1_000_000 })
  })

  it('counts: private 1; fixed at most the claimable members; lucky the group limit', () => {
    expect(maxCount(false, 'fixed', 5, limits)).toBe(1)
    expect(maxCount(true, 'fixed', 5, limits)).toBe(5)
    expect(maxCount(true, 'fixed', 0, limits)).toBe(100)
    expect(maxCount(true, 'lucky', 5, limits)).toBe(100)
    expect(maxCount(true, 'fixed', 500, limits)).toBe(100)
  })

  it.each([
    ['12a', 1000, { value: 12, text: '12', invalid: true }],
    ['12', 1000, { value: 12, text: '12', invalid: false }],
    ['5000', 1000, { value: 1000, text: '1000', invalid: false }],
    ['0', 1000, { value: 0, text: '', invalid: false }],
    ['a1', 1000, { value: 0, text: '', invalid: true }],
    ['1.5', 1000, { value: 1, text: '1', invalid: true }],
  ])('amount %j', (text, upper, expected) => {
    expect(parseAmountInput(text, upper)).toEqual(expected)
  })

  it('keeps digits of a count and caps it at the largest', () => {
    expect(parseCountInput('1x2', 100)).toEqual({ value: 12, text: '12', capped: false })
    expect(parseCountInput('7', 5)).toEqual({ value: 5, text: '5', capped: true })
  })
})

describe('sending', () => {
  it.each([
    ['private within limits', { isGroup: false, amount: 100, count: 1 }, true, null],
    ['private above the balance', { isGroup: false, amount: 20_000, count: 1 }, false, 'chat.redPacket.send.amountInvalid'],
    ['fixed 3 × 10', { amount: 10, count: 3 }, true, null],
    ['group without a count', { amount: 10, count: 0 }, false, 'chat.redPacket.send.countInvalid'],
    ['lucky 3 in 5', { mode: 'lucky', total: 3, count: 5 }, false, 'chat.redPacket.send.totalLessThanCount'],
    ['lucky 10 in 3', { mode: 'lucky', total: 10, count: 3 }, true, null],
    ['"12a" typed', { isGroup: false, amount: 12, count: 1, digitsOnly: false }, false, 'chat.redPacket.send.amountInvalid'],
    ['total above the maximum', { isGroup: false, amount: 60, count: 1, limits: { ...limits, max: 50 } }, false, 'chat.redPacket.send.totalAmountRange'],
  ] as const)('%s', (_name, patch, sendable, refusal) => {
    const s = { ...base, ...patch } as SendState
    expect(canSend(s)).toBe(sendable)
    expect(sendRefusal(s)).toBe(refusal)
  })

  it('deducts the amount, amount × count or the lucky total', () => {
    expect(totalToDeduct(false, 'fixed', 7, 1, 0)).toBe(7)
    expect(totalToDeduct(true, 'fixed', 7, 3, 0)).toBe(21)
    expect(totalToDeduct(true, 'fixed', 7, 0, 0)).toBe(0)
    expect(totalToDeduct(true, 'lucky', 7, 3, 50)).toBe(50)
  })
})

describe('detail', () => {
  it.each([
    ['what the viewer got', { myClaimAmount: 5, scene: 'group', status: 'pending' }, { kind: 'result', amount: 5 }],
    ['a private packet claimed by its one recipient', { scene: 'private', status: 'claimed', amount: 100, canClaim: false, isSender: false }, { kind: 'result', amount: 100 }],
    ['a late group viewer sees it claimed, not credited', { scene: 'group', status: 'claimed', amount: 100, canClaim: false, isSender: false }, { kind: 'finished', group: true }],
    ['open while claimable', { scene: 'group', status: 'pending', canClaim: true }, { kind: 'open' }],
    ['expired', { status: 'expired' }, { kind: 'expired' }],
    ['refunded', { status: 'refunded', isSender: true }, { kind: 'refunded' }],
    ['the sender waits', { status: 'pending', isSender: true, scene: 'group' }, { kind: 'waiting', group: true }],
    ['the sender of a claimed private packet', { status: 'claimed', isSender: true }, { kind: 'finished', group: false }],
  ])('%s', (_name, p, expected) => {
    expect(detailState(p)).toEqual(expected)
  })

  it('takes totals as whole numbers, remaining from total − claimed when absent', () => {
    expect(packetTotals({ totalAmount: 10.7, claimedAmount: 4, remainingAmount: null })).toEqual({ total: 10, claimed: 4, remaining: 6 })
    expect(packetTotals({ totalAmount: 10, claimedAmount: 4, remainingAmount: 0 })).toEqual({ total: 10, claimed: 4, remaining: 0 })
    expect(packetTotals({ totalAmount: -3 })).toEqual({ total: 0, claimed: 0, remaining: 0 })
  })
})
