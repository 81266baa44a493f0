import { describe, expect, it } from 'vitest'
import { countDepartments, listAndTotal, normaliseRank, unwrapNested, withSortKeys } from './listReading'

describe('reading enterprise replies', () => {
  it.each([
    ['array data', { data: [{ id: 1 }], total: 9 }, 1, 9],
    ['data.list with data.total', { data: { list: [{ id: 1 }, { id: 2 }], total: 5 } }, 2, 5],
    ['data.items with pagination', { data: { items: [{ id: 1 }] }, pagination: { total: 3 } }, 1, 3],
    ['meta pagination', { data: [], meta: { pagination: { total: 4 } } }, 0, 4],
    ['no total', { data: [{ id: 1 }, { id: 2 }] }, 2, 2],
    ['junk', 'x', 0, 0],
  ])('%s', (_n, reply, length, total) => {
    const r = listAndTotal(reply)
    expect(r.list).toHaveLength(length)
    expect(r.total).toBe(total)
  })

  it('unwraps envelopes nested up to three deep and throws a nested refusal', () => {
    const twice = { success: true, total: 7, data: { success: true, data: { success: true, data: [{ id: 'r' }] } } }
    expect(unwrapNested(twice)).toEqual({ data: [{ id: 'r' }], total: 7 })
    expect(unwrapNested({ success: true, data: { success: true, total: 3, data: [] } }).total).toBe(3)
    expect(() => unwrapNested({ success: true, data: { success: false, data: null, message: '无权限' } })).toThrow('无权限')
    expect(() => unwrapNested({ success: true, data: { success: false, data: null, error: { message: 'bad' } } })).toThrow('bad')
    expect(() => unwrapNested({ success: true, data: { success: false, data: null } })).toThrow('请求失败')
  })

  it.each([
    ['text level', { _id: 'r1', level: '3' }, { id: 'r1', level: 3 }],
    ['no level', { id: 'r1' }, { level: 1 }],
    ['numeric 0 stays', { id: 'r1', level: 0 }, { level: 0 }],
    ['text 0 becomes 1', { id: 'r1', level: '0' }, { level: 1 }],
    ['junk', { id: 'r1', level: 'abc' }, { level: 1 }],
  ])('normalises a rank: %s', (_n, raw, expected) => {
    expect(normaliseRank(raw, 'e1')).toMatchObject({ ...expected, enterpriseId: 'e1', employeeCount: 0, status: 'active' })
  })

  it('sets both sort keys through the tree and counts every node', () => {
    const tree = [withSortKeys({ id: 'root', order: 2, children: [{ id: 'a', sortOrder: 5, children: [{ id: 'g' }] }, { id: 'b' }] })]
    expect(tree[0]).toMatchObject({ sortOrder: 2, order: 2 })
    expect((tree[0].children as Record<string, unknown>[])[0]).toMatchObject({ sortOrder: 5, order: 5 })
    expect(countDepartments(tree)).toBe(4)
  })
})
