import { describe, expect, it } from 'vitest'
import { expiryText, filterNumbers, smsStatusColor } from './smsRules'

const td = (key: string, params?: Record<string, unknown>) => `${key}:${JSON.stringify(params)}`
const now = Date.UTC(2026, 0, 10, 12)
const at = (ms: number) => new Date(now + ms).toISOString()
const date = (d: Date) => `date ${d.toISOString().slice(0, 10)}`

describe('expiryText', () => {
  it.each([
    ['expired 30 minutes ago', at(-30 * 60_000), 'sms.expiredAgo:{"hours":1}'],
    ['expired 5 hours ago', at(-5 * 3_600_000), 'sms.expiredAgo:{"hours":5}'],
    ['expired 2 days ago', at(-48 * 3_600_000), 'date 2026-01-08'],
    ['expiring in 20 minutes', at(20 * 60_000), 'sms.expireInMinutes:{"minutes":20}'],
    ['expiring in 90 minutes', at(90 * 60_000), 'sms.expireInHours:{"hours":1}'],
    ['expiring in a day', at(24 * 3_600_000), 'sms.expireInHours:{"hours":24}'],
  ])('%s', (_name, value, text) => {
    expect(expiryText(value, now, td, date)).toBe(text)
  })
})

describe('numbers', () => {
  it('colours statuses and filters the loaded list locally', () => {
    expect([smsStatusColor('active'), smsStatusColor('expired'), smsStatusColor('released'), smsStatusColor('completed')]).toEqual(['#22c55e', '#ef4444', '#3b82f6', '#888'])
    const list = [
      { _id: 'a', status: 'active', provider: 'Twilio', countryCode: 'US' },
      { _id: 'b', status: 'expired', provider: 'telnyx', countryCode: 'US' },
      { _id: 'c', status: 'active', provider: 'sinch', countryCode: 'JP' },
    ]
    const ids = (f: Parameters<typeof filterNumbers>[1]) => filterNumbers(list, f).map((n) => n._id)
    expect(ids({ status: 'all', provider: 'all', country: 'all' })).toEqual(['a', 'b', 'c'])
    expect(ids({ status: 'active', provider: 'all', country: 'all' })).toEqual(['a', 'c'])
    expect(ids({ status: 'all', provider: 'twilio', country: 'US' })).toEqual(['a'])
    expect(ids({ status: 'all', provider: 'all', country: 'JP' })).toEqual(['c'])
  })
})
