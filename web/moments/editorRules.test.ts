import { describe, expect, it } from 'vitest'
import { acceptableLink, articleBody, canSubmit, fitInsertion, normalizeTags, successKey, tagProblem, type ArticleForm } from './editorRules'

const form = (over: Partial<ArticleForm> = {}): ArticleForm => ({ title: '', content: '', summary: '', cover: '', category: '', tags: [], status: 'published', ...over })

describe('article editor rules', () => {
  it('a draft needs only a title; publishing needs content too (an image counts)', () => {
    expect(canSubmit(form({ title: 'T', status: 'draft' }))).toBe(true)
    expect(canSubmit(form({ title: 'T', content: '<p><br></p>' }))).toBe(false)
    expect(canSubmit(form({ title: 'T', content: '<p><img src="/x.png"></p>' }))).toBe(true)
    expect(canSubmit(form({ title: '  ', content: 'x', status: 'draft' }))).toBe(false)
  })

  it('editing an article with 7 tags keeps the first 5 and says it cut them', () => {
    expect(normalizeTags([' a ', 'b', 'a', '', 'c', 'd', 'e', 'f', 'g'])).toEqual({ tags: ['a', 'b', 'c', 'd', 'e'], cut: true })
    expect(normalizeTags(['a', 'a'])).toEqual({ tags: ['a'], cut: false })
  })

  it.each([
    [['a'], 'a', 'articles.publish.tagExists'],
    [['1', '2', '3', '4', '5'], 'x', 'articles.publish.maxTags'],
    [['a'], 'b', null],
  ])('adding to %j the tag %s', (tags, tag, key) => expect(tagProblem(tags, tag)).toBe(key))

  it('sends trimmed fields and leaves out the empty ones', () => {
    expect(articleBody(form({ title: ' T ', content: ' <p>x</p> ', summary: '  ', cover: 'k', tags: [] }), (v) => `https://files/${v}`)).toEqual({
      title: 'T',
      content: '<p>x</p>',
      status: 'published',
      cover: 'https://files/k',
    })
    expect(successKey(true, 'published')).toBe('articles.publish.updateSuccess')
    expect(successKey(false, 'draft')).toBe('articles.publish.saveSuccess')
  })

  it('cuts only the inserted text: 6000 into an empty editor leaves 5000', () => {
    expect([...fitInsertion(0, 0, 'x'.repeat(6000))]).toHaveLength(5000)
    expect(fitInsertion(4998, 0, 'abc')).toBe('ab')
    expect(fitInsertion(5000, 3, '字字字字')).toBe('字字字')
    expect(fitInsertion(5000, 0, 'a')).toBe('')
  })

  it.each([
    ['https://e.org/a', 'https://e.org/a'],
    ['  mailto:a@b.c ', 'mailto:a@b.c'],
    ['/article/42', '/article/42'],
    ['javascript:alert(1)', null],
    ['data:text/html,x', null],
    ['//evil.example', null],
  ])('link %s', (raw, want) => expect(acceptableLink(raw)).toBe(want))
})
