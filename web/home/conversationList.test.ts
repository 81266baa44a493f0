import { describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { ref } from 'vue'
import { useContactStore, type BlacklistEntry } from '@/contacts'
import { mapConversation, type Conversation } from '@/models/conversation'
import { ConversationPager, mergeRows, openSessionsOf, passesInboxFilter, rowName, rowPreview, type InboxFilter, type PageReply, type PreviewDeps } from './conversationList'
import { useVisibleConversations, visibleConversations } from './visibleConversations'

const conv = (over: Partial<Conversation> & { id: string }): Conversation =>
  ({
    conversationType: 'user',
    type: 'user',
    name: '',
    avatar: '',
    nickname: '',
    remark: '',
    online: false,
    lastMessage: '',
    lastActiveTime: 0,
    unreadCount: 0,
    unreadMentionCount: 0,
    hasUnreadMention: false,
    memberCount: 0,
    isPinned: false,
    isMuted: false,
    targetId: '',
    groupId: '',
    groupType: 'normal',
    enterpriseId: null,
    selfIsActive: true,
    removedFromConversation: false,
    targetUserStatus: 'active',
    isBot: false,
    bot: null,
    ...over,
  }) as Conversation

describe('visibleConversations', () => {
  const group = (over: Partial<Conversation> & { id: string }) => conv({ conversationType: 'group', type: 'group', ...over })
  const ctx = { currentEnterpriseId: 'e1', isBlacklisted: (id: string) => id === 'blocked' }
  it.each([
    ['plain one-to-one', conv({ id: 'a', targetId: 'u1' }), {}, true],
    ['one-to-one with a blocked user', conv({ id: 'a', targetId: ' blocked ' }), {}, false],
    ['group removed from', group({ id: 'g', removedFromConversation: true }), {}, false],
    ['group with self inactive', group({ id: 'g', selfIsActive: false }), {}, false],
    ['group that cannot be entered', group({ id: 'g', canEnter: false }), {}, false],
    ['dissolved group', group({ id: 'g', status: 'dissolved' }), {}, false],
    ['group whose info says dissolved', group({ id: 'g', groupInfo: { status: 'dissolved' } }), {}, false],
    ['ordinary group', group({ id: 'g' }), {}, true],
    ['enterprise group of the current enterprise', group({ id: 'g', groupType: 'enterprise', enterpriseId: 'e1' }), {}, true],
    ['enterprise group of another enterprise', group({ id: 'g', groupType: 'enterprise', enterpriseId: 'e2' }), {}, false],
    ['department group of another enterprise', group({ id: 'g', groupType: 'department', enterpriseId: 'e2' }), {}, false],
    ['enterprise group without enterprise id', group({ id: 'g', groupType: 'enterprise', enterpriseId: null }), {}, true],
    ['normal group carrying another enterprise id', group({ id: 'g', groupType: 'normal', enterpriseId: 'e2' }), {}, true],
    ['visitor chat outside the mode', conv({ id: 'v', conversationType: 'cs_visitor', type: 'cs_visitor' }), {}, false],
    ['visitor chat in the mode', conv({ id: 'v', conversationType: 'cs_visitor', type: 'cs_visitor' }), { includeCsVisitor: true }, true],
  ])('%s', (_name, c, opts, shown) => {
    expect(visibleConversations([c], ctx, opts).length).toBe(shown ? 1 : 0)
  })

  it("sees the service's dissolved state through the list item's record", () => {
    const ctx2 = { currentUserId: 'me', previewFromText: (t: string) => t, systemText: () => '', defaultSystemText: '', removedText: '' }
    const item = (status: string) => ({ conversationId: `g-${status}`, type: 'group', groupId: 'g', status, participants: [{ userId: 'me', isActive: true }] })
    const list = ['active', 'dissolved', 'disabled'].map((s) => mapConversation(item(s), ctx2))
    expect(visibleConversations(list, ctx).map((c) => c.id)).toEqual(['g-active', 'g-disabled'])
  })

  it('hides every enterprise group that has an id when no enterprise is current', () => {
    const list = [group({ id: 'g1', groupType: 'enterprise', enterpriseId: 'e1' }), group({ id: 'g2', groupType: 'enterprise' })]
    expect(visibleConversations(list, { ...ctx, currentEnterpriseId: null }).map((c) => c.id)).toEqual(['g2'])
  })
})

describe('useVisibleConversations', () => {
  it('follows the contact store’s blacklist as it changes', () => {
    setActivePinia(createPinia())
    const list = ref([conv({ id: 'a', targetId: 'u1' }), conv({ id: 'b', targetId: 'u2' })])
    const visible = useVisibleConversations(list)
    const contacts = useContactStore()
    expect(visible.value.map((c) => c.id)).toEqual(['a', 'b'])
    contacts.blacklist = [{ userId: 'u2' } as BlacklistEntry]
    expect(visible.value.map((c) => c.id)).toEqual(['a'])
    contacts.blacklist = []
    expect(visible.value.map((c) => c.id)).toEqual(['a', 'b'])
  })
})

describe('mergeRows', () => {
  const at = (h: number, m: number) => new Date(2026, 0, 5, h, m).getTime()
  const ids = (rows: ReturnType<typeof mergeRows>) => rows.map((r) => (r.kind === 'conversation' ? r.conversation.id : r.entry.id))

  it('puts a 10:00 conversation between entries active at 10:05 and 09:55, pinned rows first in store order', () => {
    const rows = mergeRows(
      [conv({ id: 'p2', isPinned: true, lastMessageTime: at(8, 0) }), conv({ id: 'p1', isPinned: true, lastMessageTime: at(11, 0) }), conv({ id: 'c', lastMessageTime: at(10, 0) })],
      [
        { id: 'early', lastActiveAt: at(9, 55) },
        { id: 'late', lastActiveAt: new Date(at(10, 5)).toISOString() },
      ],
      null,
      at(12, 0),
    )
    expect(ids(rows)).toEqual(['p2', 'p1', 'late', 'c', 'early'])
  })

  it('gives the bonuses: current conversation, then serving visitors, then pending visitors, and dates an entry with a count but no time now', () => {
    const visitor = (id: string, status: string, t: number) =>
      conv({ id, conversationType: 'cs_visitor', type: 'cs_visitor', lastMessageTime: t, customerService: { status } })
    const rows = mergeRows(
      [
        conv({ id: 'newest', lastMessageTime: at(11, 0) }),
        conv({ id: 'current', lastMessageTime: at(1, 0) }),
        visitor('pending', 'pending', at(2, 0)),
        visitor('active', 'active', at(3, 0)),
        visitor('transferred', 'transferred', at(1, 30)),
        visitor('closed', 'active', at(4, 0)),
        conv({ id: 'seconds', lastMessageTime: at(10, 30) / 1000 }),
      ],
      [
        { id: 'counted', count: 2 },
        { id: 'silent', count: 0 },
      ],
      'current',
      at(12, 0),
    )
    // "closed" says active but carries closedAt? no: it is active and gets the bonus too.
    expect(ids(rows)).toEqual(['current', 'closed', 'active', 'transferred', 'pending', 'counted', 'newest', 'seconds', 'silent'])
  })

  it('treats a visitor with closedAt as closed (no bonus)', () => {
    const rows = mergeRows(
      [
        conv({ id: 'old', lastMessageTime: at(9, 0) }),
        conv({ id: 'v', conversationType: 'cs_visitor', type: 'cs_visitor', lastMessageTime: at(1, 0), customerService: { status: 'active', closedAt: at(2, 0) } }),
      ],
      [],
      null,
      at(12, 0),
    )
    expect(ids(rows)).toEqual(['old', 'v'])
  })
})

describe('row name and preview', () => {
  const named = (c: Conversation) => (c.id === 'resolved' ? 'Resolved Name' : '')
  it.each([
    ['remark wins', conv({ id: 'resolved', remark: '  Buddy ', name: 'N' }), 'Buddy'],
    ['resolved conversation name', conv({ id: 'resolved', name: 'Server' }), 'Resolved Name'],
    ['nickname then name', conv({ id: 'x', nickname: ' Nick ', name: 'Name' }), 'Nick'],
    ['name last', conv({ id: 'x', name: ' Name ' }), 'Name'],
    ['nothing', conv({ id: 'x' }), ''],
    ['deleted user', conv({ id: 'x', name: 'Gone', targetUserStatus: 'deleted' }), 'Gone (已注销)'],
  ])('%s', (_n, c, expected) => {
    expect(rowName(c, named, '已注销')).toBe(expected)
  })

  const deps = (over: Partial<PreviewDeps> = {}): PreviewDeps => ({
    messagePreviewOn: true,
    clearedTexts: ['聊天记录已清空', '[聊天记录已被清空]'],
    hiddenText: '你收到一条新消息',
    systemText: (c) => (c.lastMessage === 'raw-system' ? 'Alice joined' : ''),
    listPreview: (text, type) => (type === 'image' ? '[图片]' : text),
    ...over,
  })
  it.each([
    ['plain text', conv({ id: 'a', lastMessage: 'hi' }), deps(), 'hi'],
    ['image goes through the list preview', conv({ id: 'a', lastMessage: 'x.png', lastMessageType: 'image' }), deps(), '[图片]'],
    ['cleared text kept even with previews off', conv({ id: 'a', lastMessage: '聊天记录已清空' }), deps({ messagePreviewOn: false }), '聊天记录已清空'],
    ['previews off', conv({ id: 'a', lastMessage: 'secret' }), deps({ messagePreviewOn: false }), '你收到一条新消息'],
    ['system sentence', conv({ id: 'a', lastMessage: 'raw-system', lastMessageType: 'system' }), deps(), 'Alice joined'],
    ['default system falls to the list preview', conv({ id: 'a', lastMessage: 'sys', lastMessageType: 'system' }), deps(), 'sys'],
    ['removed group', conv({ id: 'a', type: 'group', conversationType: 'group', removedFromConversation: true, lastMessage: 'old' }), deps(), ''],
    ['deleted user', conv({ id: 'a', targetUserStatus: 'deleted', lastMessage: 'old' }), deps(), ''],
  ])('%s', (_n, c, d, expected) => {
    expect(rowPreview(c, d)).toBe(expected)
  })
})

describe('customer-service inbox filter', () => {
  const v = (id: string, cs: Record<string, unknown>, over: Partial<Conversation> = {}) =>
    conv({ id, conversationType: 'cs_visitor', type: 'cs_visitor', customerService: cs, ...over })
  const list = [
    v('pend', { status: 'pending' }, { name: '游客 Alpha' }),
    v('act', { status: 'active', currentAgentId: 'me' }, { visitorTags: ['VIP'] }),
    v('reo', { status: 'reopened', currentAgentId: 'other' }),
    v('tra', { status: 'transferred', currentAgentId: 'me' }),
    v('clo', { status: 'active', closedAt: 5, currentAgentId: 'me' }),
    // Handed back to the queue: the agent is gone, whatever stale fields say.
    v('back', { status: 'active', currentAgentId: null, agentId: 'me', assignedAgentId: 'me' }, { agentId: 'me' }),
    v('nostatus', {}),
    conv({ id: 'plain', name: 'not a visitor' }),
  ]
  const base: InboxFilter = { search: '', status: 'open', userId: 'me', statusLabels: [], visitorTagLabel: '访客' }
  it.each<[string, Partial<InboxFilter>, string[]]>([
    ['open hides closed', { status: 'open' }, ['pend', 'act', 'reo', 'tra', 'back', 'nostatus', 'plain']],
    ['all', { status: '' }, ['pend', 'act', 'reo', 'tra', 'clo', 'back', 'nostatus', 'plain']],
    ['pending (default status)', { status: 'pending' }, ['pend', 'nostatus', 'plain']],
    ['active includes reopened', { status: 'active' }, ['act', 'reo', 'back', 'plain']],
    ['transferred', { status: 'transferred' }, ['tra', 'plain']],
    ['closed', { status: 'closed' }, ['clo', 'plain']],
    ['mine: assigned, neither pending nor closed', { status: 'mine' }, ['act', 'tra', 'plain']],
    ['search matches a name, case-insensitive', { status: '', search: ' alpha ' }, ['pend', 'plain']],
    ['search matches a visitor tag', { status: '', search: 'vip' }, ['act', 'plain']],
    ['search matches the status', { status: '', search: 'transferred' }, ['tra', 'plain']],
    ['search matches the serving agent', { status: '', search: 'other' }, ['reo', 'plain']],
  ])('%s', (_n, f, expected) => {
    expect(list.filter((c) => passesInboxFilter(c, { ...base, ...f })).map((c) => c.id)).toEqual(expected)
  })

  it('counts the visitor chats the user still serves', () => {
    expect(openSessionsOf(list, 'me')).toBe(2)
    expect(openSessionsOf(list, 'nobody')).toBe(0)
  })
})

describe('ConversationPager', () => {
  const reply = (n: number, pagination: Record<string, unknown> = {}): PageReply => ({
    success: true,
    data: { conversations: Array.from({ length: n }, (_, i) => ({ id: String(i) })), pagination },
  })
  function deferred<T>() {
    let resolve!: (v: T) => void
    const promise = new Promise<T>((r) => (resolve = r))
    return { promise, resolve }
  }

  it('pages until pages is reached, or by a full page when pages is missing, and ends on an empty append', async () => {
    const fetch = vi.fn<(p: number, l: number, a: boolean) => Promise<PageReply>>()
    const pager = new ConversationPager(fetch, () => {})
    fetch.mockResolvedValueOnce(reply(50, { total: 120, pages: 3 }))
    await pager.load(1, false)
    expect(pager.state).toMatchObject({ page: 1, total: 120, hasMore: true })
    fetch.mockResolvedValueOnce(reply(50, { total: 120, pages: 3 }))
    await pager.loadNext()
    fetch.mockResolvedValueOnce(reply(20, { total: 120, pages: 3 }))
    await pager.loadNext()
    expect(pager.state).toMatchObject({ page: 3, hasMore: false })
    await pager.loadNext()
    expect(fetch.mock.calls.map((c) => [c[0], c[1], c[2]])).toEqual([
      [1, 50, false],
      [2, 50, true],
      [3, 50, true],
    ])

    const loose = new ConversationPager(fetch, () => {})
    fetch.mockResolvedValueOnce(reply(50))
    await loose.load(1, false)
    expect(loose.state).toMatchObject({ hasMore: true, total: 50 })
    fetch.mockResolvedValueOnce(reply(0))
    await loose.loadNext()
    expect(loose.state).toMatchObject({ hasMore: false, page: 1 })
  })

  it('skips a second first-page load while one runs, warns only when a first page fails', async () => {
    const d = deferred<PageReply>()
    const fetch = vi.fn(() => d.promise)
    const failed = vi.fn()
    const pager = new ConversationPager(fetch, failed)
    const a = pager.load(1, false)
    const b = pager.load(1, false)
    d.resolve({ success: false, message: 'x' })
    await Promise.all([a, b])
    expect(fetch).toHaveBeenCalledTimes(1)
    expect(failed).toHaveBeenCalledTimes(1)

    pager.state.hasMore = true
    fetch.mockRejectedValueOnce(new Error('down'))
    await pager.loadNext()
    expect(failed).toHaveBeenCalledTimes(1)
    expect(pager.state.loading).toBe(false)
  })

  it('ignores a stale reply, and the switch reload is sent after the older first page and wins', async () => {
    const old = deferred<PageReply>()
    const fresh = deferred<PageReply>()
    const fetch = vi.fn().mockReturnValueOnce(old.promise).mockReturnValueOnce(fresh.promise)
    const pager = new ConversationPager(fetch, () => {})
    const first = pager.load(1, false)
    const switched = pager.reloadForSwitch()
    // The forced reload waits for the running one rather than sharing it.
    await Promise.resolve()
    expect(fetch).toHaveBeenCalledTimes(1)
    old.resolve(reply(50, { total: 999, pages: 20 }))
    await first
    await vi.waitFor(() => expect(fetch).toHaveBeenCalledTimes(2))
    expect(pager.state.total).toBe(0)
    fresh.resolve(reply(3, { total: 3, pages: 1 }))
    await switched
    expect(pager.state).toMatchObject({ total: 3, hasMore: false, firstLoading: false })
  })

  it('a stale append does not leave the loading flag set', async () => {
    const next = deferred<PageReply>()
    const fetch = vi.fn().mockReturnValueOnce(next.promise).mockResolvedValueOnce(reply(10, { total: 10, pages: 1 }))
    const pager = new ConversationPager(fetch, () => {})
    const a = pager.loadNext()
    await pager.load(1, false)
    next.resolve(reply(50, { total: 500, pages: 10 }))
    await a
    expect(pager.state).toMatchObject({ loading: false, total: 10, hasMore: false })
  })
})
