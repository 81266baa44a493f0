import { describe, expect, it } from 'vitest'
import { barPercents, dashboardQuery, readStats } from './dashboard'
import { hasMorePages, searchItems } from './lists'

describe('paging of the full lists', () => {
  it.each([
    ['below the pages', { pages: 3 }, 2, 20, true],
    ['on the last page', { pages: 3 }, 3, 20, false],
    ['pages given, even with a full page', { total: 40, pages: 1 }, 1, 20, false],
    ['no pagination and a full page', null, 4, 20, true],
    ['no pagination and a short page', null, 4, 19, false],
    ['pagination without pages counts as none', { total: 99 }, 1, 20, true],
  ])('%s', (_, pagination, page, received, expected) => {
    expect(hasMorePages(pagination, page, received)).toBe(expected)
  })

  it('searches applicants on the pending and copied lists but titles only on mine', () => {
    const items = [
      { title: 'Laptop', applicant: '{"username":"Zhang"}' },
      { title: 'Trip to zhangjiajie', applicant: 'li' },
    ]
    expect(searchItems(items, 'ZHANG', 'pending').map((a) => a.title)).toEqual(['Laptop', 'Trip to zhangjiajie'])
    expect(searchItems(items, 'zhang', 'my').map((a) => a.title)).toEqual(['Trip to zhangjiajie'])
    expect(searchItems(items, 'li', 'my')).toEqual([])
    expect(searchItems(items, '  ', 'cc')).toHaveLength(2)
  })
})

describe('dashboard', () => {
  it('draws every bar at 0 % when all values are 0, and none without entries', () => {
    expect(barPercents([0, 0, 0])).toEqual([0, 0, 0])
    expect(barPercents([])).toEqual([])
    expect(barPercents([2, 4, 0])).toEqual([50, 100, 0])
    expect(barPercents([0.5])).toEqual([50])
  })

  it('defaults the statistics to 0 and empty lists', () => {
    const s = readStats({ total: '12', totalTrend: -4.5, trendData: [{ label: 'Mon', value: 'x' }, null], categoryStats: 'nope' })
    expect(s).toMatchObject({ total: 12, totalTrend: -4.5, pending: 0, activeApprovers: 0, categoryStats: [] })
    expect(s.trendData).toEqual([{ label: 'Mon', value: 0 }])
  })

  it('sends status and category only when they are not "all"', () => {
    expect(dashboardQuery('week', 'all', 'all')).toEqual({ period: 'week' })
    expect(dashboardQuery('year', 'approved', 'leave')).toEqual({ period: 'year', status: 'approved', category: 'leave' })
  })
})
