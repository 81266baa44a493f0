import { describe, expect, it, vi } from 'vitest'
import { LocalDeletions, addDeletedIds, localDeletionKey } from './localDeletions'

function fakeMeta() {
  const map = new Map<string, unknown>()
  return {
    map,
    deps: {
      getMeta: async (k: string) => (map.has(k) ? structuredClone(map.get(k)) : null),
      putMeta: async (k: string, v: unknown) => {
        map.set(k, structuredClone(v))
      },
      now: () => 42,
    },
  }
}

describe('addDeletedIds', () => {
  it('adds ids as text without repeats and keeps the last 800', () => {
    expect(addDeletedIds(['a'], ['b', 'a', 3, null, ''])).toEqual(['a', 'b', '3'])
    const many = Array.from({ length: 900 }, (_, i) => `m${i}`)
    const kept = addDeletedIds([], many)
    expect(kept).toHaveLength(800)
    expect(kept[0]).toBe('m100')
    expect(kept[799]).toBe('m899')
  })
})

describe('LocalDeletions', () => {
  it('stores each account’s deletions under its own key and reads them after a restart', async () => {
    const meta = fakeMeta()
    const run = new LocalDeletions(meta.deps)
    await run.add('u1', 'c1', ['m1', 'm2'])
    await run.add('u2', 'c1', ['m9'])
    expect(meta.map.get(localDeletionKey('u1', 'c1'))).toEqual({ ids: ['m1', 'm2'], updatedAt: 42 })
    expect(localDeletionKey('u1', 'c1')).toBe('local_deleted_messages:u1:c1')

    const restarted = new LocalDeletions(meta.deps)
    expect([...(await restarted.load('u1', 'c1'))]).toEqual(['m1', 'm2'])
    expect([...(await restarted.load('u2', 'c1'))]).toEqual(['m9'])
    expect((await restarted.load('u3', 'c1')).size).toBe(0)
  })

  it('loads a conversation once per run and adds to what was stored', async () => {
    const meta = fakeMeta()
    meta.map.set(localDeletionKey('u1', 'c1'), { ids: ['old'], updatedAt: 1 })
    let reads = 0
    const deps = { ...meta.deps, getMeta: async (k: string) => (reads++, meta.deps.getMeta(k)) }
    const run = new LocalDeletions(deps)
    await Promise.all([run.load('u1', 'c1'), run.load('u1', 'c1')])
    await run.add('u1', 'c1', ['new'])
    expect(reads).toBe(1)
    expect(meta.map.get(localDeletionKey('u1', 'c1'))).toEqual({ ids: ['old', 'new'], updatedAt: 42 })
  })

  it('ignores cache failures', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const run = new LocalDeletions({
      getMeta: async () => {
        throw new Error('closed')
      },
      putMeta: async () => {
        throw new Error('closed')
      },
      now: () => 1,
    })
    await run.add('u1', 'c1', ['m1'])
    expect([...(await run.load('u1', 'c1'))]).toEqual(['m1'])
  })
})
