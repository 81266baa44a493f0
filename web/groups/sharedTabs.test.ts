import { describe, expect, it, vi } from 'vitest'
import { fileView, linkView, loadSharedPage, mediaView, safeLink } from './sharedTabs'

type Msg = { id: string; messageType: string; content?: unknown; metadata?: Record<string, unknown> }

/** A history of `pages` pages of 30, filled by `fill(page)`, counting what was asked. */
function history(pages: number, fill: (page: number) => Msg[], withPagination = true) {
  const calls: Array<{ page: number; limit: number; types?: string[] }> = []
  const api = {
    getMessageHistory: vi.fn(async (_id: string, page: number, limit: number, types?: string[]) => {
      calls.push({ page, limit, types })
      const messages = page <= pages ? fill(page) : []
      return { success: true, message: '', data: withPagination ? { messages, pagination: { page, pages } } : { messages } }
    }),
  }
  return { api: api as never, calls }
}
const texts = (page: number): Msg[] => Array.from({ length: 30 }, (_, i) => ({ id: `t${page}-${i}`, messageType: 'text', content: 'hi' }))

describe('shared tab pages', () => {
  it('reads on past pages of plain text up to page 6 and stops there', async () => {
    const h = history(20, texts)
    const got = await loadSharedPage('c1', 'media', 1, h.api)
    expect(h.calls.map((c) => c.page)).toEqual([1, 2, 3, 4, 5, 6])
    expect(h.calls.every((c) => c.limit === 30 && c.types?.join() === 'image,video')).toBe(true)
    expect(got).toEqual({ items: [], page: 6, hasMore: false })
  })

  it('stops at the first page with items of the tab, filtering out other types the reply let through', async () => {
    const h = history(10, (p) => (p === 3 ? [...texts(p).slice(0, 28), { id: 'img', messageType: 'image' }, { id: 'f', messageType: 'file' }] : texts(p)))
    const got = await loadSharedPage('c1', 'media', 1, h.api)
    expect(got.items.map((m) => m.id)).toEqual(['img'])
    expect(got).toMatchObject({ page: 3, hasMore: true })
  })

  it.each([
    ['the last page by pagination', 2, true, 2, false],
    ['a short page without pagination', 1, false, 1, false],
  ])('knows there is no more after %s', async (_label, pages, withPagination, lastPage, more) => {
    const h = history(pages, (p) => [{ id: `f${p}`, messageType: 'file' }], withPagination)
    const got = await loadSharedPage('c1', 'files', pages, h.api)
    expect(got).toMatchObject({ page: lastPage, hasMore: more })
  })

  it('gives up on a failed reply without reading on', async () => {
    const api = { getMessageHistory: vi.fn(async () => ({ success: false, message: 'no', data: undefined })) }
    expect(await loadSharedPage('c1', 'links', 1, api as never)).toEqual({ items: [], page: 1, hasMore: false })
    expect(api.getMessageHistory).toHaveBeenCalledTimes(1)
  })
})

describe('shared tab rows', () => {
  it.each([
    [{ messageType: 'image', metadata: { thumbnailUrl: 'http://h/t.jpg', imageUrl: 'http://h/i.jpg' } }, { thumb: 'http://h/t.jpg', video: false }],
    [{ messageType: 'image', metadata: { fileUrl: '/api/v1/files/9' } }, { thumb: '/api/v1/files/9', video: false }],
    [{ messageType: 'image', content: 'http://h/c.png' }, { thumb: 'http://h/c.png', video: false }],
    [{ messageType: 'video', metadata: { fileUrl: 'http://h/v.mp4' } }, { thumb: 'http://h/v.mp4', video: true }],
    [{ messageType: 'image', content: '[图片]' }, { thumb: '', video: false }],
  ])('media %o → %o', (m, out) => {
    expect(mediaView(m)).toEqual(out)
  })

  it.each([
    [{ content: { fileName: 'a.pdf' }, metadata: { fileName: 'b.pdf', fileSize: 2048 } }, { name: 'a.pdf', size: 2048 }],
    [{ content: '', metadata: { fileName: 'b.pdf', size: '10' } }, { name: 'b.pdf', size: 10 }],
    [{ metadata: { title: '季度报告' } }, { name: '季度报告', size: 0 }],
    [{ content: 'x', metadata: {} }, { name: 'File', size: 0 }],
  ])('file %o → %o', (m, out) => {
    expect(fileView(m)).toEqual(out)
  })

  it.each([
    [{ content: 'see https://a.example/x', metadata: { linkPreview: { url: 'https://a.example/x', title: 'A page', image: 'https://a.example/p.png' } } }, { url: 'https://a.example/x', title: 'A page', image: 'https://a.example/p.png' }],
    [{ content: 'https://b.example/y?z=1', metadata: {} }, { url: 'https://b.example/y?z=1', title: 'b.example', image: '' }],
    [{ content: 'not a link', metadata: {} }, { url: 'not a link', title: 'not a link', image: '' }],
  ])('link %o → %o', (m, out) => {
    expect(linkView(m)).toEqual(out)
  })

  it.each([
    ['https://a.example/x', 'https://a.example/x'],
    ['http://a.example', 'http://a.example/'],
    ['javascript:alert(1)', null],
    ['velnor://join-group?code=x', null],
    ['not a link', null],
  ])('only http(s) links open: %s', (url, out) => {
    expect(safeLink(url)).toBe(out)
  })
})
