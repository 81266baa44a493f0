import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, ref, shallowReactive, watch } from 'vue'
import type { Message } from '@/models/message'
import { useChatMessages, type ChatMessagesDeps } from './useChatMessages'
import type { ListHandle } from './listHandle'

type Rec = Record<string, unknown>

const msg = (i: number, o: Partial<Message> = {}): Message =>
  ({ id: `m${i}`, conversationId: 'c1', senderId: i % 2 ? 'peer' : 'me', content: `t${i}`, messageType: 'text', status: 'sent', timestamp: 1_700_000_000_000 + i * 1000, ...o }) as Message

/** A list of `count` rows of 40 px in a 400 px box, scrolled to `top`. */
function fakeList(count: () => number, top = 0) {
  const el = { scrollTop: top, clientHeight: 400, querySelectorAll: () => [], get scrollHeight() { return count() * 40 } }
  const rows = new Map<string, HTMLElement>()
  const offsets: number[] = []
  const handle: ListHandle = {
    element: () => el as unknown as HTMLElement,
    scrollToIndex: async () => {},
    scrollToOffset: (n) => {
      el.scrollTop = n
      offsets.push(n)
    },
    findRow: (id) => {
      let row = rows.get(id)
      if (!row) {
        row = document.createElement('div')
        Object.defineProperty(row, 'offsetHeight', { value: 40 })
        row.dataset.id = id
        rows.set(id, row)
      }
      return row
    },
    topAnchor: () => null,
    restoreAnchor: () => false,
    rowOffset: (row) => Number(row.dataset.id?.slice(1)) * 40,
  }
  return { el, handle, offsets, rows }
}

function setup(o: { page?: Message[]; failed?: Rec[]; unread?: number; group?: boolean; connected?: boolean; focused?: boolean } = {}) {
  let now = 1_000_000
  const lists = shallowReactive<Record<string, Message[]>>({ c1: [] })
  const conversations = [{ id: 'c1', unreadCount: o.unread ?? 0 } as Rec & { id: string }]
  const page = o.page ?? Array.from({ length: 50 }, (_, i) => msg(i))
  const deps = {
    store: {
      getMessagesByConversationId: (id: string) => lists[id] ?? [],
      fetchMessages: vi.fn(async (id: string, p: number) => {
        if (p === 1) lists[id] = [...(lists[id] ?? []).filter((m) => m.status === 'failed' && false), ...page]
        return p === 1 ? page : []
      }),
      prefetchOlderPage: vi.fn(),
      addMessage: vi.fn((id: string, m: Message) => {
        lists[id] = [...(lists[id] ?? []), m]
      }),
      isClientMsgIdInFlight: vi.fn((_cid: string) => false),
      // The store's hole rule is its own test's; here every older copy joins, in time order.
      placeOlderCopies: vi.fn((id: string, older: Message[]) => {
        lists[id] = [...[...older].sort((a, b) => Number(a.timestamp) - Number(b.timestamp)), ...(lists[id] ?? [])]
        return older.length
      }),
      firstPageLoadedSince: vi.fn((_id: string, _since: number) => false),
      conversations,
      addConversation: vi.fn(),
      updateConversation: vi.fn((id: string, changes: Rec) => Object.assign(conversations.find((c) => c.id === id) ?? {}, changes)),
      markConversationAsRead: vi.fn(async () => ({ success: true })),
    },
    conversationRecord: () => null,
    cache: {
      getFailedMessages: vi.fn(async () => o.failed ?? []),
      getMessages: vi.fn(async () => [] as Rec[]),
      saveMessages: vi.fn(async () => {}),
      pruneConversationByCount: vi.fn(async () => 0),
      pruneConversationByAge: vi.fn(async () => 0),
      pruneTotalMB: vi.fn(async () => 0),
    },
    storageSettings: () => ({}),
    showReadStatus: () => true,
    isConnected: () => o.connected ?? true,
    isPageFocused: vi.fn(() => o.focused ?? true),
    leaveConversation: vi.fn(),
    now: () => now,
  } satisfies ChatMessagesDeps
  // The list's height follows the rows drawn, which change after the data, once it is rendered.
  let drawn = 0
  const list = fakeList(() => drawn)
  const scope = effectScope()
  const chat = scope.run(() => {
    watch(() => lists.c1, (l) => (drawn = l.length), { flush: 'post', immediate: true })
    return useChatMessages(deps, {
      conversationId: ref('c1'),
      isGroup: ref(o.group ?? false),
      focusMode: ref(false),
      list: ref(list.handle),
      isOwn: (m) => m.senderId === 'me' || m.isOwn === true,
    })
  })!
  return { chat, deps, lists, list, scope, advance: (ms: number) => (now += ms) }
}

beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  vi.useRealTimers()
})

describe('the first page', () => {
  it.each([
    [50, true],
    [49, false],
  ])('a reply of %i messages leaves has-more %s', async (n, more) => {
    const t = setup({ page: Array.from({ length: n }, (_, i) => msg(i)) })
    const done = t.chat.loadMessages(true)
    await vi.runAllTimersAsync()
    await done
    expect(t.deps.store.fetchMessages).toHaveBeenCalledWith('c1', 1, 50)
    expect(t.chat.hasMore.value).toBe(more)
  })

  it('restores failed own sends, again when the fetch dropped them, and caches the list with its quotes', async () => {
    const failed = [{ id: 'f1', senderId: 'me', content: 'lost', messageType: 'text', timestamp: 1_600_000_000_500, replyTo: { messageId: 'm1' } }]
    const t = setup({ failed })
    const done = t.chat.loadMessages(true)
    await vi.runAllTimersAsync()
    await done
    // The fake fetch replaces the list, so the failed copy is added a second time.
    expect(t.deps.store.addMessage).toHaveBeenCalledTimes(2)
    expect(t.lists.c1.find((m) => m.id === 'f1')).toMatchObject({ status: 'failed', isOwn: true, content: 'lost' })
    const saved = t.deps.cache.saveMessages.mock.calls[0] as unknown as [string, Rec[]]
    expect(saved[1].find((r) => r.id === 'f1')).toMatchObject({ replyTo: { messageId: 'm1' }, timestamp: 1_600_000_000_500 })
    expect(t.deps.cache.pruneConversationByCount).toHaveBeenCalledWith('c1', 5000)
    expect(t.deps.cache.pruneConversationByAge).toHaveBeenCalledWith('c1', 30)
    expect(t.deps.cache.pruneTotalMB).toHaveBeenCalledWith(512)
  })

  it('draws only the newest held messages until page 1 is in, then the whole list', async () => {
    const t = setup()
    const long = Array.from({ length: 120 }, (_, i) => msg(i))
    t.lists.c1 = long
    expect(t.chat.listed.value).toEqual(long.slice(-50))
    const first = t.chat.loadMessages(true)
    await vi.runAllTimersAsync()
    await first
    // Rows from here on are indexes into the store's own list.
    expect(t.chat.listed.value).toBe(t.lists.c1)
  })

  it('writes and prunes the cache only after the first screen is placed', async () => {
    const t = setup({ group: true })
    const order: string[] = []
    const scroll = t.list.handle.scrollToOffset
    t.list.handle.scrollToOffset = (n) => {
      order.push('scroll')
      scroll(n)
    }
    t.deps.cache.saveMessages.mockImplementation(async () => void order.push('save'))
    t.deps.cache.pruneConversationByCount.mockImplementation(async () => (order.push('prune'), 0))
    const done = t.chat.loadMessages(true)
    await vi.runAllTimersAsync()
    await done
    expect(order.indexOf('save')).toBeGreaterThan(order.indexOf('scroll'))
    expect(order.indexOf('scroll')).toBeGreaterThanOrEqual(0)
    expect(order.indexOf('prune')).toBeGreaterThan(order.indexOf('save'))
  })

  it('leaves alone failed copies the store holds or is resending', async () => {
    const failed = [
      { id: 'held', senderId: 'me', content: 'a', timestamp: 1_600_000_000_001 },
      { id: 'flying', senderId: 'me', content: 'b', timestamp: 1_600_000_000_002 },
      { id: 'lost', senderId: 'me', content: 'c', timestamp: 1_600_000_000_003 },
    ]
    const t = setup({ failed, page: [msg(1, { id: 'srv1', metadata: { clientMsgId: 'held' } } as Partial<Message>)] })
    t.lists.c1 = [msg(1, { id: 'srv1', metadata: { clientMsgId: 'held' } } as Partial<Message>)]
    t.deps.store.isClientMsgIdInFlight.mockImplementation((cid: string) => cid === 'flying')
    const done = t.chat.loadMessages(true)
    await vi.runAllTimersAsync()
    await done
    expect(t.deps.store.addMessage.mock.calls.map(([, m]) => (m as Message).id)).toEqual(['lost', 'lost'])
  })

  it('a cache that cannot be read does not stop the load', async () => {
    const t = setup()
    t.deps.cache.getFailedMessages.mockRejectedValueOnce(new Error('idb gone'))
    t.deps.cache.saveMessages.mockRejectedValueOnce(new Error('idb gone'))
    const done = t.chat.loadMessages(true)
    await vi.runAllTimersAsync()
    await done
    expect(t.lists.c1).toHaveLength(50)
    expect(t.chat.loading.value).toBe(false)
  })

  it('NOT_IN_GROUP leaves for the conversation list; other failures stay', async () => {
    const t = setup()
    t.deps.store.fetchMessages.mockRejectedValueOnce(Object.assign(new Error('no'), { code: 'NOT_IN_GROUP' }))
    await t.chat.loadMessages(true)
    expect(t.deps.leaveConversation).toHaveBeenCalledTimes(1)
    t.deps.store.fetchMessages.mockRejectedValueOnce(new Error('500'))
    await t.chat.loadMessages(true)
    expect(t.deps.leaveConversation).toHaveBeenCalledTimes(1)
  })

  it('an unforced load of the conversation just loaded is skipped', async () => {
    const t = setup()
    const first = t.chat.loadMessages(true)
    await vi.runAllTimersAsync()
    await first
    await t.chat.loadMessages()
    expect(t.deps.store.fetchMessages).toHaveBeenCalledTimes(1)
  })
})

