import { describe, expect, it } from 'vitest'
import { daysCovered, normalizeEvent, weekdayOf } from './model'
import { movedTimes, resizedEnd, segmentOn, selectionRange, weekOf } from './weekGeometry'

const Z = 'Asia/Shanghai'
const ev = (startAt: string, endAt: string) => normalizeEvent({ id: 'e', title: 't', startAt, endAt })
// Local times in Shanghai (UTC+8).
const at = (day: string, hm: string) => new Date(`${day}T${hm}:00+08:00`).toISOString()

describe('days covered', () => {
  it.each([
    ['22:00 to 02:00 covers both days', at('2027-01-15', '22:00'), at('2027-01-16', '02:00'), ['2027-01-15', '2027-01-16']],
    ['an end before the start gives the start day', at('2027-01-15', '10:00'), at('2027-01-14', '10:00'), ['2027-01-15']],
    ['an invalid end gives the start day', at('2027-01-15', '10:00'), 'soon', ['2027-01-15']],
    ['an end at midnight closes the day before', at('2027-01-15', '00:00'), at('2027-01-16', '00:00'), ['2027-01-15']],
    ['no valid start, no days', 'x', at('2027-01-16', '00:00'), []],
  ])('%s', (_n, s, e, days) => {
    expect(daysCovered(ev(s, e), Z)).toEqual(days)
  })

  it('stops at 366 days', () => {
    const days = daysCovered(ev(at('2027-01-01', '09:00'), at('2029-01-01', '09:00')), Z)
    expect(days).toHaveLength(366)
    expect(days[0]).toBe('2027-01-01')
  })

  it('reads days right across a change of summer time', () => {
    const ny = 'America/New_York'
    // The clocks go forward at 02:00 on 2027-03-14 (07:00Z); 04:30Z is still 23:30 on the 13th.
    expect(daysCovered(ev('2027-03-14T04:30:00Z', '2027-03-14T04:45:00Z'), ny)).toEqual(['2027-03-13'])
    expect(daysCovered(ev('2027-03-14T06:30:00Z', '2027-03-14T07:30:00Z'), ny)).toEqual(['2027-03-14'])
    expect(daysCovered(ev('2027-03-15T03:30:00Z', '2027-03-15T04:30:00Z'), ny)).toEqual(['2027-03-14', '2027-03-15'])
  })

  it('uses the given zone, not the device', () => {
    // 23:30 UTC is the next morning in Shanghai.
    expect(daysCovered(ev('2027-01-15T23:30:00Z', '2027-01-15T23:45:00Z'), Z)).toEqual(['2027-01-16'])
    expect(daysCovered(ev('2027-01-15T23:30:00Z', '2027-01-15T23:45:00Z'), 'UTC')).toEqual(['2027-01-15'])
  })
})

describe('week segments', () => {
  it('draws an overnight event as two clipped segments', () => {
    const e = ev(at('2027-01-15', '22:00'), at('2027-01-16', '02:00'))
    expect(segmentOn(e, '2027-01-15', Z)).toMatchObject({ top: 22 * 60, height: 120, endsHere: false, compact: false })
    expect(segmentOn(e, '2027-01-16', Z)).toMatchObject({ top: 0, height: 120, endsHere: true })
    expect(segmentOn(e, '2027-01-17', Z)).toBeNull()
  })

  it.each([
    ['10 minutes: at least 18 px, compact', '09:00', '09:10', 18, true],
    ['43 minutes: compact', '09:00', '09:43', 43, true],
    ['44 minutes: with times', '09:00', '09:44', 44, false],
  ])('%s', (_n, s, e, height, compact) => {
    expect(segmentOn(ev(at('2027-01-15', s), at('2027-01-15', e)), '2027-01-15', Z)).toMatchObject({ height, compact })
  })

  it('marks a segment that fills the day', () => {
    const e = ev(at('2027-01-14', '20:00'), at('2027-01-16', '01:00'))
    expect(segmentOn(e, '2027-01-15', Z)).toMatchObject({ top: 0, height: 1440, allDay: true })
  })
})

