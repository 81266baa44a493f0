import { afterEach, describe, expect, it } from 'vitest'
import {
  addDaysToDateKey,
  dateKeyInZone,
  dateKeysBetween,
  formatRangeLabel,
  formatTime,
  listTimeZones,
  resolveTimeZone,
  setUserTimeZoneSource,
} from './formatTime'

// Wednesday 2024-03-13 12:00 in Shanghai, Tuesday 2024-03-12 21:00 in Los Angeles (PDT).
const NOW = Date.parse('2024-03-13T04:00:00Z')
const SH = 'Asia/Shanghai'
const LA = 'America/Los_Angeles'

afterEach(() => setUserTimeZoneSource(() => undefined))

describe('formatTime, message style, across time zones', () => {
  // instant, zone, zh-CN, en-US
  const cases: Array<[string, string, string, string, string]> = [
    ['today in Shanghai', '2024-03-13T01:30:00Z', SH, '09:30', '09:30'],
    ['the same instant is still today in LA', '2024-03-13T01:30:00Z', LA, '18:30', '18:30'],
    ['yesterday in Shanghai, today in LA', '2024-03-12T15:30:00Z', SH, '昨天 23:30', 'Yesterday 23:30'],
    ['… the same instant in LA', '2024-03-12T15:30:00Z', LA, '08:30', '08:30'],
    ['3 days ago shows weekday and time', '2024-03-10T04:00:00Z', SH, '周日 12:00', 'Sun 12:00'],
    ['10 days ago this year shows month, day and time', '2024-03-03T04:00:00Z', SH, '03/03 12:00', '03/03, 12:00'],
    ['new year in Shanghai is still this year', '2023-12-31T20:00:00Z', SH, '01/01 04:00', '01/01, 04:00'],
    ['… but last year in LA', '2023-12-31T20:00:00Z', LA, '2023/12/31 12:00', '12/31/2023, 12:00'],
  ]
  it.each(cases)('%s', (_label, instant, timeZone, zh, en) => {
    expect(formatTime(instant, { timeZone, locale: 'zh-CN', now: NOW })).toBe(zh)
    expect(formatTime(instant, { timeZone, locale: 'en-US', now: NOW })).toBe(en)
  })
})

describe('formatTime asked again as the clock moves', () => {
  it('answers for each moment: across midnight, within one minute, and in another zone of the same minute', () => {
    const lateEvening = Date.parse('2024-03-13T15:59:00Z') // 23:59 in Shanghai, 08:59 in LA
    const cases: Array<[number, string, string, string]> = [
      [lateEvening + 30_000, SH, 'zh-CN', '23:59'],
      [lateEvening + 50_000, SH, 'zh-CN', '23:59'],
      // Past midnight in Shanghai: the same instant is yesterday now.
      [lateEvening + 90_000, SH, 'zh-CN', '昨天 23:59'],
      [lateEvening + 90_000, SH, 'en-US', 'Yesterday 23:59'],
      // The same minute of the clock in LA is still the same day there.
      [lateEvening + 90_000, LA, 'zh-CN', '08:59'],
      [lateEvening + 30_000, SH, 'zh-CN', '23:59'],
    ]
    for (const [now, timeZone, locale, expected] of cases) expect(formatTime(lateEvening, { timeZone, locale, now })).toBe(expected)
  })
})