describe('reconnecting', () => {
  it.each([
    [1_999, 1],
    [2_000, 2],
  ])('%i ms after the last load finished: %i loads', async (gap, loads) => {
    const t = setup()
    const first = t.chat.loadMessages(true)
    await vi.runAllTimersAsync()
    await first
    t.advance(gap)
    t.chat.onConnectionStatus({ connected: true })
    await vi.runAllTimersAsync()
    expect(t.deps.store.fetchMessages).toHaveBeenCalledTimes(loads)
  })

  it('never before a first load finished, and not on a disconnect', async () => {
    const t = setup()
    t.chat.onConnectionStatus({ connected: true })
    const first = t.chat.loadMessages(true)
    await vi.runAllTimersAsync()
    await first
    t.advance(10_000)
    t.chat.onConnectionStatus({ connected: false })
    await vi.runAllTimersAsync()
    expect(t.deps.store.fetchMessages).toHaveBeenCalledTimes(1)
  })
})

describe('read marks', () => {
  it('debounce 300 ms into one request with the offline flag and the receipt setting', async () => {
    const t = setup({ connected: false })
    t.list.el.scrollTop = 10_000
    t.chat.markAsReadIfVisible()
    await vi.advanceTimersByTimeAsync(200)
    t.chat.markAsReadIfVisible()
    await vi.advanceTimersByTimeAsync(299)
    expect(t.deps.store.markConversationAsRead).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(t.deps.store.markConversationAsRead).toHaveBeenCalledTimes(1)
    expect(t.deps.store.markConversationAsRead).toHaveBeenCalledWith('c1', true, true)
  })

  it('not while the page is unfocused, nor when it lost focus during the wait', async () => {
    const t = setup({ focused: false })
    t.chat.markAsReadIfVisible()
    await vi.advanceTimersByTimeAsync(500)
    expect(t.deps.store.markConversationAsRead).not.toHaveBeenCalled()
    t.deps.isPageFocused.mockReturnValueOnce(true).mockReturnValueOnce(false)
    t.chat.markAsReadIfVisible()
    await vi.advanceTimersByTimeAsync(500)
    expect(t.deps.store.markConversationAsRead).not.toHaveBeenCalled()
  })

  it('a refused mark keeps the unread count, a thrown one clears it', async () => {
    const t = setup({ unread: 4 })
    t.deps.store.markConversationAsRead.mockResolvedValueOnce({ success: false })
    t.chat.markAsReadIfVisible()
    await vi.advanceTimersByTimeAsync(300)
    expect(t.deps.store.conversations[0].unreadCount).toBe(4)
    t.deps.store.markConversationAsRead.mockRejectedValueOnce(new Error('offline'))
    t.chat.markAsReadIfVisible()
    await vi.advanceTimersByTimeAsync(300)
    expect(t.deps.store.conversations[0].unreadCount).toBe(0)
  })
})

