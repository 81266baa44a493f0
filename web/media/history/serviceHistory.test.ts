import { describe, expect, it } from 'vitest'
import { mergeById, safeTarget, toHistoryItem } from './serviceHistory'

const t = (k: string) => `<${k}>`

describe('service history records', () => {
  it.each([
    [{ id: '1', type: 'group', targetId: 'c1', title: 'G', time: 5 }, { type: 'conversation', recordType: 'group', conversationId: 'c1', visitTime: 5 }],
    [{ id: '2', type: 'profile', targetId: 'u1' }, { type: 'user', data: { id: 'u1' } }],
    [{ id: '3', type: 'image', targetId: 'f1', path: '/objects/x' }, { type: 'file', data: { id: 'f1', url: '/objects/x' } }],
    [{ id: '4', type: 'other', targetId: 'files_list', path: '/api/v1/files' }, { type: 'file', recordType: 'document' }],
    [{ id: '5', type: 'article', targetId: 'articles_list' }, { type: 'other', recordType: 'article', name: '<history.article.title>', preview: '<history.article.browse>' }],
    [{ id: '6', type: 'other', path: '/api/v1/articles/a9' }, { recordType: 'article', preview: '<history.article.view>' }],
    [{ id: '7', type: 'chat', time: '2026-01-01T00:00:00Z' }, { type: 'conversation', visitTime: Date.parse('2026-01-01T00:00:00Z') }],
  ])('%j', (record, want) => {
    expect(toHistoryItem(record, t)).toMatchObject(want)
  })

  it('merges pages by id and says when a page added nothing', () => {
    const a = toHistoryItem({ id: 'a', type: 'chat' }, t)
    const b = toHistoryItem({ id: 'b', type: 'chat' }, t)
    expect(mergeById([a], [a, b]).items.map((i) => i.id)).toEqual(['a', 'b'])
    expect(mergeById([a, b], [b]).added).toBe(false)
  })

  it.each([
    ['https://x.test/a', 'window'],
    ['blob:http://x/1', 'window'],
    ['/documents', 'route'],
    ['//evil.test/x', 'none'],
    ['javascript:alert(1)', 'none'],
    ['relative', 'none'],
  ])('%s opens as %s', (url, kind) => {
    expect(safeTarget(url).kind).toBe(kind)
  })
})
