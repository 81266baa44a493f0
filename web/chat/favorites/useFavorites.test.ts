import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { FavoriteRecord } from '../forward/favoriteAPI'

const api = vi.hoisted(() => ({
  getFavorites: vi.fn(),
  removeFavorite: vi.fn(),
  getConversation: vi.fn(),
  confirm: vi.fn(async () => true),
  overlayClosed: vi.fn(),
}))
vi.mock('../forward/favoriteAPI', () => ({ favoriteAPI: { getFavorites: api.getFavorites, removeFavorite: api.removeFavorite } }))
vi.mock('@/messaging', () => ({ conversationAPI: { getConversation: api.getConversation }, encodeChatRouteId: (id: string) => `enc(${id})` }))
vi.mock('@/ui/dialog', () => ({ showConfirm: api.confirm }))
vi.mock('@/ui', () => ({ openLoadingOverlay: () => ({ setText: () => undefined, close: api.overlayClosed }) }))

import { SEARCH_DELAY_MS, useFavorites } from './useFavorites'

const t = (key: string) => key
const fav = (id: string, over: Partial<FavoriteRecord> = {}): FavoriteRecord => ({ id, type: 'chat', subType: 'text', content: { text: id }, ...over })
const page = (list: FavoriteRecord[], hasMore = false) => ({ success: true, message: '', data: { list, hasMore } })

function setup() {
  const push = vi.fn(async () => undefined)
  const toast = { success: vi.fn(), error: vi.fn(), warning: vi.fn() }
  const f = useFavorites({ t, router: { push } as never, toast, authorName: () => 'A', openRecord: vi.fn() })
  return { f, push, toast }
}
const flush = () => new Promise((r) => setTimeout(r, 0))

describe('useFavorites', () => {
  beforeEach(() => {
    vi.clearAllMocks()
    api.getFavorites.mockResolvedValue(page([fav('1')]))
  })
  afterEach(() => vi.useRealTimers())

  it('searches once typing pauses, at once on Enter, and at once when cleared', async () => {
    vi.useFakeTimers()
    const { f } = setup()
    f.onSearchInput('a')
    f.onSearchInput('ab')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS - 1)
    expect(api.getFavorites).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(api.getFavorites).toHaveBeenCalledTimes(1)
    expect(api.getFavorites).toHaveBeenLastCalledWith({ page: 1, limit: 20, type: undefined, keyword: 'ab' })

    f.onSearchInput('abc')
    f.searchNow()
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    expect(api.getFavorites).toHaveBeenCalledTimes(2)
    f.onSearchInput('')
    expect(api.getFavorites).toHaveBeenCalledTimes(3)
    expect(api.getFavorites).toHaveBeenLastCalledWith({ page: 1, limit: 20, type: undefined, keyword: undefined })
  })

  it('loads more onto the list, and an answer for an older load is dropped', async () => {
    const { f } = setup()
    api.getFavorites.mockResolvedValueOnce(page([fav('1')], true)).mockResolvedValueOnce(page([fav('2')]))
    await f.load(true)
    await f.load(false)
    expect(f.items.value.map((x) => x.id)).toEqual(['1', '2'])
    expect(api.getFavorites.mock.calls.map((c) => c[0].page)).toEqual([1, 2])

    let slow: (v: unknown) => void = () => undefined
    api.getFavorites.mockReturnValueOnce(new Promise((r) => (slow = r))).mockResolvedValueOnce(page([fav('fresh')]))
    f.setTab('article')
    f.setTab('moment')
    await flush()
    slow(page([fav('stale')]))
    await flush()
    expect(f.items.value.map((x) => x.id)).toEqual(['fresh'])
  })

  it('marks an item whose conversation is gone, and the mark outlives reloads', async () => {
    const { f, push, toast } = setup()
    const gone = fav('g', { navigate: { routeName: 'Chat', params: { id: 'c9' }, anchorId: 'm' } })
    api.getFavorites.mockResolvedValue(page([gone]))
    api.getConversation.mockResolvedValue({ success: false, message: '' })
    await f.load(true)
    await f.open(f.items.value[0])
    expect(toast.error).toHaveBeenCalledWith('favorites.conversationNotFound')
    expect(push).not.toHaveBeenCalled()
    expect(api.overlayClosed).toHaveBeenCalled()
    await f.load(true)
    expect(f.invalid.value.has('g')).toBe(true)

    api.getConversation.mockResolvedValue({ success: true, data: {} })
    await f.open(f.items.value[0])
    expect(push).toHaveBeenCalledWith({ name: 'Chat', params: { id: 'enc(c9)' }, query: { focusMessageId: 'm' } })
  })

  it('drops a removed item only when the service removed it', async () => {
    const { f, toast } = setup()
    api.getFavorites.mockResolvedValue(page([fav('1'), fav('2')]))
    await f.load(true)
    api.removeFavorite.mockResolvedValueOnce({ success: false, message: '收藏不存在' })
    await f.remove(f.items.value[0])
    expect(f.items.value).toHaveLength(2)
    expect(toast.error).toHaveBeenCalledWith('收藏不存在')
    api.removeFavorite.mockResolvedValueOnce({ success: true, message: '' })
    await f.remove(f.items.value[0])
    expect(f.items.value.map((x) => x.id)).toEqual(['2'])
    expect(toast.success).toHaveBeenCalledWith('favorites.deleted')
  })
})