describe('older pages', () => {
  it.each([
    ['placed at its first unread message, the oldest row held', 25, 2],
    ['placed at the bottom', 0, 1],
  ])('a conversation %s asks for older rows without a scroll: %s', async (_, unread, fetches) => {
    const t = setup({ unread })
    const first = t.chat.loadMessages(true)
    await vi.runAllTimersAsync()
    await first
    await vi.runAllTimersAsync()
    expect(t.deps.store.fetchMessages).toHaveBeenCalledTimes(fetches)
  })

  it('older pages in a burst are written once they stop coming, only what is new or changed, one upkeep at a time', async () => {
    const t = setup()
    const first = t.chat.loadMessages(true)
    await vi.runAllTimersAsync()
    await first
    const savedIds = (call: number) => ((t.deps.cache.saveMessages.mock.calls[call] as unknown as [string, Rec[]])[1]).map((r) => r.id)
    // The first page is written and the whole cache measured at once.
    expect(savedIds(0)).toHaveLength(50)
    expect(t.deps.cache.pruneTotalMB).toHaveBeenCalledTimes(1)
    const older = (from: number) => Array.from({ length: 50 }, (_, i) => msg(from + i, { timestamp: 1_600_000_000_000 + from + i }))
    const olderPage = (from: number) =>
      t.deps.store.fetchMessages.mockImplementationOnce(async () => {
        t.lists.c1 = [...older(from), ...t.lists.c1]
        return older(from)
      })
    // Two older pages half a second apart: nothing is written while they come.
    olderPage(100)
    await t.chat.loadMoreMessages()
    await vi.advanceTimersByTimeAsync(500)
    olderPage(200)
    // A status change replaces the message's object: it is written again.
    t.lists.c1 = t.lists.c1.map((m) => (m.id === 'm3' ? { ...m, status: 'read' } : m))
    await t.chat.loadMoreMessages()
    await vi.advanceTimersByTimeAsync(900)
    expect(t.deps.cache.saveMessages).toHaveBeenCalledTimes(1)
    // A second after the last page, one write of both pages and the changed message.
    let release = () => {}
    t.deps.cache.saveMessages.mockImplementationOnce(() => new Promise<void>((r) => (release = r)))
    await vi.advanceTimersByTimeAsync(100)
    expect(t.deps.cache.saveMessages).toHaveBeenCalledTimes(2)
    expect(savedIds(1).sort()).toEqual([...older(100).map((m) => m.id), ...older(200).map((m) => m.id), 'm3'].sort())
    // A page whose upkeep comes while that write is still going folds into one more run after it.
    olderPage(300)
    await t.chat.loadMoreMessages()
    await vi.advanceTimersByTimeAsync(1_000)
    expect(t.deps.cache.saveMessages).toHaveBeenCalledTimes(2)
    release()
    await vi.advanceTimersByTimeAsync(0)
    expect(t.deps.cache.saveMessages).toHaveBeenCalledTimes(3)
    expect(savedIds(2)).toEqual(older(300).map((m) => m.id))
    // The whole cache is measured once more, after the pages have stopped for two seconds.
    expect(t.deps.cache.pruneTotalMB).toHaveBeenCalledTimes(1)
    await vi.runAllTimersAsync()
    expect(t.deps.cache.pruneTotalMB).toHaveBeenCalledTimes(2)
  })

  it('pages that keep coming are written at least every five seconds, and leaving writes what is owed', async () => {
    const t = setup()
    const first = t.chat.loadMessages(true)
    await vi.runAllTimersAsync()
    await first
    let from = 100
    t.deps.store.fetchMessages.mockImplementation(async () => {
      const page = Array.from({ length: 50 }, (_, i) => msg(from + i, { timestamp: 1_600_000_000_000 + from + i }))
      from += 100
      t.lists.c1 = [...page, ...t.lists.c1]
      return page
    })
    for (let i = 0; i < 12; i++) {
      await t.chat.loadMoreMessages()
      await vi.advanceTimersByTimeAsync(500)
      t.advance(500)
    }
    // Six seconds of pages: written once at the five-second mark, not held back until they stop.
    expect(t.deps.cache.saveMessages).toHaveBeenCalledTimes(2)
    await t.chat.loadMoreMessages()
    t.chat.dispose()
    await vi.advanceTimersByTimeAsync(0)
    expect(t.deps.cache.saveMessages).toHaveBeenCalledTimes(3)
    expect(t.deps.cache.pruneTotalMB).toHaveBeenCalledTimes(2)
  })

  it('asks the service without waiting for the cache, and the next page of both ahead while there is more', async () => {
    const t = setup()
    const first = t.chat.loadMessages(true)
    await vi.runAllTimersAsync()
    await first
    let cacheAnswer = (_: Rec[]) => {}
    t.deps.cache.getMessages.mockImplementationOnce(() => new Promise<Rec[]>((r) => (cacheAnswer = r)))
    const full = Array.from({ length: 50 }, (_, i) => msg(100 + i, { timestamp: 1_600_000_000_100 + i }))
    t.deps.store.fetchMessages.mockImplementationOnce(async () => {
      t.lists.c1 = [...full, ...t.lists.c1]
      return full
    })
    const more = t.chat.loadMoreMessages()
    await vi.advanceTimersByTimeAsync(0)
    expect(t.deps.store.fetchMessages).toHaveBeenLastCalledWith('c1', 2, 50)
    // The page is in once the service has answered; the cache read is still out.
    await more
    expect(t.chat.loadingMore.value).toBe(false)
    expect(t.deps.store.prefetchOlderPage).toHaveBeenCalledWith('c1', 3, 50)
    expect(t.deps.store.placeOlderCopies).not.toHaveBeenCalled()
    // The read ahead waits for it, then reads below the new oldest message; the late copies
    // are still offered to the list.
    expect(t.deps.cache.getMessages).toHaveBeenCalledTimes(1)
    cacheAnswer([{ id: 'old1', timestamp: 1_600_000_000_000, senderId: 'peer', content: 'a' }])
    await vi.advanceTimersByTimeAsync(0)
    expect(t.deps.store.placeOlderCopies).toHaveBeenCalledWith('c1', [expect.objectContaining({ id: 'old1' })])
    expect(t.deps.cache.getMessages).toHaveBeenCalledTimes(2)
    expect(t.deps.cache.getMessages).toHaveBeenLastCalledWith('c1', { limit: 50, beforeTimestamp: 1_600_000_000_100 })
    // The next page takes that read; the last, short page asks for nothing ahead.
    await t.chat.loadMoreMessages()
    expect(t.deps.cache.getMessages).toHaveBeenCalledTimes(2)
    expect(t.chat.hasMore.value).toBe(false)
    expect(t.deps.store.prefetchOlderPage).toHaveBeenCalledTimes(1)
  })

  it('stops reading the cache below where it ran out, until the conversation is loaded again', async () => {
    const t = setup()
    const first = t.chat.loadMessages(true)
    await vi.runAllTimersAsync()
    await first
    let from = 100
    t.deps.store.fetchMessages.mockImplementation(async (_id: string, p: number) => {
      if (p === 1) return Array.from({ length: 50 }, (_, i) => msg(i))
      // The service answers after the cache, as a page asked for ahead does.
      await new Promise((r) => setTimeout(r, 10))
      const page = Array.from({ length: 50 }, (_, i) => msg(from + i, { timestamp: 1_600_000_000_000 - from * 100 + i }))
      from += 100
      t.lists.c1 = [...page, ...t.lists.c1]
      return page
    })
    // The first older read finds copies, the second none: the third is not made.
    t.deps.cache.getMessages.mockResolvedValueOnce([{ id: 'old1', timestamp: 1_650_000_000_000, senderId: 'peer', content: 'a' }])
    for (let i = 0; i < 3; i++) {
      const more = t.chat.loadMoreMessages()
      await vi.advanceTimersByTimeAsync(20)
      await more
    }
    expect(t.deps.cache.getMessages).toHaveBeenCalledTimes(2)
    t.deps.cache.getMessages.mockClear()
    const again = t.chat.loadMessages(true)
    await vi.advanceTimersByTimeAsync(5_000)
    await again
    const more = t.chat.loadMoreMessages()
    await vi.advanceTimersByTimeAsync(20)
    await more
    expect(t.deps.cache.getMessages).toHaveBeenCalled()
  })

  it.each([
    ['brought nothing new, the reader still at the top', false, 3],
    ['put rows above, the view held on the old top row', true, 2],
  ])('after a page that %s: next page asked without a scroll up to page %i', async (_, adds, lastPage) => {
    const t = setup()
    const first = t.chat.loadMessages(true)
    await vi.runAllTimersAsync()
    await first
    t.list.el.scrollTop = 0
    const held = t.lists.c1.slice(0, 50)
    const older = Array.from({ length: 50 }, (_, i) => msg(i - 50))
    t.deps.store.fetchMessages.mockImplementation(async (_id: string, p: number) => {
      if (p !== 2) return []
      if (adds) t.lists.c1 = [...older, ...t.lists.c1]
      return adds ? older : held
    })
    await t.chat.loadMoreMessages()
    await vi.runAllTimersAsync()
    expect(t.deps.store.fetchMessages).toHaveBeenLastCalledWith('c1', lastPage, 50)
  })

  it('a write that failed is made again by the next upkeep', async () => {
    const t = setup()
    t.deps.cache.saveMessages.mockRejectedValueOnce(new Error('idb gone'))
    const first = t.chat.loadMessages(true)
    await vi.runAllTimersAsync()
    await first
    const more = t.chat.loadMoreMessages()
    await vi.runAllTimersAsync()
    await more
    const calls = t.deps.cache.saveMessages.mock.calls as unknown as [string, Rec[]][]
    expect(calls.map(([, records]) => records.length)).toEqual([50, 50])
  })

  it('put cached older messages in front, then ask the service for the next page', async () => {
    const t = setup()
    const first = t.chat.loadMessages(true)
    await vi.runAllTimersAsync()
    await first
    t.deps.cache.getMessages.mockResolvedValueOnce([
      { id: 'old2', timestamp: 1_600_000_000_002, senderId: 'peer', content: 'b' },
      { id: 'old1', timestamp: 1_600_000_000_001, senderId: 'me', content: 'a', status: 'failed' },
    ])
    const more = t.chat.loadMoreMessages()
    await vi.runAllTimersAsync()
    await more
    expect(t.deps.cache.getMessages).toHaveBeenCalledWith('c1', { limit: 50, beforeTimestamp: 1_700_000_000_000 })
    expect(t.lists.c1.slice(0, 2).map((m) => [m.id, m.status, m.isOwn])).toEqual([
      ['old1', 'failed', true],
      ['old2', 'sent', undefined],
    ])
    expect(t.deps.store.fetchMessages).toHaveBeenLastCalledWith('c1', 2, 50)
    // The fake service had nothing older: paging ends.
    expect(t.chat.hasMore.value).toBe(false)
  })

  it('a copy caught mid-send is neither cached nor brought back from the cache beside its confirmed copy', async () => {
    const t = setup()
    const page = Array.from({ length: 50 }, (_, i) => msg(i))
    t.deps.store.fetchMessages.mockImplementationOnce(async () => {
      t.lists.c1 = [...page, msg(60, { id: 'temp-1', status: 'sending' })]
      return page
    })
    const first = t.chat.loadMessages(true)
    await vi.runAllTimersAsync()
    await first
    const saved = (t.deps.cache.saveMessages.mock.calls[0] as unknown as [string, Rec[]])[1]
    expect(saved).toHaveLength(50)
    expect(saved.some((r) => r.id === 'temp-1')).toBe(false)
    // A cache written before this rule still holds such copies.
    t.deps.cache.getMessages.mockResolvedValueOnce([
      { id: 'temp-0', timestamp: 1_600_000_000_002, senderId: 'me', content: 'hello', status: 'sending' },
      { id: 'old1', timestamp: 1_600_000_000_001, senderId: 'peer', content: 'a', status: 'sent' },
    ])
    const more = t.chat.loadMoreMessages()
    await vi.runAllTimersAsync()
    await more
    expect(t.lists.c1.map((m) => m.id).filter((id) => id.startsWith('temp-') || id === 'old1')).toEqual(['old1', 'temp-1'])
  })

  it('keep the top row still for a reader who came from the bottom, never pulling them down', async () => {
    const t = setup()
    const first = t.chat.loadMessages(true)
    await vi.runAllTimersAsync()
    await first
    // Opened at the bottom, then scrolled to the top: page 2 comes in above.
    expect(t.list.el.scrollTop).toBe(50 * 40)
    t.list.el.scrollTop = 0
    const older = Array.from({ length: 50 }, (_, i) => msg(i - 50))
    t.deps.store.fetchMessages.mockImplementationOnce(async () => {
      t.lists.c1 = [...older, ...t.lists.c1]
      return older
    })
    const more = t.chat.loadMoreMessages()
    await vi.runAllTimersAsync()
    await more
    // The 50 rows above pushed the old top row down by their height: the view followed it.
    expect(t.list.el.scrollTop).toBe(50 * 40)
    expect(t.list.offsets.at(-1)).toBe(50 * 40)
  })

  it('a reconnection uses the page the store reloaded since then instead of asking again', async () => {
    const t = setup()
    const first = t.chat.loadMessages(true)
    await vi.runAllTimersAsync()
    await first
    t.advance(10_000)
    t.deps.store.firstPageLoadedSince.mockReturnValue(true)
    t.chat.onConnectionStatus({ connected: true })
    await vi.runAllTimersAsync()
    expect(t.deps.store.fetchMessages).toHaveBeenCalledTimes(1)
    expect(t.deps.store.firstPageLoadedSince).toHaveBeenCalledWith('c1', expect.any(Number))
    expect(t.chat.hasMore.value).toBe(true)
  })

  it('a failed page steps the page number back', async () => {
    const t = setup()
    t.deps.store.fetchMessages.mockRejectedValueOnce(new Error('500'))
    await t.chat.loadMoreMessages()
    expect(t.chat.currentPage.value).toBe(1)
    expect(t.chat.loadingMore.value).toBe(false)
  })
})

