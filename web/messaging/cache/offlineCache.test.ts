import { IDBFactory } from 'fake-indexeddb'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { reactive } from 'vue'
import { offlineCache, resetOfflineCacheForTests, toCachedRecord, type CachedMessage } from './offlineCache'
import { runCacheOptimization, startCacheOptimizer, stopCacheOptimizer } from './optimizer'

const DAY = 86_400_000

function msg(id: string, timestamp: number, extra: Partial<CachedMessage> = {}): CachedMessage {
  return { id, conversationId: 'c1', senderId: 'u1', content: `text ${id}`, messageType: 'text', timestamp, status: 'sent', ...extra }
}

/** n records at one-second steps, the given indexes failed. */
function series(n: number, failed: (i: number) => boolean = () => false, base = Date.now() - n * 1000): CachedMessage[] {
  return Array.from({ length: n }, (_, i) => msg(`m${String(i).padStart(5, '0')}`, base + i * 1000, failed(i) ? { status: 'failed' } : {}))
}

const ids = (list: CachedMessage[]) => list.map((m) => m.id)

async function allIds(conversationId = 'c1'): Promise<string[]> {
  return ids(await offlineCache.getMessages(conversationId, { limit: 100_000 }))
}

beforeEach(async () => {
  await resetOfflineCacheForTests()
  globalThis.indexedDB = new IDBFactory()
})

afterEach(() => {
  stopCacheOptimizer()
  vi.useRealTimers()
})

