import { describe, expect, it } from 'vitest'
import { normalizeArticle } from './article'
import { articleShareMessage, articleSharedLink, sendToEach, shareOrigin, shareOutcome } from './share'

const t = (k: string) => `<${k}>`
const me = { id: 'me', username: 'meuser', nickname: 'Me' }

describe('sharing an article', () => {
  it('sends to each conversation in turn; one failure of three gives the partial toast with 2 and 1', async () => {
    const sent: string[] = []
    const counts = await sendToEach(['a', 'b', 'c'], async (id) => {
      sent.push(id)
      if (id === 'b') throw new Error('refused')
    })
    expect(sent).toEqual(['a', 'b', 'c'])
    expect(shareOutcome(counts.success, counts.fail)).toEqual({ type: 'warning', key: 'common.share.sharedPartial', params: { success: 2, fail: 1 } })
    expect(shareOutcome(3, 0).key).toBe('common.share.sharedToCount')
    expect(shareOutcome(0, 3).key).toBe('common.share.shareFailed')
  })

  it('the link uses the brand app address when set, else the page origin', () => {
    expect(shareOrigin('https://app.example.com/', 'http://127.0.0.1:4101')).toBe('https://app.example.com')
    expect(shareOrigin('', 'http://127.0.0.1:4101')).toBe('http://127.0.0.1:4101')
  })

  it('the message falls back from summary to title to the catalogue text, and the author to oneself', () => {
    const bare = normalizeArticle({ id: 'a1', title: '  ', content: 'x' }, '')
    const m = articleShareMessage(bare, me, t, 'http://o')
    expect(m.content).toBe('<common.share.shareArticleContent>')
    expect(m.metadata).toMatchObject({ shareType: 'article', articleId: 'a1', url: 'http://o/article/a1', author: 'Me', authorId: 'me', thumbnail: null })
    const full = normalizeArticle({ id: 'a2', title: 'T', summary: ' S ', cover: 'http://c', author: { id: 'w', username: 'writer' } }, '')
    expect(articleShareMessage(full, me, t, 'http://o')).toMatchObject({ content: 'S', metadata: { author: 'writer', authorId: 'w', thumbnail: 'http://c' } })
  })

  it('a link card cuts a 150-character summary to its first 120', () => {
    const link = articleSharedLink({ id: 'a', title: ' T ', summary: 'x'.repeat(150) }, t, 'http://o')
    expect(link).toEqual({ url: 'http://o/article/a', title: 'T', excerpt: 'x'.repeat(120) })
    expect(articleSharedLink({ id: 'b' }, t, 'http://o')).toEqual({ url: 'http://o/article/b', title: '<moments.publishArticle.articleDefault>' })
  })
})
