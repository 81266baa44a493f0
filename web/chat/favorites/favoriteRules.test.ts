import { describe, expect, it, vi } from 'vitest'
import type { FavoriteRecord } from '../forward/favoriteAPI'
import { FILE_TAB_MAX_PAGES, favoriteTitle, groupBlocks, isOnlyMediaUrl, loadFilePage, normalizeFavorite, openPlan } from './favoriteRules'
import { recordFromFavorite } from './recordFromFavorite'

const t = (key: string, params?: Record<string, unknown>) => (params ? `<${key} ${JSON.stringify(params)}>` : `<${key}>`)
const chat = (content: Record<string, unknown>, over: Partial<FavoriteRecord> = {}): FavoriteRecord => ({ id: 'f1', type: 'chat', subType: 'text', content, ...over })

describe('the "file" tab', () => {
  it('walks 100 chat favourites holding 5 files: shows the 5 and offers no more', async () => {
    const all = Array.from({ length: 100 }, (_, i) => chat({ text: `m${i}` }, { id: `f${i}`, subType: i % 20 === 3 ? 'file' : 'text' }))
    const fetchPage = vi.fn(async (page: number) => ({ success: true, data: { list: all.slice((page - 1) * 20, page * 20), hasMore: page * 20 < all.length } }))
    const r = await loadFilePage(fetchPage, 1)
    expect(r.list.map((f) => f.id)).toEqual(['f3', 'f23', 'f43', 'f63', 'f83'])
    expect(r.hasMore).toBe(false)
    expect(fetchPage).toHaveBeenCalledTimes(5)
  })

  it('stops after 50 pages when the service always says there is more, and resumes from the next page', async () => {
    const fetchPage = vi.fn(async (page: number) => ({ success: true, data: { list: [chat({ text: String(page) }, { id: `p${page}` })], hasMore: true } }))
    const r = await loadFilePage(fetchPage, 1)
    expect(fetchPage).toHaveBeenCalledTimes(FILE_TAB_MAX_PAGES)
    expect(r).toMatchObject({ list: [], nextPage: FILE_TAB_MAX_PAGES + 1, hasMore: true, ok: true })
  })

  it('an empty page ends the walk whatever hasMore says; a failed first page fails', async () => {
    const empty = vi.fn(async () => ({ success: true, data: { list: [], hasMore: true } }))
    expect(await loadFilePage(empty, 1)).toMatchObject({ hasMore: false, ok: true })
    expect(empty).toHaveBeenCalledTimes(1)
    expect((await loadFilePage(async () => ({ success: false }), 1)).ok).toBe(false)
  })

  it('stops at 20 files and continues from the following page', async () => {
    const files = (page: number) => Array.from({ length: 15 }, (_, i) => chat({}, { id: `${page}-${i}`, subType: 'image' }))
    const r = await loadFilePage(async (page) => ({ success: true, data: { list: files(page), hasMore: true } }), 3)
    expect(r.list).toHaveLength(20)
    expect(r.nextPage).toBe(5)
    expect(r.hasMore).toBe(true)
  })
})

describe('normalizeFavorite', () => {
  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ['a location in JSON', { text: '{"lat":52.5,"lng":13.4,"name":"Berlin"}' }, { location: { name: 'Berlin', latitude: 52.5, longitude: 13.4 }, text: 'Berlin' }],
    ['a nameless location', { text: '{"latitude":1,"longitude":2}' }, { location: { name: '<favorites.location>' } }],
    ['a friend card', { text: '{"type":"friend","userId":"u","userName":"Ann"}' }, { card: { userId: 'u' }, text: 'Ann' }],
    ['an enterprise card without a name', { text: '{"type":"enterprise","userId":"u"}' }, { text: '<favorites.enterpriseCard>' }],
    ['a nested JSON text', { text: '{"text":"{\\"url\\":\\"https://x.test/a\\"}"}' }, { text: 'https://x.test/a', url: 'https://x.test/a' }],
    ['a link in the text', { text: 'see https://x.test/p?q=1 now' }, { url: 'https://x.test/p?q=1' }],
    ['a red packet', { text: '', redPacket: { coverText: '' } }, { text: '<chat.messagePreview.redPacket>' }],
    ['a forward', { text: 'x', forward: { originalImageUrl: 'http://i/1.png' } }, { text: '<chat.messagePreview.forward>', thumbnail: 'http://i/1.png' }],
    ['the record marker', { text: '[聊天记录]' }, { text: '[<chat.chatRecord.title>]' }],
    ['text that is not JSON', { text: '{not json' }, { text: '{not json' }],
  ])('%s', (_, content, expected) => {
    expect(normalizeFavorite(chat(content), t).content).toMatchObject(expected)
  })

  it('a kept chat record is titled after its author; a JSON text never carries a url next to a card', () => {
    expect(normalizeFavorite(chat({ text: 'x' }, { subType: 'chat-record' }), t, 'Ann').content.text).toBe('<chat.multiSelect.forwardMergeTitle {"name":"Ann"}>')
    expect(normalizeFavorite(chat({ text: '{"type":"friend","userName":"https://x.test"}' }), t).content.url).toBe(undefined)
  })
})

