import { beforeEach, describe, expect, it } from 'vitest'
import {
  clockOffset,
  crossDayOf,
  groupByDay,
  lockSeconds,
  makeupQuery,
  readLock,
  statsOf,
  suggestedType,
  workingDay,
  workMinutesText,
  workMs,
  type PunchRecord,
} from './attendance'

const Z = 'Asia/Shanghai'
const at = (hm: string, day = '2027-01-15') => `${day}T${hm}:00+08:00`
const punch = (type: 'in' | 'out', hm: string, day = '2027-01-15'): PunchRecord => ({ id: `${type}${hm}`, type, checkedAt: at(hm, day), dateKey: day })

describe('service clock and working day', () => {
  it('takes the answer as half-way through a 400 ms round trip', () => {
    const S = 1_800_000_000_000
    const t0 = 5_000
    const t1 = 5_400
    const offset = clockOffset(t0, t1, S)
    // The page's now at the moment the answer arrives.
    expect(t1 + offset).toBe(S + 200)
    expect(clockOffset(10, 5, S) + 5).toBe(S)
  })

  it.each([
    ['03:00 belongs to the day before with a 360 turn', at('03:00'), 360, '2027-01-14'],
    ['06:00 starts the day', at('06:00'), 360, '2027-01-15'],
    ['no turn: midnight starts the day', at('00:30'), 0, '2027-01-15'],
  ])('%s', (_n, time, turn, key) => {
    expect(workingDay(Date.parse(time), turn, Z)).toBe(key)
  })

  it('uses 360 when the service gives no turn', () => {
    expect(crossDayOf(undefined)).toBe(360)
    expect(crossDayOf({ crossDayMinutes: '300' })).toBe(360)
    expect(crossDayOf({ crossDayMinutes: 0 })).toBe(0)
  })
})

describe('today', () => {
  it('in, out, in: suggests out and counts the first span plus the open one', () => {
    const punches = [punch('in', '09:00'), punch('out', '10:00'), punch('in', '11:00')]
    expect(suggestedType(punches)).toBe('out')
    expect(workMs(punches, Date.parse(at('11:30')))).toBe(90 * 60_000)
  })

  it('ignores an out earlier than the open in', () => {
    const punches = [punch('out', '08:00'), punch('in', '09:00'), punch('out', '08:30')]
    expect(workMs(punches, Date.parse(at('09:10')))).toBe(10 * 60_000)
    expect(suggestedType([])).toBe('in')
  })

  it('reads missing stats as zero and unknown statuses as normal', () => {
    expect(statsOf({ today: { status: 'late', workMinutes: 5 } })).toMatchObject({ todayStatus: 'normal', todayWorkMinutes: 5, totalDays: 0 })
  })
})

describe('punch lock', () => {
  beforeEach(() => localStorage.clear())
  it.each([
    ['a number in the future', '61000', 61_000],
    ['not a number', 'soon', null],
    ['empty', '', null],
    ['already past', '500', null],
  ])('%s', (_n, stored, expected) => {
    localStorage.setItem('checkIn_lockUntil_e1', stored)
    expect(readLock('e1', 1_000)).toBe(expected)
    if (stored === '500') expect(localStorage.getItem('checkIn_lockUntil_e1')).toBeNull()
  })

  it('counts whole seconds up', () => {
    expect(lockSeconds(61_000, 1_000)).toBe(60)
    expect(lockSeconds(61_000, 60_001)).toBe(1)
    expect(lockSeconds(61_000, 61_000)).toBe(0)
    expect(lockSeconds(null, 0)).toBe(0)
  })
})

describe('records page', () => {
  it('groups newest day first, newest punch first, with summaries and texts', () => {
    const days = groupByDay(
      [punch('in', '09:00', '2027-01-14'), punch('in', '09:00'), punch('out', '18:00'), punch('out', '17:05', '2027-01-14')],
      [{ dateKey: '2027-01-15', workMinutes: 485, status: 'forgot_checkout' }],
    )
    expect(days.map((d) => [d.dateKey, d.punches.map((p) => p.id)])).toEqual([
      ['2027-01-15', ['out18:00', 'in09:00']],
      ['2027-01-14', ['out17:05', 'in09:00']],
    ])
    expect(days[0].summary?.status).toBe('forgot_checkout')
    expect(workMinutesText(485)).toBe('8h:05m')
    expect(workMinutesText(0)).toBe('0h:00m')
  })

  it('builds the make-up query', () => {
    const q = makeupQuery({ id: 'e1', name: 'Acme' }, '2027-01-14')
    expect(q.templateCategory).toBe('checkin_makeup')
    expect(JSON.parse(q.preset)).toEqual({ enterpriseId: 'e1', enterpriseName: 'Acme', date: '2027-01-14', dateKey: '2027-01-14', punchType: 'out' })
  })
})
