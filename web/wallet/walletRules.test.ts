import { describe, expect, it } from 'vitest'
import {
  addressLabel,
  createTransferKeys,
  limitLine,
  localEstimate,
  mergeHistory,
  relativeTime,
  shortAddress,
  statusColor,
  txAmountColor,
  txSign,
  txTitle,
  validPointsAmount,
} from './walletRules'

const td = (key: string, params?: Record<string, unknown>) => (params ? `${key}:${JSON.stringify(params)}` : key)

describe('transaction display', () => {
  it.each([
    ['recharge', '+', 'var(--color-success)'],
    ['refund', '+', 'var(--color-success)'],
    ['unfreeze', '+', 'var(--color-success)'],
    ['freeze', '-', 'var(--color-warning)'],
    ['consume', '-', 'var(--color-danger)'],
    ['something', '-', 'var(--color-danger)'],
  ])('%s is %s in its colour', (type, sign, colour) => {
    expect(txSign(type)).toBe(sign)
    expect(txAmountColor(type)).toBe(colour)
  })

  it('colours statuses and titles rows by description, business code or consume', () => {
    expect([statusColor('completed'), statusColor('pending'), statusColor('failed'), statusColor('rejected')]).toEqual([
      'var(--color-success)',
      'var(--color-warning)',
      'var(--color-danger)',
      'var(--color-danger)',
    ])
    expect(txTitle({ description: ' Gift ', bizType: 'sms_rent' }, td)).toBe('Gift')
    expect(txTitle({ bizType: 'points_transfer_in' }, td)).toBe('wallet.txTypePointsTransferIn')
    expect(txTitle({ bizType: 'new_code' }, td)).toBe('wallet.txTypeConsume')
  })
})

describe('relativeTime', () => {
  const now = Date.UTC(2026, 0, 10, 12)
  const date = (d: Date) => `date ${d.toISOString().slice(0, 10)}`
  it.each([
    [10_000, 'wallet.minutesAgo:{"n":1}'],
    [59 * 60_000, 'wallet.minutesAgo:{"n":59}'],
    [3 * 3_600_000, 'wallet.hoursAgo:{"n":3}'],
    [2 * 86_400_000, 'wallet.daysAgo:{"n":2}'],
    [8 * 86_400_000, 'date 2026-01-02'],
  ])('%i ms ago', (ago, text) => {
    expect(relativeTime(new Date(now - ago).toISOString(), now, td, date)).toBe(text)
  })
})

describe('mergeHistory', () => {
  const txs = [
    { _id: 't1', type: 'recharge', createdAt: '2026-01-01T10:00:00Z' },
    { _id: 't2', type: 'consume', createdAt: '2026-01-03T10:00:00Z' },
  ]
  const orders = [
    { _id: 'o1', status: 'rejected', createdAt: '2026-01-02T10:00:00Z' },
    { _id: 'o2', status: 'pending', createdAt: '2026-01-04T10:00:00Z' },
    { _id: 'o3', status: 'completed', createdAt: '2026-01-05T10:00:00Z' },
  ]
  it.each([
    ['all', ['o2', 't2', 'o1', 't1']],
    ['income', ['o2', 'o1', 't1']],
    ['expense', ['t2']],
  ] as const)('%s lists newest first', (filter, ids) => {
    expect(mergeHistory(txs, orders, filter).map((r) => r.id)).toEqual(ids)
  })
})

describe('addresses', () => {
  it('shortens addresses of 14 characters or more', () => {
    expect(shortAddress('TQ7v1S9dWb8k3YbQ4JxR2mFzN6pLhC5aEu')).toBe('TQ7v1S9d…hC5aEu')
    expect(shortAddress('abcdefghijklm')).toBe('abcdefghijklm')
    expect(shortAddress('abcdefghijklmn')).toBe('abcdefgh…ijklmn')
    expect(addressLabel({ asset: 'USDT', network: 'TRC20', address: 'TQ7v1S9dWb8k3YbQ4JxR2mFzN6pLhC5aEu' })).toBe('USDT · TRC20 — TQ7v1S9d…hC5aEu')
  })
})

describe('transfer keys', () => {
  it('keeps one key per submission and makes a new one after a success or a change', () => {
    let clock = 1000
    const keys = createTransferKeys(() => clock)
    const first = keys.keyFor('u1', 50)
    clock += 1000
    expect(keys.keyFor('u1', 50)).toBe(first) // a retry of the same submission
    expect(first).toBe('friend-1000-u1')
    const changed = keys.keyFor('u1', 60)
    expect(changed).toBe('friend-2000-u1')
    keys.settled()
    clock += 1000
    expect(keys.keyFor('u1', 60)).toBe('friend-3000-u1')
    expect(keys.keyFor('u2', 60)).toBe('friend-3000-u2')
  })

  it.each([
    ['50', 100, 50],
    ['100', 100, 100],
    ['101', 100, null],
    ['0', 100, null],
    ['2.5', 100, null],
    ['12a', 100, null],
    ['', 100, null],
  ])('amount %j with %i available', (text, available, expected) => {
    expect(validPointsAmount(text, available)).toBe(expected)
  })
})

describe('recharge lines', () => {
  it('takes a limit from the rate description only without a summary', () => {
    expect(limitLine({ limitSummary: '10–100', rateDescription: 'rate' })).toEqual({ limit: '10–100', rateDescription: 'rate' })
    expect(limitLine({ rateDescription: '单笔限额 10 USDT' })).toEqual({ limit: '单笔限额 10 USDT', rateDescription: '' })
    expect(limitLine({ rateDescription: 'Daily LIMIT 5' })).toEqual({ limit: 'Daily LIMIT 5', rateDescription: '' })
    expect(limitLine({ rateDescription: '1 USDT = 100' })).toEqual({ limit: '', rateDescription: '1 USDT = 100' })
  })

  it('estimates locally from the rate, rounded', () => {
    expect(localEstimate({ pointsPerUnit: 100 }, 2.555)).toBe(256)
    expect(localEstimate({ pointsPerUnit: 0 }, 2)).toBeNull()
    expect(localEstimate({ pointsPerUnit: 100 }, 0)).toBeNull()
    expect(localEstimate(null, 2)).toBeNull()
  })
})
