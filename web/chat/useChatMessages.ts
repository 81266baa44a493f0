// The message list's controller: the first page with the failed own sends, older pages from the
// cache and the service, the cache upkeep, the scroll to where a conversation opens, the bottom
// rule and the read marks. The page hands it the stores and the list; tests hand it fakes.
import { computed, nextTick, ref, watch, type Ref } from 'vue'
import type { Message } from '@/models/message'
import { firstUnreadIndex, messageMillis, showTimeLabel as timeLabelRule, centredScrollTop } from './chatRules'
import { nextFrame, type ListHandle, type RowAnchor } from './listHandle'

type Rec = Record<string, unknown>

export const PAGE_SIZE = 50
const LOAD_MORE_EDGE_PX = 50
const BOTTOM_EDGE_PX = 100
const READ_DEBOUNCE_MS = 300
const RECONNECT_MIN_GAP_MS = 2_000
const IMAGE_WAIT_MS = 5_000
const UNREAD_HIGHLIGHT_MS = 2_000
// Older pages come in bursts while a reader scrolls up. Their cache upkeep waits until the pages
// stop coming for a moment (and runs at least this often while they keep coming), so its writes
// never hold up the next page's cache read; measuring the whole cache, which reads every record
// in it, waits likewise.
const OLDER_UPKEEP_QUIET_MS = 1_000
const OLDER_UPKEEP_MAX_WAIT_MS = 5_000
const WHOLE_CACHE_QUIET_MS = 2_000
const WHOLE_CACHE_MAX_WAIT_MS = 30_000

export interface ChatMessagesDeps {
  store: {
    getMessagesByConversationId(id: string): Message[]
    fetchMessages(id: string, page: number, limit: number): Promise<Message[]>
    /** Asks for an older page ahead of its load, which then takes the answer. */
    prefetchOlderPage(id: string, page: number, limit: number): void
    addMessage(id: string, message: Message): void
    /** A send the store is still carrying (queued, in flight, or just confirmed). */
    isClientMsgIdInFlight(clientMsgId: string): boolean
    /** Puts cached older copies in front as far as they join the list without a hole; how many. */
    placeOlderCopies(id: string, older: Message[]): number
    /** Whether page 1 of the conversation was loaded (by anyone) at or after `since`. */
    firstPageLoadedSince(id: string, since: number): boolean
    conversations: ReadonlyArray<Rec & { id: string }>
    addConversation(c: Rec): unknown
    updateConversation(id: string, changes: Rec): unknown
    markConversationAsRead(id: string, offline: boolean, notify: boolean): Promise<{ success: boolean }>
  }
  conversationRecord(id: string): Rec | null
  cache: {
    getFailedMessages(id: string): Promise<Rec[]>
    getMessages(id: string, options: { limit?: number; beforeTimestamp?: number }): Promise<Rec[]>
    saveMessages(id: string, messages: Rec[]): Promise<void>
    pruneConversationByCount(id: string, max: number): Promise<unknown>
    pruneConversationByAge(id: string, days: number): Promise<unknown>
    pruneTotalMB(mb: number): Promise<unknown>
  }
  storageSettings(): { maxMessagesPerConversation?: number; retentionDays?: number; maxTotalMB?: number }
  showReadStatus(): boolean
  isConnected(): boolean
  isPageFocused(): boolean
  leaveConversation(): void
  now(): number
}

export interface ChatMessagesOptions {
  conversationId: Ref<string>
  isGroup: Ref<boolean>
  focusMode: Ref<boolean>
  list: Ref<ListHandle | null>
  isOwn(m: Message): boolean
}

/** The record the cache keeps of a message. */
function cacheRecordOf(m: Message, withReply: boolean): Rec {
  const r: Rec = {
    id: m.id,
    conversationId: m.conversationId,
    senderId: m.senderId,
    content: m.content,
    messageType: m.messageType,
    timestamp: messageMillis(m),
    status: m.status,
    metadata: m.metadata,
    sender: m.sender,
    imageUrl: (m as Rec).imageUrl,
  }
  if (withReply) r.replyTo = m.replyTo
  return r
}