describe('reading and writing', () => {
  it('returns the newest records up to the limit, oldest first, before a time', async () => {
    const list = series(20).reverse()
    await offlineCache.saveMessages('c1', list)
    const all = await offlineCache.getMessages('c1', { limit: 500 })
    expect(all).toHaveLength(20)
    expect(ids(all)).toEqual([...ids(list)].reverse())

    const last5 = await offlineCache.getMessages('c1', { limit: 5 })
    expect(ids(last5)).toEqual(ids(all).slice(15))

    const before = await offlineCache.getMessages('c1', { limit: 3, beforeTimestamp: all[10].timestamp })
    expect(ids(before)).toEqual(ids(all).slice(7, 10))
  })

  it('stamps the given conversation and copies the record', async () => {
    const record = msg('a', 1, { conversationId: 'other', metadata: { n: 1 } })
    await offlineCache.saveMessages('c9', [record])
    ;(record.metadata as { n: number }).n = 2
    const [stored] = await offlineCache.getMessages('c9')
    expect(stored).toMatchObject({ conversationId: 'c9', metadata: { n: 1 } })
  })

  it('stores a record JSON cannot carry without metadata and sender', async () => {
    const circular: Record<string, unknown> = {}
    circular.self = circular
    await offlineCache.saveMessages('c1', [{ ...msg('x', 5), metadata: circular, sender: { id: 'u1' }, imageUrl: 'https://i' }])
    await offlineCache.saveMessages('c1', [{ ...msg('y', 6), metadata: { big: BigInt(1) } }])
    const [x, y] = await offlineCache.getMessages('c1')
    expect(x).toEqual({ id: 'x', conversationId: 'c1', senderId: 'u1', content: 'text x', messageType: 'text', timestamp: 5, status: 'sent', imageUrl: 'https://i', ownerId: 'anon' })
    expect(y.metadata).toBeUndefined()
  })

  it('keeps what a JSON copy keeps, whatever the record holds', () => {
    class Sender {
      constructor(public id: string) {}
    }
    const shared = { n: 1 }
    const cases: Array<[string, Record<string, unknown>]> = [
      ['plain nesting', { metadata: { a: [1, 'x', true, null, { b: [] }] }, sender: { id: 'u1', tags: ['t'] } }],
      ['absent values', { status: undefined, metadata: { a: undefined, list: [undefined, () => 1, Symbol('s')] }, fn: () => 1 }],
      ['numbers JSON has no form for', { metadata: { nan: NaN, inf: -Infinity, zero: -0 } }],
      ['objects with a JSON form of their own', { metadata: { at: new Date(5), nested: { toJSON: () => 'told' } } }],
      ['objects of other kinds', { metadata: { map: new Map([[1, 2]]), set: new Set([1]), sender: new Sender('u2') }, extra: Object.create(null) }],
      ['reactive copies', { metadata: reactive({ deep: { list: [1, { x: 2 }] } }), sender: reactive({ id: 'u3' }) }],
      ['one object twice, and texts with odd characters', { metadata: { a: shared, b: shared, text: 'a\u0000b\ud800"\\' } }],
    ]
    for (const [name, fields] of cases) {
      const message = { ...msg('r1', 7), ...fields }
      const expected = { ...JSON.parse(JSON.stringify({ ...message, conversationId: 'c4' })), timestamp: 7, ownerId: 'anon' }
      const record = toCachedRecord('c4', message)
      expect(record, name).toStrictEqual(expected)
      // A copy, never the caller's own objects.
      if (record.metadata && typeof record.metadata === 'object') expect(record.metadata, name).not.toBe(message.metadata)
    }
  })

  it('writes several conversations in one batch, across many slices, all or nothing', async () => {
    const batches: Array<[string, CachedMessage[]]> = ['a', 'b', 'c'].map((c) => [c, series(250).map((m) => ({ ...m, id: `${c}-${m.id}` }))])
    await offlineCache.saveMessageBatches(batches)
    for (const [c, list] of batches) expect(await allIds(c)).toEqual(ids(list))

    // A put refused in a later slice aborts the whole batch: nothing of it is kept.
    const { IDBObjectStore: FakeStore } = await import('fake-indexeddb')
    const put = FakeStore.prototype.put
    let calls = 0
    const spy = vi.spyOn(FakeStore.prototype, 'put').mockImplementation(function (this: IDBObjectStore, ...args: Parameters<IDBObjectStore['put']>) {
      if (++calls === 450) throw new DOMException('refused', 'DataError')
      return put.apply(this, args)
    })
    const next: Array<[string, CachedMessage[]]> = [['d', series(300).map((m) => ({ ...m, id: `d-${m.id}` }))], ['e', series(300).map((m) => ({ ...m, id: `e-${m.id}` }))]]
    await expect(offlineCache.saveMessageBatches(next)).rejects.toBeTruthy()
    spy.mockRestore()
    expect(calls).toBe(450)
    expect(await allIds('d')).toEqual([])
    expect(await allIds('e')).toEqual([])
  })

  it('keeps the time index numeric for ISO and digit-text times', async () => {
    await offlineCache.saveMessages('c1', [msg('iso', 0, { timestamp: '2024-01-01T00:00:00Z' as unknown as number }), msg('num', 0, { timestamp: '1700000000000' as unknown as number })])
    const stored = await offlineCache.getMessages('c1')
    expect(stored.map((m) => m.timestamp)).toEqual([1_700_000_000_000, Date.parse('2024-01-01T00:00:00Z')])
  })

  it('clears one conversation, one record, and everything', async () => {
    await offlineCache.saveMessages('c1', series(3))
    await offlineCache.saveMessages('c2', [msg('z', 1)])
    await offlineCache.putMeta('k', { v: 1 })
    await offlineCache.removeMessage('c1', 'm00000')
    expect(await allIds('c1')).toEqual(['m00001', 'm00002'])
    await offlineCache.clearConversation('c1')
    expect(await allIds('c1')).toEqual([])
    expect(await allIds('c2')).toEqual(['z'])
    expect(await offlineCache.getMeta('k')).toEqual({ v: 1 })
    await offlineCache.clearAll()
    expect(await allIds('c2')).toEqual([])
    expect(await offlineCache.getMeta('k')).toBeNull()
  })

  it.each([
    ['everything', () => offlineCache.clearAll()],
    ['messages', () => offlineCache.clearMessagesAll()],
    ['meta', () => offlineCache.clearMeta()],
    ['one conversation', () => offlineCache.clearConversation('c1')],
    ['by type', () => offlineCache.pruneByType(null, ['text'])],
  ])('clearing %s keeps failed messages, resend queues and local deletion marks', async (_what, clear) => {
    offlineCache.setCurrentUserId('alice')
    await offlineCache.saveMessages('c1', [msg('sent', 1), msg('unsent', 2, { status: 'failed' })])
    await offlineCache.savePendingQueue([{ id: 'unsent' }])
    await offlineCache.putMeta('pendingQueue', [{ id: 'unsent' }])
    await offlineCache.addLocalDeletedIds('c1', ['gone'])
    await offlineCache.putMeta('read:x', 1)
    await clear()
    expect(await allIds('c1')).toContain('unsent')
    expect(await offlineCache.getPendingQueue()).toEqual([{ id: 'unsent' }])
    expect(await offlineCache.getMeta('pendingQueue')).toEqual([{ id: 'unsent' }])
    expect(await offlineCache.getLocalDeletedIds('c1')).toEqual(['gone'])
  })

  it('measures usage and per-conversation size, largest first', async () => {
    await offlineCache.saveMessages('small', [msg('s', 1)])
    await offlineCache.saveMessages('big', [msg('b1', 1, { content: 'x'.repeat(500) }), msg('b2', 2)])
    await offlineCache.putMeta('k', 'v')
    const stats = await offlineCache.getConversationStats()
    expect(stats.map((s) => [s.conversationId, s.count])).toEqual([
      ['big', 2],
      ['small', 1],
    ])
    const usage = await offlineCache.getUsage()
    expect(usage.metaBytes).toBe(JSON.stringify({ key: 'k', value: 'v' }).length)
    expect(usage.messagesBytes).toBe(stats[0].bytes + stats[1].bytes)
    expect(usage.totalBytes).toBe(usage.messagesBytes + usage.metaBytes)
  })

  it('exports one conversation and all of them', async () => {
    await offlineCache.saveMessages('c1', series(2))
    await offlineCache.saveMessages('c2', [msg('z', 1)])
    const one = JSON.parse(await offlineCache.exportConversation('c1'))
    expect(one).toMatchObject({ version: 1, conversationId: 'c1' })
    expect(ids(one.messages)).toEqual(['m00000', 'm00001'])
    const all = JSON.parse(await offlineCache.exportAll())
    expect(all.conversations.map((c: { conversationId: string }) => c.conversationId).sort()).toEqual(['c1', 'c2'])
  })
})

