import { describe, it, expect } from 'vitest'
import { formatDateTime, formatDuration, formatFileSize, formatShortTime, maskPhone } from './format'

describe('formatFileSize', () => {
  it.each([
    [0, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [1048576, '1 MB'],
    [1234567, '1.18 MB'],
    [1024 ** 4, '1 TB'],
    [1024 ** 5, '1024 TB'],
    [1024 ** 6 * 3, '3145728 TB'],
    [0.5, '0.5 B'],
    [-5, '0 B'],
    [Number.NaN, '0 B'],
    [Number.POSITIVE_INFINITY, '0 B'],
    [null, '0 B'],
  ])('%s → %s', (input, expected) => {
    expect(formatFileSize(input as number)).toBe(expected)
  })
})

describe('maskPhone', () => {
  it.each([
    ['13812345678', '138****5678'],
    // The first run of 11 digits is masked, not the last 11 digits.
    ['138123456789', '138****56789'],
    ['1381234567', '1381234567'],
    ['', ''],
    ['+86 13812345678', '+86 138****5678'],
    ['电话13812345678转1234567890123', '电话138****5678转1234567890123'],
    // Separators break the run: nothing to mask.
    ['138 1234 5678', '138 1234 5678'],
    ['138-1234-5678', '138-1234-5678'],
    ['+1 415 555 0100', '+1 415 555 0100'],
    ['１３８１２３４５６７８', '１３８１２３４５６７８'],
  ])('%j → %j', (input, expected) => {
    expect(maskPhone(input)).toBe(expected)
  })
})

describe('formatDuration', () => {
  it.each([
    [0, '00:00'],
    [5, '00:05'],
    [65, '01:05'],
    [59.9, '00:59'],
    [3600, '60:00'],
    [6000, '100:00'],
    [-3, '00:00'],
    [Number.NaN, '00:00'],
  ])('%s → %s', (input, expected) => {
    expect(formatDuration(input)).toBe(expected)
  })
})

describe('formatShortTime and formatDateTime', () => {
  // Wednesday 2025-06-18 10:00 in Shanghai.
  const now = new Date('2025-06-18T02:00:00Z')
  const tz = 'Asia/Shanghai'
  const at = (iso: string) => new Date(iso).getTime()

  it.each([
    ['same day', at('2025-06-18T00:05:00Z'), 'zh-CN', '08:05'],
    ['previous calendar day', at('2025-06-17T15:59:00Z'), 'zh-CN', '昨天'],
    ['previous calendar day, English', at('2025-06-17T01:00:00Z'), 'en-US', 'Yesterday'],
    ['three days ago', at('2025-06-15T02:00:00Z'), 'en-US', 'Sun'],
    ['same year', at('2025-03-01T02:00:00Z'), 'en-US', '03/01'],
    ['older', at('2024-12-31T02:00:00Z'), 'en-US', '12/31/2024'],
  ])('%s', (_label, value, locale, expected) => {
    expect(formatShortTime(value, { timeZone: tz, locale, now })).toBe(expected)
  })

  it('uses the calendar day of the time zone, not of the machine', () => {
    // 23:30 UTC on the 17th is already the 18th in Shanghai.
    expect(formatShortTime(at('2025-06-17T23:30:00Z'), { timeZone: tz, locale: 'zh-CN', now })).toBe('07:30')
    expect(formatShortTime(at('2025-06-17T23:30:00Z'), { timeZone: 'UTC', locale: 'en-US', now: new Date('2025-06-18T02:00:00Z') })).toBe('Yesterday')
  })

  it('gives a 24-hour date and time in the zone, and empty for non-dates', () => {
    expect(formatDateTime(at('2025-06-18T13:07:00Z'), { timeZone: tz, locale: 'en-US' })).toBe('06/18/2025, 21:07')
    expect(formatDateTime('not a date')).toBe('')
    expect(formatShortTime(undefined)).toBe('')
  })
})