export function useChatMessages(deps: ChatMessagesDeps, o: ChatMessagesOptions) {
  const loading = ref(false)
  const loadingMore = ref(false)
  const hasMore = ref(true)
  const currentPage = ref(1)
  const pageSize = PAGE_SIZE
  const lastLoadFinishedAt = ref(0)

  let lastLoadedId = ''
  // Where the cache ran out: a read of copies older than this time found none. Nothing this page
  // writes is older than the oldest message it holds, so later reads below it are skipped.
  let cacheEmptyBelow = -Infinity
  // The cache read for the next older page, started once a page is in: reaching the top then
  // waits for neither the cache nor the service. Used only while the oldest held message is the
  // one it read below.
  let copiesAhead: { id: string; before: number; copies: Promise<Message[]> } | null = null
  // The latest cache read of older copies. The read ahead starts after it: by then a read that
  // found nothing has marked where the cache ran out, and the next one below it is skipped.
  let lastCopiesRead: Promise<unknown> | null = null
  // Opening clears the local unread count before the service hears of the read; until a mark
  // went out, reaching the bottom still sends one.
  let readMarkOwed = false
  let readTimer: ReturnType<typeof setTimeout> | null = null
  const timers = new Set<ReturnType<typeof setTimeout>>()

  const held = (): Message[] => deps.store.getMessagesByConversationId(o.conversationId.value)

  // The conversation whose first page is in. Until then the list shows only the newest held
  // messages: page 1 replaces the held list, so laying out a long one would be wasted work.
  const openedId = ref('')
  /** The messages the list draws; its row indexes are indexes into this list. */
  const listed = computed(() => {
    const all = held()
    if (openedId.value === o.conversationId.value || o.focusMode.value || all.length <= PAGE_SIZE) return all
    return all.slice(-PAGE_SIZE)
  })

  function later(ms: number, fn: () => void): void {
    const t = setTimeout(() => {
      timers.delete(t)
      fn()
    }, ms)
    timers.add(t)
  }

  // ------------------------------------------------------------ cache upkeep

  // Messages this page has written to the cache. The store replaces a message's object whenever it
  // changes, so an object seen here is written as it stands: each older page writes only itself,
  // where rewriting the whole held list slowed paging the further back a reader went.
  const written = new WeakSet<Message>()
  // One upkeep per conversation at a time; pages that arrive meanwhile fold into one more run.
  const upkeep = new Map<string, { done: Promise<void>; again: boolean; whole: boolean }>()

  /** `wholeCacheNow`: the whole cache's size is checked after this upkeep rather than later. */
  function saveAndPrune(id: string, withReply: boolean, wholeCacheNow = false): Promise<void> {
    if (!wholeCacheNow) wholeCacheOwed()
    const running = upkeep.get(id)
    if (running) {
      running.again = true
      running.whole ||= wholeCacheNow
      return running.done
    }
    const run = { done: Promise.resolve(), again: false, whole: wholeCacheNow }
    run.done = (async () => {
      try {
        do {
          run.again = false
          await upkeepOnce(id, withReply)
        } while (run.again)
        if (run.whole) await pruneWholeCache()
      } finally {
        upkeep.delete(id)
      }
    })()
    upkeep.set(id, run)
    return run.done
  }

  async function upkeepOnce(id: string, withReply: boolean): Promise<void> {
    const list = deps.store.getMessagesByConversationId(id)
    if (!list.length) return
    try {
      // A copy still being sent lives under its client id, which the service's reply replaces:
      // cached under it, it would come back beside the confirmed copy as an older page.
      const fresh = list.filter((m) => m.status !== 'sending' && !written.has(m))
      if (fresh.length) {
        await deps.cache.saveMessages(id, fresh.map((m) => cacheRecordOf(m, withReply)))
        for (const m of fresh) written.add(m)
      }
      const s = deps.storageSettings()
      await deps.cache.pruneConversationByCount(id, s.maxMessagesPerConversation ?? 5000)
      await deps.cache.pruneConversationByAge(id, s.retentionDays ?? 30)
    } catch (e) {
      console.warn('[chat] cache upkeep failed', e)
    }
  }

  async function pruneWholeCache(): Promise<void> {
    try {
      await deps.cache.pruneTotalMB(deps.storageSettings().maxTotalMB ?? 512)
    } catch (e) {
      console.warn('[chat] cache upkeep failed', e)
    }
  }

  /** Runs `run` once `owe` has not been called for `quietMs`, and at least every `maxWaitMs`. */
  function debounced(quietMs: number, maxWaitMs: number, run: () => void) {
    let timer: ReturnType<typeof setTimeout> | null = null
    let since = 0
    const fire = () => {
      timer = null
      run()
    }
    return {
      owe(): void {
        const at = deps.now()
        if (timer) clearTimeout(timer)
        else since = at
        timer = setTimeout(fire, Math.max(0, Math.min(quietMs, since + maxWaitMs - at)))
      },
      /** Runs now what is owed. */
      flush(): void {
        if (!timer) return
        clearTimeout(timer)
        fire()
      },
    }
  }

  const wholeCache = debounced(WHOLE_CACHE_QUIET_MS, WHOLE_CACHE_MAX_WAIT_MS, () => void pruneWholeCache())
  const wholeCacheOwed = () => wholeCache.owe()
  const olderUpkeepOwed = new Set<string>()
  const olderUpkeep = debounced(OLDER_UPKEEP_QUIET_MS, OLDER_UPKEEP_MAX_WAIT_MS, () => {
    for (const id of olderUpkeepOwed) void saveAndPrune(id, true)
    olderUpkeepOwed.clear()
  })

  // ------------------------------------------------------------ loading

  async function restoreFailed(id: string): Promise<Message[]> {
    let records: Rec[] = []
    try {
      records = await deps.cache.getFailedMessages(id)
    } catch (e) {
      console.warn('[chat] failed sends unreadable', e)
      return []
    }
    // Nothing to restore: the held list, however long, is not walked.
    if (!records.length) return []
    // Copies the store already shows, or is resending right now (a reconnect reloads while the
    // queue flushes), stay as the store has them.
    const held = new Set<string>()
    for (const m of deps.store.getMessagesByConversationId(id)) {
      held.add(m.id)
      const clientId = (m.metadata as Rec | undefined)?.clientMsgId
      if (typeof clientId === 'string') held.add(clientId)
    }
    const fresh = records.filter((r) => !held.has(String(r.id)) && !deps.store.isClientMsgIdInFlight(String(r.id)))
    const restored = fresh.map(
      (r) =>
        ({
          id: String(r.id),
          conversationId: id,
          senderId: String(r.senderId ?? ''),
          content: r.content as Message['content'],
          messageType: String(r.messageType ?? 'text'),
          timestamp: r.timestamp as Message['timestamp'],
          imageUrl: r.imageUrl,
          metadata: r.metadata,
          sender: r.sender,
          replyTo: r.replyTo,
          status: 'failed',
          isOwn: true,
        }) as Message,
    )
    for (const m of restored) deps.store.addMessage(id, m)
    return restored
  }

  /**
   * Loads page 1 and places the conversation. `reloadedSince`: a reconnection's reload, which uses
   * the page the store loaded since then (its own reconnect handling) instead of asking again.
   */
  async function loadMessages(force = false, reloadedSince?: number): Promise<void> {
    const id = o.conversationId.value
    if (!id) return
    if (!force && (loading.value || id === lastLoadedId)) return
    lastLoadedId = id
    readMarkOwed = true
    cacheEmptyBelow = -Infinity
    copiesAhead = null
    lastCopiesRead = null
    loading.value = true
    currentPage.value = 1
    hasMore.value = true
    try {
      const restored = await restoreFailed(id)
      const reused = reloadedSince !== undefined && deps.store.firstPageLoadedSince(id, reloadedSince)
      const page = reused ? held().slice(-PAGE_SIZE).reverse() : await deps.store.fetchMessages(id, 1, PAGE_SIZE)
      openedId.value = id
      if (restored.length && !deps.store.getMessagesByConversationId(id).some((m) => m.status === 'failed')) {
        for (const m of restored) deps.store.addMessage(id, m)
      }
      if (page.length < PAGE_SIZE) hasMore.value = false
      if (id === o.conversationId.value) await scrollToFirstUnreadMessage()
      // The upkeep starts once the first screen is placed, in a later task: writing and pruning
      // the cache never competes with it.
      later(0, () => void saveAndPrune(id, true, true))
    } catch (e) {
      if ((e as { code?: unknown })?.code === 'NOT_IN_GROUP') deps.leaveConversation()
      else console.warn('[chat] loading messages failed', e)
    } finally {
      openedId.value = id
      loading.value = false
      lastLoadFinishedAt.value = deps.now()
      later(0, () => void loadIfPlacedAtTop(id))
      later(1_000, () => {
        if (lastLoadedId === id && o.conversationId.value !== id) lastLoadedId = ''
      })
    }
  }

  /** Cached copies older than the held list's oldest message, not held yet, oldest first. */
  async function olderCopies(id: string, current: Message[]): Promise<Message[]> {
    if (!current.length) return []
    const before = messageMillis(current[0])
    if (before <= cacheEmptyBelow) return []
    try {
      const cached = await deps.cache.getMessages(id, { limit: PAGE_SIZE, beforeTimestamp: before })
      if (!cached.length) {
        if (id === o.conversationId.value) cacheEmptyBelow = Math.max(cacheEmptyBelow, before)
        return []
      }
      const heldIds = new Set(current.map((m) => m.id))
      // A "sending" record is a copy an earlier run cached mid-send: its confirmed copy has
      // another id, and nothing sends this one any more.
      return cached
        .filter((r) => !heldIds.has(String(r.id)) && r.status !== 'sending')
        .map((r) => {
          const status = String(r.status ?? 'sent')
          return { ...r, id: String(r.id), conversationId: id, status, ...(status === 'failed' ? { isOwn: true } : {}) } as unknown as Message
        })
    } catch (e) {
      console.warn('[chat] cached older messages unreadable', e)
      return []
    }
  }

  function copiesFor(id: string, current: Message[]): Promise<Message[]> {
    const ahead = copiesAhead
    copiesAhead = null
    if (ahead && ahead.id === id && current.length && ahead.before === messageMillis(current[0])) return ahead.copies
    return (lastCopiesRead = olderCopies(id, current))
  }

  function readCopiesAhead(id: string): void {
    const current = deps.store.getMessagesByConversationId(id)
    if (!current.length) return
    const after = lastCopiesRead ?? Promise.resolve()
    const copies = after.then(() => olderCopies(id, current))
    copiesAhead = { id, before: messageMillis(current[0]), copies }
    lastCopiesRead = copies
  }

  async function loadMoreMessages(): Promise<void> {
    if (o.focusMode.value || loading.value || loadingMore.value || !hasMore.value) return
    const id = o.conversationId.value
    loadingMore.value = true
    currentPage.value += 1
    try {
      // The cache and the service are asked together. Cached copies are put in front as far as
      // they join the held list, whenever they come: the page is in once the service has
      // answered, as a cache read can take longer than the service (the desktop shell's
      // IndexedDB) and the reader would wait for it. The rows put above the view do not move
      // it: the growth watch below keeps the top row.
      const copies = copiesFor(id, deps.store.getMessagesByConversationId(id))
      const fetched = deps.store.fetchMessages(id, currentPage.value, PAGE_SIZE)
      void copies.then((older) => {
        if (older.length) deps.store.placeOlderCopies(id, older)
      })
      const page = await fetched
      if (page.length < PAGE_SIZE) hasMore.value = false
      // A reader paging upwards gets the next page's request started now, so that reaching the
      // top waits for drawing only.
      else if (id === o.conversationId.value) {
        deps.store.prefetchOlderPage(id, currentPage.value + 1, PAGE_SIZE)
        readCopiesAhead(id)
      }
      olderUpkeepOwed.add(id)
      olderUpkeep.owe()
      // A reader still at the top once the page is drawn (it added nothing above the view, or
      // the view was not held) gets no scroll event for pushing on: the next page comes as a
      // scroll to that edge would bring it.
      if (hasMore.value) later(0, () => void loadIfPlacedAtTop(id))
    } catch (e) {
      console.warn('[chat] loading older messages failed', e)
      currentPage.value -= 1
    } finally {
      loadingMore.value = false
    }
  }

  // A conversation placed at the top of its list (its first unread message is the oldest row
  // held), or a list still at its top after an older page, gets no scroll event while the reader
  // keeps pushing upwards: older rows are asked for once it rests there, as a scroll to that edge
  // would.
  async function loadIfPlacedAtTop(id: string): Promise<void> {
    await nextFrame()
    const el = o.list.value?.element()
    if (!el || id !== o.conversationId.value || o.focusMode.value) return
    if (el.scrollTop < LOAD_MORE_EDGE_PX && !loading.value && !loadingMore.value && hasMore.value) await loadMoreMessages()
  }

  // ------------------------------------------------------------ scrolling

  function isAtBottom(): boolean {
    const el = o.list.value?.element()
    if (!el) return true
    return el.scrollHeight - el.scrollTop - el.clientHeight < BOTTOM_EDGE_PX
  }

  function scrollToBottom(force = false): void {
    const list = o.list.value
    const el = list?.element()
    if (!list || !el) return
    if (!force && !isAtBottom()) return
    // The end of the estimated content draws the last rows; the caller repeats once they are measured.
    list.scrollToOffset(el.scrollHeight)
  }

  async function scrollToBottomAfterRender(): Promise<void> {
    await nextTick()
    await nextFrame()
    scrollToBottom(true)
    // Rows measured on the first draw may have grown the list.
    await nextFrame()
    scrollToBottom(true)
  }

  async function imagesSettled(): Promise<void> {
    const el = o.list.value?.element()
    if (!el) return
    const pending = Array.from(el.querySelectorAll('img')).filter((img) => !img.complete)
    if (!pending.length) return
    let timer: ReturnType<typeof setTimeout> | null = null
    await Promise.race([
      Promise.all(pending.map((img) => new Promise<void>((r) => { img.addEventListener('load', () => r(), { once: true }); img.addEventListener('error', () => r(), { once: true }) }))),
      new Promise<void>((r) => { timer = setTimeout(r, IMAGE_WAIT_MS) }),
    ])
    if (timer) clearTimeout(timer)
  }

  /** Brings a message's row in, centres it and marks it for a moment. */
  async function centreMessage(id: string, className: string, ms: number, attempts = 12): Promise<boolean> {
    const list = o.list.value
    if (!list) return false
    const index = listed.value.findIndex((m) => m.id === id)
    if (index >= 0) await list.scrollToIndex(index, 'center')
    let row: HTMLElement | null = null
    for (let i = 0; i < attempts && !row; i++) {
      await nextTick()
      await nextFrame()
      row = list.findRow(id)
    }
    const el = list.element()
    if (!row || !el) return false
    list.scrollToOffset(centredScrollTop(list.rowOffset(row), row.offsetHeight, el.clientHeight, el.scrollHeight))
    row.classList.add(className)
    const drawn = row
    later(ms, () => drawn.classList.remove(className))
    return true
  }

  async function scrollToFirstUnreadMessage(): Promise<void> {
    await nextTick()
    await imagesSettled()
    const id = o.conversationId.value
    const entry = deps.store.conversations.find((c) => c.id === id)
    const unread = Number(entry?.unreadCount ?? 0) || 0
    const list = listed.value
    const index = firstUnreadIndex(
      list.map((m) => ({ isOwn: o.isOwn(m) })),
      unread,
      o.isGroup.value,
    )
    if (index < 0) return scrollToBottomAfterRender()
    const found = await centreMessage(list[index].id, 'highlight-unread', UNREAD_HIGHLIGHT_MS)
    if (!found) await scrollToBottomAfterRender()
  }

  function handleScroll(): void {
    const el = o.list.value?.element()
    if (!el || o.focusMode.value) return
    if (el.scrollTop < LOAD_MORE_EDGE_PX && !loading.value && !loadingMore.value && hasMore.value) void loadMoreMessages()
    if (isAtBottom()) {
      const entry = deps.store.conversations.find((c) => c.id === o.conversationId.value)
      if (Number(entry?.unreadCount ?? 0) > 0 || readMarkOwed) markAsReadIfVisible()
    }
  }

  let imageTimer: ReturnType<typeof setTimeout> | null = null
  function handleImageLoad(): void {
    if (!isAtBottom()) return
    if (imageTimer) clearTimeout(imageTimer)
    imageTimer = setTimeout(() => {
      imageTimer = null
      scrollToBottom(true)
    }, 100)
  }

  // ------------------------------------------------------------ read marks

  function markAsReadIfVisible(): void {
    const id = o.conversationId.value
    if (!id || !deps.isPageFocused() || !isAtBottom()) return
    if (!deps.store.conversations.some((c) => c.id === id)) {
      const c = deps.conversationRecord(id)
      if (c) {
        void deps.store.addConversation({
          id,
          conversationId: id,
          conversationType: c.conversationType,
          name: c.name,
          avatar: c.avatar,
          unreadCount: c.unreadCount ?? 0,
          lastActiveTime: deps.now(),
          targetId: c.targetId,
        })
      }
    }
    if (readTimer) clearTimeout(readTimer)
    readTimer = setTimeout(async () => {
      readTimer = null
      if (!deps.isPageFocused() || id !== o.conversationId.value) return
      try {
        const reply = await deps.store.markConversationAsRead(id, !deps.isConnected(), deps.showReadStatus())
        if (reply?.success) {
          readMarkOwed = false
          void deps.store.updateConversation(id, { unreadCount: 0 })
        }
      } catch (e) {
        console.warn('[chat] read mark failed', e)
        void deps.store.updateConversation(id, { unreadCount: 0 })
      }
    }, READ_DEBOUNCE_MS)
  }

  // ------------------------------------------------------------ growth and reconnects

  // Every change of the drawn list is judged by where the list stood before it was drawn: a pre
  // watch measures (the rows on screen are still the old ones), a post watch acts once the new
  // rows are in. New messages at the end bring a reader who was at the bottom along; any other
  // change (older rows above, a merge, a reader scrolled up) keeps the top row where it was.
  interface Before {
    atBottom: boolean
    anchor: RowAnchor | null
    height: number
    top: number
    first: string | undefined
    last: string | undefined
    length: number
  }
  let before: Before | null = null
  watch(
    listed,
    (_list, old) => {
      if (before) return
      const el = o.list.value?.element() ?? null
      before = {
        atBottom: isAtBottom(),
        anchor: o.list.value?.topAnchor() ?? null,
        height: el?.scrollHeight ?? 0,
        top: el?.scrollTop ?? 0,
        first: old?.[0]?.id,
        last: old?.[old.length - 1]?.id,
        length: old?.length ?? 0,
      }
    },
    { flush: 'pre' },
  )
  watch(
    listed,
    (list) => {
      const b = before
      before = null
      // The first load places the conversation itself (at the first unread message).
      if (!b || !b.length || loading.value || !list.length) return
      const newAtEnd = list[list.length - 1]?.id !== b.last
      if (newAtEnd && b.atBottom && !o.focusMode.value) {
        void nextTick(() => scrollToBottom(true))
        later(200, () => scrollToBottom(true))
        later(300, () => markAsReadIfVisible())
        return
      }
      keepTopRow(b, list)
    },
    { flush: 'post' },
  )

  // Rows drawn after a change are measured over the next frames and may move the anchored row
  // again: it is put back on each of a few frames, until it rests. A newer change takes over.
  let keeping = 0
  const KEEP_FRAMES = 12

  async function holdAnchor(anchor: RowAnchor): Promise<void> {
    const run = ++keeping
    let still = 0
    for (let i = 0; i < KEEP_FRAMES && still < 2; i++) {
      await nextFrame()
      const handle = o.list.value
      if (run !== keeping || !handle) return
      const el = handle.element()
      const top = el?.scrollTop
      if (!handle.restoreAnchor(anchor)) return
      still = el && el.scrollTop === top ? still + 1 : 0
    }
  }

  function keepTopRow(b: Before, list: Message[]): void {
    const handle = o.list.value
    if (!handle) return
    if (b.anchor && handle.restoreAnchor(b.anchor)) {
      void holdAnchor(b.anchor)
      return
    }
    // Without a drawn anchor: rows put above move the content down by what they added.
    if (list[0]?.id !== b.first) {
      const el = handle.element()
      if (el) handle.scrollToOffset(el.scrollHeight - b.height + b.top)
    }
  }

  function onConnectionStatus(p: { connected?: boolean } | undefined): void {
    if (!p?.connected) return
    if (!lastLoadFinishedAt.value) return
    const at = deps.now()
    if (at - lastLoadFinishedAt.value < RECONNECT_MIN_GAP_MS) return
    void loadMessages(true, at)
  }

  function showTimeLabel(message: Message, index: number): boolean {
    void message
    return timeLabelRule(listed.value, index)
  }

  function dispose(): void {
    // Upkeep still owed runs now: leaving the page does not skip it.
    olderUpkeep.flush()
    wholeCache.flush()
    if (readTimer) clearTimeout(readTimer)
    if (imageTimer) clearTimeout(imageTimer)
    for (const t of timers) clearTimeout(t)
    timers.clear()
  }

  return {
    listed,
    loading,
    loadingMore,
    hasMore,
    currentPage,
    pageSize,
    lastLoadFinishedAt,
    loadMessages,
    loadMoreMessages,
    handleScroll,
    scrollToBottom,
    scrollToBottomAfterRender,
    scrollToFirstUnreadMessage,
    centreMessage,
    isAtBottom,
    markAsReadIfVisible,
    handleImageLoad,
    showTimeLabel,
    onConnectionStatus,
    dispose,
  }
}

export type ChatMessages = ReturnType<typeof useChatMessages>