describe('reading by the ordered index', () => {
  // The order the cache promised before the index existed: time, then id; other accounts' failed
  // records left out. The index must give the same page whatever the path.
  function reference(records: CachedMessage[], owner: string, limit: number, before?: number): string[] {
    return records
      .filter((m) => m.status !== 'failed' || m.ownerId === owner)
      .filter((m) => before === undefined || m.timestamp < before)
      .sort((a, b) => a.timestamp - b.timestamp || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))
      .slice(-limit)
      .map((m) => m.id)
  }

  it.each([
    ['a short page of a long history', 7, undefined],
    ['a page before a time', 7, 1_000_020],
    ['a time that falls between equal timestamps', 4, 1_000_011],
    ['a limit that covers everything', 1_000, undefined],
    ['a limit that covers everything before a time', 1_000, 1_000_006],
    ['a time before every record', 5, 0],
  ])('%s matches the time-then-id order', async (_label, limit, before) => {
    // Ties in time, ids out of insertion order, failed records of two accounts, a neighbour
    // conversation whose ids interleave.
    const records: CachedMessage[] = []
    for (let i = 0; i < 40; i++) {
      const failed = i % 9 === 4
      const owner = failed && i % 2 ? 'bob' : 'alice'
      records.push({ ...msg(`k${String((i * 7) % 40).padStart(2, '0')}`, 1_000_000 + Math.floor(i / 3) * 2, failed ? { status: 'failed' } : {}), ownerId: owner })
    }
    for (const owner of ['bob', 'alice']) {
      offlineCache.setCurrentUserId(owner)
      await offlineCache.saveMessages('c1', records.filter((m) => m.ownerId === owner).reverse())
    }
    await offlineCache.saveMessages('c2', records.map((m) => ({ ...m, id: `${m.id}-2` })))
    const got = ids(await offlineCache.getMessages('c1', { limit, beforeTimestamp: before }))
    const expected = reference(records, 'alice', limit, before)
    expect(got).toEqual(expected)
    expect(records.some((m) => m.ownerId === 'bob')).toBe(true)
  })

  it("skips another account's failed records on the way to the limit", async () => {
    offlineCache.setCurrentUserId('bob')
    await offlineCache.saveMessages('c1', [msg('b1', 10, { status: 'failed' }), msg('b2', 11, { status: 'failed' }), msg('b3', 12, { status: 'failed' })])
    offlineCache.setCurrentUserId('alice')
    await offlineCache.saveMessages('c1', [msg('a1', 1), msg('a2', 2), msg('a3', 3), msg('af', 4, { status: 'failed' })])
    expect(ids(await offlineCache.getMessages('c1', { limit: 3 }))).toEqual(['a2', 'a3', 'af'])
    expect(ids(await offlineCache.getFailedMessages('c1'))).toEqual(['af'])
  })

  it('upgrades a database of the first layout and keeps every record', async () => {
    const { openDB } = await import('idb')
    const v1 = await openDB('veim-cache', 1, {
      upgrade(database) {
        const messages = database.createObjectStore('messages', { keyPath: 'id' })
        messages.createIndex('byConversation', 'conversationId', { unique: false })
        messages.createIndex('byTimestamp', 'timestamp', { unique: false })
        database.createObjectStore('meta', { keyPath: 'key' })
      },
    })
    const old = [
      { ...msg('o1', 100), ownerId: 'anon' },
      { ...msg('o2', 300), ownerId: 'anon' },
      { ...msg('o3', 200, { status: 'failed' }), ownerId: 'anon' },
      { ...msg('p1', 150), conversationId: 'c2', ownerId: 'anon' },
    ]
    for (const r of old) await v1.put('messages', r)
    await v1.put('meta', { key: 'pendingQueue:anon', value: [{ tempId: 't1' }] })
    v1.close()

    expect(ids(await offlineCache.getMessages('c1', { limit: 2 }))).toEqual(['o3', 'o2'])
    expect(ids(await offlineCache.getMessages('c1', { limit: 10, beforeTimestamp: 300 }))).toEqual(['o1', 'o3'])
    expect(ids(await offlineCache.getFailedMessages('c1'))).toEqual(['o3'])
    expect(await allIds('c2')).toEqual(['p1'])
    expect(await offlineCache.getPendingQueue()).toEqual([{ tempId: 't1' }])

    const upgraded = await openDB('veim-cache')
    expect(upgraded.version).toBe(5)
    const tx = upgraded.transaction('messages')
    expect([...tx.store.indexNames].sort()).toEqual(['byConversationTime', 'failedByConversation'])
    expect(await tx.store.count()).toBe(4)
    upgraded.close()
  })

  it('upgrades a database of the second layout: the time index goes, every record and entry stays', async () => {
    const { openDB } = await import('idb')
    const v2 = await openDB('veim-cache', 2, {
      upgrade(database) {
        const messages = database.createObjectStore('messages', { keyPath: 'id' })
        messages.createIndex('byConversation', 'conversationId', { unique: false })
        messages.createIndex('byTimestamp', 'timestamp', { unique: false })
        messages.createIndex('byConversationTime', ['conversationId', 'timestamp'], { unique: false })
        messages.createIndex('byConversationStatus', ['conversationId', 'status'], { unique: false })
        database.createObjectStore('meta', { keyPath: 'key' })
      },
    })
    const old = [
      { ...msg('o1', 100), ownerId: 'alice', metadata: { sequence: 1 } },
      { ...msg('o2', 300), ownerId: 'alice' },
      { ...msg('of', 200, { status: 'failed' }), ownerId: 'alice' },
      { ...msg('bf', 250, { status: 'failed' }), ownerId: 'bob' },
      { ...msg('p1', 150), conversationId: 'c2', ownerId: 'alice' },
    ]
    for (const r of old) await v2.put('messages', r)
    await v2.put('meta', { key: 'readStatus:alice:c1', value: { conversationId: 'c1', userId: 'alice', unreadCount: 0, lastReadAt: 1, cachedAt: 1 } })
    v2.close()

    offlineCache.setCurrentUserId('alice')
    // Every read the indexes serve still answers as before, the other account's failure unseen.
    expect(ids(await offlineCache.getMessages('c1', { limit: 10 }))).toEqual(['o1', 'of', 'o2'])
    expect(ids(await offlineCache.getFailedMessages('c1'))).toEqual(['of'])
    expect(await offlineCache.pruneConversationByCount('c2', 5)).toBe(0)
    expect(await offlineCache.getReadStatus('c1')).toMatchObject({ unreadCount: 0 })

    const upgraded = await openDB('veim-cache')
    expect(upgraded.version).toBe(5)
    const tx = upgraded.transaction('messages')
    expect([...tx.store.indexNames].sort()).toEqual(['byConversationTime', 'failedByConversation'])
    const kept = await tx.store.getAll()
    // Failed records join the failed records' index; nothing else changes.
    const marked = old.map((r) => (r.status === 'failed' ? { ...r, failedIn: r.conversationId } : r))
    expect(kept).toEqual(marked.sort((a, b) => (a.id < b.id ? -1 : 1)))
    upgraded.close()
  })
})