describe('titles, blocks and where an item leads', () => {
  it.each<[string, FavoriteRecord, string]>([
    ['a file by its name', chat({ fileInfo: { name: 'a.pdf' } }, { subType: 'file' }), 'a.pdf'],
    ['a file by its extension', chat({ fileInfo: { ext: 'PDF' } }, { subType: 'file' }), '<favorites.extFile {"ext":"PDF"}>'],
    ['an image by its extension', chat({ urls: ['http://h/x.webp'] }, { subType: 'image' }), '<favorites.webp>'],
    ['a video without one', chat({ urls: ['http://h/v'] }, { subType: 'video' }), '<favorites.video>'],
    ['voice with its seconds', chat({ duration: 4.4 }, { subType: 'audio' }), "<favorites.voice> 4''"],
    ['a media url is no title', chat({ text: 'http://h/uploads/x' }), '<favorites.chatRecord>'],
    ['plain text', chat({ text: 'hello' }), 'hello'],
    ['an article', { id: 'a', type: 'article', content: { title: '' } }, '<favorites.article>'],
  ])('%s', (_, f, title) => {
    expect(favoriteTitle(f, t)).toBe(title)
  })

  it('tells a media address from a page address', () => {
    expect(isOnlyMediaUrl('https://h/files/a.mp4')).toBe(true)
    expect(isOnlyMediaUrl('https://h/article/1')).toBe(false)
    expect(isOnlyMediaUrl('see https://h/a.png')).toBe(false)
  })

  it('groups consecutive chat records apart from other items', () => {
    const rec = (id: string) => chat({}, { id, subType: 'chat-record' })
    const blocks = groupBlocks([rec('1'), rec('2'), chat({}, { id: '3' }), rec('4')])
    expect(blocks.map((b) => [b.kind, b.items.map((f) => f.id)])).toEqual([
      ['records', ['1', '2']],
      ['items', ['3']],
      ['records', ['4']],
    ])
  })

  it.each<[string, FavoriteRecord, unknown]>([
    ['a chat message, verified by its conversation', chat({}, { sourceId: 's', navigate: { routeName: 'Chat', params: { id: 'c' }, anchorId: 'm' } }), { kind: 'route', verify: { type: 'conversation', id: 'c' }, route: { name: 'Chat', query: { focusMessageId: 'm' } } }],
    ['a moment without a route', { id: 'x', type: 'moment', sourceId: 's', content: {} }, { kind: 'route', verify: { type: 'moment', id: 's' }, route: { name: 'Moments', query: { focusId: 's' } } }],
    ['an article without a route', { id: 'x', type: 'article', sourceId: 's', content: {} }, { kind: 'route', verify: { type: 'article', id: 's' }, route: { params: { id: 's' } } }],
    ['a file without a route is missing', chat({}, { subType: 'file' }), { kind: 'refuse', text: 'favorites.noNavigate', markMissing: true }],
    ['a chat message without a route', chat({}), { kind: 'refuse', text: 'favorites.noNavigateChat', markMissing: false }],
    ['a red packet', chat({ redPacket: { redPacketId: 'rp' } }), { kind: 'redPacket', redPacketId: 'rp' }],
    ['a chat record', chat({}, { subType: 'chat-record' }), { kind: 'record' }],
  ])('%s', (_, f, plan) => {
    expect(openPlan(f)).toMatchObject(plan as object)
  })

  it('opens a kept record with names read again, anonymous entries untouched', () => {
    const f = chat(
      {
        count: 2,
        records: [
          { senderId: 'me', senderName: 'old', senderAvatar: 'old.png' },
          { senderId: '', senderName: 'Alias', metadata: { isAnonymous: true } },
        ],
      },
      { id: 'f', sourceId: 's', subType: 'chat-record' },
    )
    const m = recordFromFavorite(f, { currentUserId: 'me', ownAvatar: 'me.png', nameOf: (id) => (id === 'me' ? 'Me Now' : ''), title: 'T' })
    expect(m).toMatchObject({ id: 's', messageType: 'chat-record', content: 'T', metadata: { title: 'T', count: 2 } })
    expect((m.metadata?.records as Array<Record<string, unknown>>).map((r) => [r.senderName, r.senderAvatar])).toEqual([
      ['Me Now', 'me.png'],
      ['Alias', undefined],
    ])
  })
})