describe('where a conversation opens', () => {
  it('centres the first unread peer message and marks it for 2 s', async () => {
    // 50 messages, odd ones from the peer: unread 10 → the tenth-newest peer message, m31.
    const t = setup({ unread: 10 })
    const first = t.chat.loadMessages(true)
    await vi.advanceTimersByTimeAsync(100)
    await first
    const row = t.list.rows.get('m31')!
    expect(row.classList.contains('highlight-unread')).toBe(true)
    // offset 31*40 − (400/2 − 40/2) = 1060
    expect(t.list.offsets.at(-1)).toBe(1060)
    await vi.advanceTimersByTimeAsync(2_000)
    expect(row.classList.contains('highlight-unread')).toBe(false)
  })

  it('a target near the end stays inside the scrollable range', async () => {
    // m45: 45*40 − 180 = 1620, beyond the last position 2000 − 400.
    const t = setup({ unread: 3 })
    const first = t.chat.loadMessages(true)
    await vi.advanceTimersByTimeAsync(100)
    await first
    expect(t.list.rows.get('m45')?.classList.contains('highlight-unread')).toBe(true)
    expect(t.list.offsets.at(-1)).toBe(1600)
  })

  it('groups open at the bottom', async () => {
    const t = setup({ unread: 3, group: true })
    const first = t.chat.loadMessages(true)
    await vi.runAllTimersAsync()
    await first
    expect(t.list.rows.size).toBe(0)
    expect(t.list.el.scrollTop).toBe(t.list.el.scrollHeight)
  })
})