describe('formatTime, other styles', () => {
  const t = '2024-03-03T16:05:00Z' // 2024-03-04 00:05 in Shanghai, 2024-03-03 08:05 in LA
  it.each([
    ['time', SH, '00:05', '00:05'],
    ['date', SH, '2024/03/04', '03/04/2024'],
    ['date', LA, '2024/03/03', '03/03/2024'],
    ['dateLong', SH, '2024年3月4日', 'March 4, 2024'],
    ['datetime', SH, '2024/03/04 00:05', '03/04/2024, 00:05'],
    ['datetime', LA, '2024/03/03 08:05', '03/03/2024, 08:05'],
  ] as const)('%s in %s', (style, timeZone, zh, en) => {
    expect(formatTime(t, { style, timeZone, locale: 'zh-CN', now: NOW })).toBe(zh)
    expect(formatTime(t, { style, timeZone, locale: 'en-US', now: NOW })).toBe(en)
  })

  it.each([
    ['today', '2024-03-13T01:30:00Z', '09:30', '09:30'],
    ['yesterday', '2024-03-12T15:30:00Z', '昨天', 'Yesterday'],
    ['within a week', '2024-03-10T04:00:00Z', '周日', 'Sun'],
    ['this year', '2024-01-20T04:00:00Z', '01/20', '01/20'],
    ['older', '2023-06-01T04:00:00Z', '2023/06/01', '06/01/2023'],
  ])('short style: %s', (_label, instant, zh, en) => {
    expect(formatTime(instant, { style: 'short', timeZone: SH, locale: 'zh-CN', now: NOW })).toBe(zh)
    expect(formatTime(instant, { style: 'short', timeZone: SH, locale: 'en-US', now: NOW })).toBe(en)
  })

  it.each([['not a time'], [''], [null], [undefined], [Number.NaN], [{}]])('gives empty text for %j', (value) => {
    expect(formatTime(value, { timeZone: SH })).toBe('')
  })

  it('reads numbers and digit texts as milliseconds', () => {
    const ms = Date.parse('2024-03-13T01:30:00Z')
    expect(formatTime(ms, { style: 'time', timeZone: SH })).toBe('09:30')
    expect(formatTime(String(ms), { style: 'time', timeZone: SH })).toBe('09:30')
  })
})

describe('time zone choice', () => {
  it("takes the user's setting, trimmed, over the platform's zone", () => {
    setUserTimeZoneSource(() => ' America/Los_Angeles ')
    expect(resolveTimeZone()).toBe(LA)
    expect(formatTime('2024-03-13T01:30:00Z', { style: 'time' })).toBe('18:30')
    expect(resolveTimeZone(SH)).toBe(SH)
  })

  it('ignores a setting that names no zone', () => {
    setUserTimeZoneSource(() => 'Mars/Olympus')
    expect(resolveTimeZone()).toBe(Intl.DateTimeFormat().resolvedOptions().timeZone || SH)
  })

  it('lists the platform zones', () => {
    const zones = listTimeZones()
    expect(zones).toContain('Asia/Shanghai')
    expect(zones.length).toBeGreaterThan(12)
  })
})

describe('date keys', () => {
  it('reads the calendar day in the zone', () => {
    expect(dateKeyInZone('2024-03-12T20:00:00Z', SH)).toBe('2024-03-13')
    expect(dateKeyInZone('2024-03-12T20:00:00Z', LA)).toBe('2024-03-12')
    expect(dateKeyInZone('nope', SH)).toBe('')
  })

  it('adds days across daylight-saving changes', () => {
    expect(addDaysToDateKey('2024-03-09', 1, 'America/New_York')).toBe('2024-03-10')
    expect(addDaysToDateKey('2024-03-09', 2, 'America/New_York')).toBe('2024-03-11')
    expect(addDaysToDateKey('2024-11-02', 2, 'America/New_York')).toBe('2024-11-04')
    expect(addDaysToDateKey('2024-03-01', -1, SH)).toBe('2024-02-29')
    expect(addDaysToDateKey('bad', 1, SH)).toBe('bad')
  })

  it('lists the days of a range, capped at 366, one key when the end is not after the start', () => {
    expect(dateKeysBetween('2024-03-09T12:00:00Z', '2024-03-11T12:00:00Z', 'America/New_York')).toEqual(['2024-03-09', '2024-03-10', '2024-03-11'])
    expect(dateKeysBetween('2024-03-09T12:00:00Z', '2024-03-01T12:00:00Z', SH)).toEqual(['2024-03-09'])
    expect(dateKeysBetween('2020-01-01T12:00:00Z', '2024-01-01T12:00:00Z', SH)).toHaveLength(366)
  })

  it('labels ranges within a day and across days', () => {
    expect(formatRangeLabel('2024-03-13T01:00:00Z', '2024-03-13T02:30:00Z', { timeZone: SH, locale: 'en-US' })).toBe('Mar 13 09:00 - 10:30')
    expect(formatRangeLabel('2024-03-13T01:00:00Z', '2024-03-14T02:30:00Z', { timeZone: SH, locale: 'zh-CN' })).toBe('3月13日 09:00 - 3月14日 10:30')
  })
})