describe('pruning', () => {
  it('by count keeps every failed record and the newest others', async () => {
    const failed = (i: number) => i % 34 === 0 && i < 34 * 150
    const list = series(5100, failed)
    await offlineCache.saveMessages('c1', list)
    await offlineCache.pruneConversationByCount('c1', 5000)
    const kept = await offlineCache.getMessages('c1', { limit: 100_000 })
    const keptFailed = kept.filter((m) => m.status === 'failed')
    const keptOthers = kept.filter((m) => m.status !== 'failed')
    expect(list.filter((m) => m.status === 'failed')).toHaveLength(150)
    expect(keptFailed).toHaveLength(150)
    expect(keptOthers).toHaveLength(4850)
    expect(ids(keptOthers)).toEqual(ids(list.filter((m) => m.status !== 'failed').slice(-4850)))
  }, 30_000)

  it.each([
    ['max 0 does nothing', 0, 6],
    ['a max below the failed count keeps only the failed', 1, 2],
    ['a max above the count does nothing', 10, 6],
  ])('by count: %s', async (_label, max, left) => {
    await offlineCache.saveMessages('c1', series(6, (i) => i === 0 || i === 5))
    await offlineCache.pruneConversationByCount('c1', max)
    expect(await allIds()).toHaveLength(left)
  })

  it('by age never deletes a failed record, however old', async () => {
    const now = Date.now()
    await offlineCache.saveMessages('c1', [
      msg('ancient-failed', now - 400 * DAY, { status: 'failed' }),
      msg('old', now - 31 * DAY),
      msg('recent', now - 29 * DAY),
    ])
    await offlineCache.saveMessages('c2', [msg('other-old', now - 31 * DAY)])
    await offlineCache.pruneConversationByAge('c1', 30)
    expect(await allIds()).toEqual(['ancient-failed', 'recent'])
    expect(await allIds('c2')).toEqual(['other-old'])
    await offlineCache.pruneConversationByAge('c2', 0)
    expect(await allIds('c2')).toEqual(['other-old'])
  })

  it('deletes a large excess in one transaction, past several slices, sparing failed records', async () => {
    const now = Date.now()
    const old = Array.from({ length: 1_300 }, (_, i) => msg(`o${String(i).padStart(4, '0')}`, now - 40 * DAY + i, i % 100 === 7 ? { status: 'failed' } : {}))
    await offlineCache.saveMessages('c1', [...old, msg('fresh', now - DAY)])
    expect(await offlineCache.pruneConversationByAge('c1', 30)).toBe(1_287)
    expect(await allIds()).toEqual([...old.filter((m) => m.status === 'failed').map((m) => m.id), 'fresh'])
    expect(await offlineCache.pruneConversationByCount('c1', 14)).toBe(0)
    // Fewer places than failed records: every failed one stays, the other goes.
    expect(await offlineCache.pruneConversationByCount('c1', 5)).toBe(1)
    expect(await allIds()).toEqual(old.filter((m) => m.status === 'failed').map((m) => m.id))
  }, 30_000)

  it('by size removes the oldest others first, failed records only after them', async () => {
    const pad = 'x'.repeat(400)
    const records = [
      msg('f-old', 1, { status: 'failed', content: pad }),
      msg('a', 2, { content: pad }),
      msg('b', 3, { content: pad }),
      msg('f-new', 4, { status: 'failed', content: pad }),
      msg('c', 5, { content: pad }),
    ]
    await offlineCache.saveMessages('c1', records)
    const each = (await offlineCache.getUsage()).messagesBytes / 5
    // Room for a bit more than two records: all three others go, then nothing failed.
    await offlineCache.pruneTotalMB((each * 2.5) / (1024 * 1024))
    expect(await allIds()).toEqual(['f-old', 'f-new'])
    // Room for one: the older failed record goes next.
    await offlineCache.pruneTotalMB((each * 1.5) / (1024 * 1024))
    expect(await allIds()).toEqual(['f-new'])
  })

  it('by size does nothing for 0 or when everything fits', async () => {
    await offlineCache.saveMessages('c1', series(3))
    await offlineCache.pruneTotalMB(0)
    await offlineCache.pruneTotalMB(-1)
    await offlineCache.pruneTotalMB(1)
    expect(await allIds()).toHaveLength(3)
  })

  it('by type, by time and of thumbnails, in one conversation or in all', async () => {
    await offlineCache.saveMessages('c1', [
      msg('img', 10, { messageType: 'image', metadata: { thumbnailUrl: 't', fileUrl: 'f' } }),
      msg('txt', 20),
      msg('vid', 30, { messageType: 'video', metadata: { thumbnailUrl: 't' } }),
    ])
    await offlineCache.saveMessages('c2', [msg('img2', 10, { messageType: 'image' })])
    await offlineCache.pruneThumbnails('c1')
    const [img] = await offlineCache.getMessages('c1')
    expect(img.metadata).toEqual({ fileUrl: 'f' })
    await offlineCache.pruneByType('c1', [])
    expect(await allIds()).toHaveLength(3)
    await offlineCache.pruneByType(null, ['image'])
    expect(await allIds()).toEqual(['txt', 'vid'])
    expect(await allIds('c2')).toEqual([])
    await offlineCache.pruneBeforeTimestamp('c1', 0)
    expect(await allIds()).toHaveLength(2)
    await offlineCache.pruneBeforeTimestamp('c1', 25)
    expect(await allIds()).toEqual(['vid'])
  })
})

