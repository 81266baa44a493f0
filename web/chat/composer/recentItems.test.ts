import { describe, expect, it } from 'vitest'
import { pushRecentItem, readRecentItems, RECENT_ITEMS_KEY, writeRecentItems, type RecentItem } from './recentItems'

function memoryStorage(init: Record<string, string | undefined> = {}) {
  const data = new Map(Object.entries(init).filter((e): e is [string, string] => typeof e[1] === 'string'))
  return {
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
    data,
  }
}

describe('recent items', () => {
  it.each([
    { name: 'current key', init: { 'recent-items': JSON.stringify([{ type: 'emoji', data: '😀' }]) }, want: [{ type: 'emoji', data: '😀' }] },
    { name: 'broken current key falls back to the old key', init: { 'recent-items': '{oops', 'recent-emojis': '["😀","👍"]' }, want: [{ type: 'emoji', data: '😀' }, { type: 'emoji', data: '👍' }] },
    { name: 'only the old key', init: { 'recent-emojis': '["🐶"]' }, want: [{ type: 'emoji', data: '🐶' }] },
    { name: 'a parsed current key wins over the old one', init: { 'recent-items': '[]', 'recent-emojis': '["🐶"]' }, want: [] },
    { name: 'broken entries are skipped', init: { 'recent-items': JSON.stringify([{ type: 'emoji' }, 5, { type: 'sticker', data: { id: '1-0', name: 'a', url: 'u' } }]) }, want: [{ type: 'sticker', data: { id: '1-0', name: 'a', url: 'u' } }] },
    { name: 'nothing stored', init: {}, want: [] },
  ])('$name', ({ init, want }) => {
    expect(readRecentItems(memoryStorage(init))).toEqual(want)
  })

  it('puts the newest first, removes its older copy and keeps twenty', () => {
    let list: RecentItem[] = []
    for (let i = 0; i < 25; i++) list = pushRecentItem(list, { type: 'emoji', data: `e${i}` })
    list = pushRecentItem(list, { type: 'sticker', data: { id: '2-1', name: 'cat', url: 'u1' } })
    list = pushRecentItem(list, { type: 'emoji', data: 'e20' })
    list = pushRecentItem(list, { type: 'sticker', data: { id: '2-1', name: 'cat', url: 'u2' } })
    expect(list).toHaveLength(20)
    expect(list[0]).toEqual({ type: 'sticker', data: { id: '2-1', name: 'cat', url: 'u2' } })
    expect(list[1]).toEqual({ type: 'emoji', data: 'e20' })
    expect(list.filter((x) => x.type === 'emoji' && x.data === 'e20')).toHaveLength(1)
    const storage = memoryStorage()
    writeRecentItems(storage, list)
    expect(readRecentItems(storage)).toEqual(list)
    expect(storage.data.has(RECENT_ITEMS_KEY)).toBe(true)
  })
})
