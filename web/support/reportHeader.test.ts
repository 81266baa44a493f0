import { describe, expect, it } from 'vitest'
import { cutText, reportHeaderOf } from './reportHeader'

const long = (n: number, ch = '山') => ch.repeat(n)

describe('report target headers', () => {
  it.each([
    ['exactly the limit stays whole', long(80), 80, long(80)],
    ['one more is cut with ...', long(81), 80, `${long(80)}...`],
    ['emoji count as one character each', '😀'.repeat(51), 50, `${'😀'.repeat(50)}...`],
    ['empty stays empty', '', 120, ''],
  ])('cutText: %s', (_label, text, max, want) => expect(cutText(text, max)).toBe(want))

  it('an article shows its title (else name) and cover and names its author', () => {
    const a = reportHeaderOf({ kind: 'article', id: 'a1', contextLabel: '', target: { title: ' 山里的一天 ', name: 'x', cover: 'https://cdn.test/c.png', author: { id: 'u7' } } })
    expect(a).toMatchObject({ name: '山里的一天', cover: 'https://cdn.test/c.png', authorId: 'u7', context: '', excerpt: '' })
    expect(reportHeaderOf({ kind: 'article', id: 'a1', contextLabel: '', target: { name: '旧名', author: { _id: 'u8' } } })).toMatchObject({ name: '旧名', authorId: 'u8' })
  })

  it('an article comment names its article and reports no author', () => {
    const h = reportHeaderOf({ kind: 'comment', id: 'c1', contextLabel: '所属文章', target: { title: '山里的一天', author: { id: 'u7' } } })
    expect(h.context).toBe('所属文章：《山里的一天》')
    expect(h.authorId).toBe('')
  })

  it('a moment shows its author, 80 characters and at most nine images', () => {
    const images = Array.from({ length: 11 }, (_, i) => `https://cdn.test/${i}.png`)
    const h = reportHeaderOf({
      kind: 'moment',
      id: 'm1',
      contextLabel: '',
      target: { userId: 'u3', authorId: 'other', author: '小王', content: long(100), images },
      nameOf: (id, fallback) => `${fallback}@${id}`,
    })
    expect(h).toMatchObject({ name: '小王@u3', authorId: 'u3', excerpt: `${long(80)}...` })
    expect(h.images).toEqual(images.slice(0, 9))
    // The service's own field when `userId` is absent.
    expect(reportHeaderOf({ kind: 'moment', id: 'm1', contextLabel: '', target: { authorId: 'u4', author: '阿四', content: '短' } })).toMatchObject({ name: '阿四', authorId: 'u4', excerpt: '短' })
  })

  it('a moment comment shows 50 characters of its moment and 120 of the reported comment', () => {
    const target = { authorId: 'u3', content: long(60), comments: [{ id: 'c0', content: 'other' }, { id: 'c9', content: long(130, '话') }] }
    const h = reportHeaderOf({ kind: 'moment_comment', id: 'c9', contextLabel: '所属动态', target })
    expect(h.context).toBe(`所属动态：${long(50)}...`)
    expect(h.excerpt).toBe(`${long(120, '话')}...`)
    expect(h.authorId).toBe('')
    expect(reportHeaderOf({ kind: 'moment_comment', id: 'gone', contextLabel: '所属动态', target }).excerpt).toBe('')
  })

  it('leaves the header empty for a failed load or another kind', () => {
    expect(reportHeaderOf({ kind: 'moment', id: 'm1', contextLabel: '', target: null })).toMatchObject({ name: '', authorId: '', images: [] })
    expect(reportHeaderOf({ kind: 'user', id: 'u1', contextLabel: '', target: { title: 't' } }).name).toBe('')
  })
})