describe('records that belong to an account', () => {
  it("keeps one account's failed messages from another", async () => {
    offlineCache.setCurrentUserId('alice')
    await offlineCache.saveMessages('group', [msg('alice-failed', 1, { status: 'failed' }), msg('shared', 2)])
    offlineCache.setCurrentUserId('bob')
    expect(await offlineCache.getFailedMessages('group')).toEqual([])
    expect(ids(await offlineCache.getMessages('group'))).toEqual(['shared'])
    expect(JSON.parse(await offlineCache.exportConversation('group')).messages).toHaveLength(1)
    offlineCache.setCurrentUserId('alice')
    expect(ids(await offlineCache.getFailedMessages('group'))).toEqual(['alice-failed'])
  })

  it('keeps a resend queue per account', async () => {
    offlineCache.setCurrentUserId('alice')
    await offlineCache.savePendingQueue([{ tempId: 't1' }])
    offlineCache.setCurrentUserId('bob')
    expect(await offlineCache.getPendingQueue()).toEqual([])
    offlineCache.setCurrentUserId('alice')
    expect(await offlineCache.getPendingQueue()).toEqual([{ tempId: 't1' }])
  })

  it("scopes read statuses by user; switching users deletes the other user's for good", async () => {
    offlineCache.setCurrentUserId('A')
    await offlineCache.saveReadStatus('c1', 3, 1000)
    await offlineCache.saveReadStatus('c2', 0)
    expect(await offlineCache.getReadStatus('c1')).toMatchObject({ conversationId: 'c1', userId: 'A', unreadCount: 3, lastReadAt: 1000 })
    expect(Object.keys(await offlineCache.getAllReadStatuses()).sort()).toEqual(['c1', 'c2'])

    offlineCache.setCurrentUserId('B')
    expect(await offlineCache.getReadStatus('c1')).toBeNull()
    await offlineCache.saveReadStatus('c1', 1)
    await offlineCache.pruneReadStatusesNotForCurrentUser()
    expect(await offlineCache.getAllReadStatuses()).toMatchObject({ c1: { userId: 'B', unreadCount: 1 } })

    offlineCache.setCurrentUserId('A')
    expect(await offlineCache.getAllReadStatuses()).toEqual({})
  })

  it('takes a record out of the failed ones once it is saved as sent, and puts one in once it fails', async () => {
    await offlineCache.saveMessages('c1', [msg('a', 100, { status: 'failed' }), msg('b', 200)])
    const [a] = await offlineCache.getFailedMessages('c1')
    expect(a.id).toBe('a')
    // Saved again from what was read back, as a resend does.
    await offlineCache.saveMessages('c1', [{ ...a, status: 'sent' }, msg('b', 200, { status: 'failed' })])
    expect(ids(await offlineCache.getFailedMessages('c1'))).toEqual(['b'])
    expect(await offlineCache.pruneConversationByCount('c1', 1)).toBe(1)
    expect(await allIds()).toEqual(['b'])
  })

  it('does not confuse users whose ids share a prefix', async () => {
    offlineCache.setCurrentUserId('u1')
    await offlineCache.saveReadStatus('c', 1)
    offlineCache.setCurrentUserId('u10')
    await offlineCache.saveReadStatus('c', 2)
    expect(await offlineCache.getAllReadStatuses()).toMatchObject({ c: { unreadCount: 2 } })
    await offlineCache.clearAllReadStatuses()
    offlineCache.setCurrentUserId('u1')
    expect(await offlineCache.getReadStatus('c')).toMatchObject({ unreadCount: 1 })
  })

  it('calls the user anon until one is set', () => {
    offlineCache.setCurrentUserId('')
    expect(offlineCache.getCurrentUserId()).toBe('anon')
    offlineCache.setCurrentUserId(42)
    expect(offlineCache.getCurrentUserId()).toBe('42')
  })
})