describe('snapping', () => {
  it.each([
    [[62, 70], { start: 60, end: 75 }],
    [[70, 62], { start: 60, end: 75 }],
    [[60, 60], { start: 60, end: 75 }],
    [[1439, 1500], { start: 1425, end: 1440 }],
    [[-20, 31], { start: 0, end: 45 }],
  ])('selection %j → %j', (range, expected) => {
    expect(selectionRange(range[0], range[1])).toEqual(expected)
  })

  it('moves by a day and 15 minutes, keeping the length, within the week and the day', () => {
    const week = weekOf('2027-01-15', weekdayOf)
    expect(week[0]).toBe('2027-01-10')
    const e = ev(at('2027-01-15', '09:00'), at('2027-01-15', '10:30'))
    expect(movedTimes(e, week, 1, 14, Z)).toEqual({ startAt: at('2027-01-16', '09:15'), endAt: at('2027-01-16', '10:45') })
    // Saturday is the last column; 23:00 is the latest start that keeps 90 minutes in the day.
    expect(movedTimes(e, week, 5, 20 * 60, Z)).toEqual({ startAt: at('2027-01-16', '22:30'), endAt: at('2027-01-17', '00:00') })
    expect(movedTimes(e, week, -9, -10 * 60, Z)).toEqual({ startAt: at('2027-01-10', '00:00'), endAt: at('2027-01-10', '01:30') })
  })

  it('resizes the end in 15-minute steps, at least 15 minutes, at most 24:00', () => {
    const e = ev(at('2027-01-15', '09:00'), at('2027-01-15', '10:00'))
    expect(resizedEnd(e, '2027-01-15', 37, Z)).toBe(at('2027-01-15', '10:30'))
    expect(resizedEnd(e, '2027-01-15', -200, Z)).toBe(at('2027-01-15', '09:15'))
    expect(resizedEnd(e, '2027-01-15', 2000, Z)).toBe(at('2027-01-16', '00:00'))
  })
})

describe('view ranges and grid', async () => {
  const { monthCells, stepView, viewRange, viewTitle } = await import('./calendarView')
  it('loads a week either side of the month, Sunday to Sunday, or the day', () => {
    expect(viewRange('month', '2027-01-15', 'UTC')).toEqual({ startISO: '2026-12-25T00:00:00.000Z', endISO: '2027-02-08T00:00:00.000Z' })
    expect(viewRange('week', '2027-01-15', Z)).toEqual({ startISO: '2027-01-09T16:00:00.000Z', endISO: '2027-01-16T16:00:00.000Z' })
    expect(viewRange('day', '2027-01-15', Z)).toEqual({ startISO: '2027-01-14T16:00:00.000Z', endISO: '2027-01-15T16:00:00.000Z' })
  })

  it('titles and steps each view', () => {
    expect(viewTitle('month', '2027-01-15', 'en-US')).toBe('January 2027')
    expect(viewTitle('week', '2027-01-15', 'en-US')).toBe('1/10 - 1/16')
    expect(stepView('month', '2027-01-31', 1)).toEqual({ cursor: '2027-02-01' })
    expect(stepView('week', '2027-01-15', -1)).toEqual({ cursor: '2027-01-08', selected: '2027-01-08' })
    expect(stepView('day', '2027-12-31', 1)).toEqual({ cursor: '2028-01-01', selected: '2028-01-01' })
  })

  it('fills whole weeks from Sunday', () => {
    const cells = monthCells('2027-01-15')
    expect(cells[0]).toEqual({ key: '2026-12-27', day: 27, inMonth: false })
    expect(cells).toHaveLength(42)
    expect(cells[cells.length - 1]).toEqual({ key: '2027-02-06', day: 6, inMonth: false })
    expect(cells.filter((c) => c.inMonth)).toHaveLength(31)
  })
})
