import { describe, expect, it } from 'vitest'
import { articlesOf, isArticleMissing, normalizeArticle, toggled } from './article'
import { ARTICLE_PAGE, useArticleList } from './useArticleList'

describe('article records', () => {
  it('fills a missing author with the page fallback and takes the route id last', () => {
    expect(normalizeArticle({ title: 'T' }, '未知', 'r1')).toMatchObject({ id: 'r1', author: { id: '', name: '未知' }, likeCount: 0, tags: [] })
    expect(normalizeArticle({ _id: 'x', author: { id: 'u', username: 'writer' } }, 'n/a').author.name).toBe('writer')
  })

  it.each([
    [{ success: false, status: 404, message: '' }, true],
    [{ success: false, message: 'Article not found' }, true],
    [{ success: false, message: '文章不存在' }, true],
    [{ success: false, message: 'was Deleted' }, true],
    [{ success: false, status: 500, message: 'boom' }, false],
    [{ success: false, status: 404, message: '', data: { reason: 'x' } }, false],
  ])('missing %#', (reply, gone) => expect(isArticleMissing(reply)).toBe(gone))

  it('unliking at 0 keeps 0', () => {
    expect(toggled(true, 0)).toEqual({ on: false, count: 0 })
    expect(toggled(false, 0)).toEqual({ on: true, count: 1 })
  })

  it('reads lists leniently', () => {
    expect(articlesOf({ articles: [1] })).toEqual([1])
    expect(articlesOf({ data: { articles: [2] } })).toEqual([2])
    expect(articlesOf([3])).toEqual([3])
    expect(articlesOf({})).toEqual([])
  })
})

describe('useArticleList', () => {
  it('pages while full pages come and stops on a short one or hasMore false', async () => {
    const pages: number[] = []
    const full = Array.from({ length: ARTICLE_PAGE }, (_, i) => ({ id: `a${i}` }))
    const list = useArticleList(async (page) => {
      pages.push(page)
      return { success: true, message: '', data: (page === 1 ? { articles: full } : { articles: [{ id: 'b' }], hasMore: true }) as never }
    }, () => 'sys')
    await list.load(true)
    expect(list.hasMore.value).toBe(true)
    await list.load()
    expect(list.hasMore.value).toBe(false)
    await list.load()
    expect(pages).toEqual([1, 2])
    expect(list.items.value).toHaveLength(ARTICLE_PAGE + 1)
  })
})
