import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { effectScope } from 'vue'
import { useUserStore } from '@/account'
import { registerSearchContacts } from './contactsSource'
import { readHistory } from './history'

const api = vi.hoisted(() => ({
  globalSearch: vi.fn(),
  getSuggestions: vi.fn(async () => ({ success: true, data: [], message: '' })),
  getSearchHistory: vi.fn(async () => ({ success: true, data: [] as unknown[], message: '' })),
  clearSearchHistory: vi.fn(async () => ({ success: true, message: '' })),
  searchUsers: vi.fn(),
  searchGroups: vi.fn(),
  searchMessages: vi.fn(),
  searchFiles: vi.fn(),
}))
vi.mock('./api', () => ({ searchAPI: api }))

const { useGlobalSearch } = await import('./useGlobalSearch')

const section = (data: unknown[], extra: Record<string, unknown> = {}) => ({ data, page: 1, limit: 5, total: data.length, ...extra })

function setup() {
  setActivePinia(createPinia())
  useUserStore().user = { id: 'me', username: 'me' } as never
  const scope = effectScope()
  return scope.run(() => useGlobalSearch())!
}

describe('global search', () => {
  beforeEach(() => {
    localStorage.clear()
    vi.clearAllMocks()
    registerSearchContacts(null)
  })

  it('leaves the signed-in user out, stores the sections and remembers the keyword', async () => {
    api.globalSearch.mockResolvedValueOnce({
      success: true,
      message: '',
      data: {
        users: section([{ id: 'me', username: 'me' }, { id: 'u2', username: 'bob', nickname: 'Bob' }], { total: 9 }),
        messages: section([{ id: 'm1', conversationId: 'c1', content: { text: 'hi there' }, senderId: { id: 'u2', username: 'bob' } }]),
      },
    })
    const s = setup()
    await s.searchNow('  hi ')
    expect(api.globalSearch).toHaveBeenCalledWith('hi', 'me')
    expect(s.store.keyword).toBe('hi')
    expect(s.store.userResults.map((u) => u.id)).toEqual(['u2'])
    expect(s.store.usersPage.total).toBe(9)
    expect(s.store.messageResults[0]).toMatchObject({ content: 'hi there', conversationId: 'c1' })
    expect(s.store.groupsPage).toEqual({ data: [], page: 1, limit: 5, total: 0, totalPages: 0 })
    expect(readHistory('me')).toEqual(['hi'])
  })

  it('a failed search shows empty sections, not an error', async () => {
    api.globalSearch.mockResolvedValueOnce({ success: false, message: '搜索失败' })
    const s = setup()
    s.store.userResults = [{ id: 'old' } as never]
    await s.searchNow('x')
    expect(s.store.hasSearched).toBe(true)
    expect(s.store.userResults).toEqual([])
    expect(s.store.usersPage).toMatchObject({ page: 1, limit: 5, total: 0 })
  })

  it('lists a friend who is also a colleague only under friends', () => {
    registerSearchContacts({ isFriend: (id) => id === 'a' || id === 'b', isColleague: (id) => id === 'b' || id === 'c' })
    const s = setup()
    const split = s.splitUsers(['a', 'b', 'c', 'd'].map((id) => ({ id }) as never))
    expect([split.friends, split.colleagues, split.others].map((l) => l.map((u) => u.id))).toEqual([['a', 'b'], ['c'], ['d']])
  })

  it('a failed tab page leaves the tab as it was; a good one appends', async () => {
    api.globalSearch.mockResolvedValueOnce({ success: true, message: '', data: { groups: section([{ id: 'g1', name: 'G1' }], { total: 30 }) } })
    const s = setup()
    await s.searchNow('g')
    api.searchGroups.mockResolvedValueOnce({ success: true, message: '', data: section(Array.from({ length: 20 }, (_, i) => ({ id: `g${i}` })), { limit: 20, total: 30, totalPages: 2 }) })
    await s.loadTab('groups')
    expect(api.searchGroups).toHaveBeenLastCalledWith('g', { userId: 'me', page: 1, limit: 20 })
    expect(s.store.groupResults).toHaveLength(20)
    // Already at limit 20: switching back to the tab does not reload it.
    await s.loadTab('groups')
    expect(api.searchGroups).toHaveBeenCalledTimes(1)
    api.searchGroups.mockResolvedValueOnce({ success: false, message: 'no' })
    await s.loadTab('groups', true)
    expect(s.store.groupResults).toHaveLength(20)
    api.searchGroups.mockResolvedValueOnce({ success: true, message: '', data: section(Array.from({ length: 10 }, (_, i) => ({ id: `h${i}` })), { page: 2, limit: 20, total: 30, totalPages: 2 }) })
    await s.loadTab('groups', true)
    expect(s.store.groupResults).toHaveLength(30)
    expect(s.store.groupsPage.page).toBe(2)
    await s.loadTab('groups', true)
    expect(api.searchGroups).toHaveBeenCalledTimes(3)
  })

  it('shows the service history when it has one, else the first ten local entries', async () => {
    const s = setup()
    localStorage.setItem('velnor_search_history_me', JSON.stringify(Array.from({ length: 12 }, (_, k) => `k${k}`)))
    await s.loadHistory()
    expect(s.history.value).toHaveLength(10)
    api.getSearchHistory.mockResolvedValueOnce({ success: true, data: ['remote'], message: '' })
    await s.loadHistory()
    expect(s.history.value).toEqual(['remote'])
  })
})
