import { describe, expect, it } from 'vitest'
import { transferDateParts } from './transferDate'

describe('transfer expiry date', () => {
  it('a transfer expiring at 09:05 shows the minute as 05 and the month without a leading zero', () => {
    expect(transferDateParts(new Date(2026, 2, 7, 9, 5).getTime())).toEqual({ year: 2026, month: 3, day: 7, hour: '09', minute: '05' })
  })
  it.each([[''], [null], ['2026-03-07'], ['junk']])('%j gives nothing', (v) => {
    expect(transferDateParts(v)).toBeNull()
  })
})