describe('new messages', () => {
  it.each([
    { name: 'bring a reader at the bottom along', top: 50 * 40 - 400, follows: true },
    { name: 'leave a reader scrolled up where they are', top: 300, follows: false },
  ])('$name', async ({ top, follows }) => {
    const t = setup()
    const first = t.chat.loadMessages(true)
    await vi.runAllTimersAsync()
    await first
    t.list.el.scrollTop = top
    t.list.offsets.length = 0
    t.lists.c1 = [...t.lists.c1, msg(50)]
    await vi.runAllTimersAsync()
    expect(t.list.el.scrollTop).toBe(follows ? 51 * 40 : top)
  })
})

describe('the read mark after opening on an unread message', () => {
  it('goes out once the user scrolls to the bottom, although opening cleared the local count', async () => {
    const t = setup({ unread: 10 })
    const first = t.chat.loadMessages(true)
    await vi.advanceTimersByTimeAsync(100)
    await first
    // Opening the conversation zeroes the list entry's count before any mark was sent.
    t.deps.store.conversations[0].unreadCount = 0
    t.list.el.scrollTop = t.list.el.scrollHeight
    t.chat.handleScroll()
    await vi.advanceTimersByTimeAsync(300)
    expect(t.deps.store.markConversationAsRead).toHaveBeenCalledTimes(1)
    // Once told, further scrolls at the bottom stay quiet.
    t.chat.handleScroll()
    await vi.advanceTimersByTimeAsync(300)
    expect(t.deps.store.markConversationAsRead).toHaveBeenCalledTimes(1)
  })
})