describe('local deletions', () => {
  it('keeps the latest 800 ids in insertion order', async () => {
    await offlineCache.addLocalDeletedIds('c1', Array.from({ length: 799 }, (_, i) => `d${i}`))
    const after = await offlineCache.addLocalDeletedIds('c1', ['d0', 'new1', 'new2'])
    expect(after).toHaveLength(800)
    expect(after[0]).toBe('d1')
    expect(after.slice(-2)).toEqual(['new1', 'new2'])
    expect(await offlineCache.getLocalDeletedIds('c1')).toEqual(after)
  })
})

describe('optimiser', () => {
  it('prunes each conversation by count and age, then the total', async () => {
    const now = Date.now()
    await offlineCache.saveMessages('c1', [msg('old', now - 40 * DAY), ...series(5, () => false, now - 10_000)])
    await runCacheOptimization({ maxMessagesPerConversation: 4, retentionDays: 30, maxTotalMB: 512 })
    expect(await allIds()).toEqual(['m00001', 'm00002', 'm00003', 'm00004'])
  })

  it('does nothing when switched off', async () => {
    await offlineCache.saveMessages('c1', series(5))
    await runCacheOptimization({ autoOptimizeEnabled: false, maxMessagesPerConversation: 1 })
    expect(await allIds()).toHaveLength(5)
  })

  it('runs at once, then again after each interval, once per run', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const settings = { maxMessagesPerConversation: 2, optimizeIntervalMinutes: 10 }
    const read = vi.fn(() => settings)
    startCacheOptimizer(read)
    startCacheOptimizer(read)
    await vi.waitFor(() => expect(vi.getTimerCount()).toBe(1))
    await offlineCache.saveMessages('c1', series(5))
    await vi.advanceTimersByTimeAsync(9 * 60_000)
    expect(await allIds()).toHaveLength(5)
    await vi.advanceTimersByTimeAsync(60_000)
    await vi.waitFor(async () => expect(await allIds()).toHaveLength(2))
    stopCacheOptimizer()
    expect(vi.getTimerCount()).toBe(0)
  })
})
