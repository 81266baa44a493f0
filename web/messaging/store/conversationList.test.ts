import { describe, expect, it } from 'vitest'
import {
  applyReadStatuses,
  collapseDuplicates,
  conversationKey,
  conversationUnreadTotals,
  findExistingIndex,
  guardConversationChanges,
  mergeConversation,
  mergeReload,
  resortConversation,
  sortConversations,
} from './conversationList'
import type { ConversationLike } from './records'

const T0 = Date.parse('2025-03-01T10:00:00Z')
const sec = (n: number) => T0 + n * 1000

const dm = (id: string, targetId: string, at: number, extra: Partial<ConversationLike> = {}): ConversationLike => ({
  id,
  conversationType: 'user',
  type: 'private',
  targetId,
  lastActiveTime: at,
  lastMessageTime: at,
  ...extra,
})
const grp = (id: string, groupId: string, at: number, extra: Partial<ConversationLike> = {}): ConversationLike => ({
  id,
  conversationType: 'group',
  type: 'group',
  targetId: groupId,
  groupId,
  lastActiveTime: at,
  lastMessageTime: at,
  ...extra,
})

describe('conversationKey and collapseDuplicates', () => {
  it('keys by peer, visitor id or group', () => {
    expect(conversationKey(dm('c1', ' u9 ', 0))).toBe('user:u9')
    expect(conversationKey({ id: 'v1', conversationType: 'cs_visitor', targetId: 'x' })).toBe('cs:v1')
    expect(conversationKey(grp('c2', 'g1', 0))).toBe('group:g1')
    expect(conversationKey({ id: 'c3', conversationType: 'group' })).toBe('group:c3')
  })

  it('collapses two chats with the same peer into the one active last', () => {
    const older = dm('c1', 'u9', sec(0))
    const newer = dm('c2', 'u9', sec(5))
    expect(collapseDuplicates([newer, older]).map((c) => c.id)).toEqual(['c2'])
    expect(collapseDuplicates([older, newer]).map((c) => c.id)).toEqual(['c2'])
  })

  it('on equal times keeps the later one in the list', () => {
    expect(collapseDuplicates([grp('a', 'g1', sec(1)), grp('b', 'g1', sec(1))]).map((c) => c.id)).toEqual(['b'])
  })

  it('keeps one-to-one chats without a peer id apart', () => {
    const list = [dm('c1', '', sec(1)), dm('c2', '  ', sec(2)), { id: 'c3', conversationType: 'user' }]
    expect(collapseDuplicates(list).map((c) => c.id)).toEqual(['c1', 'c2', 'c3'])
  })
})

describe('sortConversations', () => {
  it('puts pinned first, then the most recently active', () => {
    const list = [dm('a', 'u1', sec(1)), dm('b', 'u2', sec(9)), dm('p', 'u3', sec(0), { isPinned: true }), dm('c', 'u4', sec(5))]
    expect(sortConversations(list).map((c) => c.id)).toEqual(['p', 'b', 'c', 'a'])
    expect(list.map((c) => c.id)).toEqual(['a', 'b', 'p', 'c'])
  })
})

describe('resortConversation', () => {
  // A small seeded generator: the same lists on every run.
  function random(seed: number): () => number {
    let s = seed
    return () => {
      s = (s * 1_103_515_245 + 12_345) % 2_147_483_648
      return s / 2_147_483_648
    }
  }

  it('orders the list exactly as a full sort does, whichever conversation changed', () => {
    const next = random(7)
    // Few distinct times, so that equal entries (whose order must hold) are common.
    const times: Array<number | undefined> = [sec(1), sec(2), sec(3), sec(3), undefined]
    for (let round = 0; round < 400; round++) {
      const n = 1 + Math.floor(next() * 8)
      const sorted = sortConversations(
        Array.from({ length: n }, (_, i) => dm(`c${i}`, `u${i}`, times[Math.floor(next() * times.length)] as number, { isPinned: next() < 0.2 })),
      )
      // One conversation changes its time or pin, as a message or a pin does.
      const at = Math.floor(next() * n)
      const list = [...sorted]
      list[at] = { ...list[at], lastActiveTime: times[Math.floor(next() * times.length)], isPinned: next() < 0.2 ? !list[at].isPinned : list[at].isPinned }
      const result = resortConversation(list, list[at].id)
      expect(result.map((c) => c.id), `round ${round}`).toEqual(sortConversations(list).map((c) => c.id))
      expect(list.map((c) => c.id)).toEqual(sorted.map((c) => c.id))
    }
  })

  it.each([
    ['the others out of order', [dm('a', 'u1', sec(1)), dm('b', 'u2', sec(5)), dm('c', 'u3', sec(3))], 'c', ['b', 'c', 'a']],
    ['a time that is not a number', [dm('a', 'u1', sec(5)), dm('b', 'u2', sec(3)), { ...dm('c', 'u3', 0), lastActiveTime: '9' as unknown as number }], 'a', undefined],
    ['an id not in the list', [dm('a', 'u1', sec(1)), dm('b', 'u2', sec(5))], 'zz', ['b', 'a']],
    ['the changed one already in place', [dm('a', 'u1', sec(5)), dm('b', 'u2', sec(3))], 'b', ['a', 'b']],
  ])('falls back to, or agrees with, the full sort: %s', (_name, list, id, expected) => {
    const result = resortConversation(list, id)
    expect(result.map((c) => c.id)).toEqual(expected ?? sortConversations(list).map((c) => c.id))
    expect(result).toEqual(sortConversations(list))
  })

  it('keeps the list itself when nothing moves, and never changes the list it was given', () => {
    const list = [dm('p', 'u0', sec(0), { isPinned: true }), dm('a', 'u1', sec(5)), dm('b', 'u2', sec(3))]
    expect(resortConversation(list, 'a')).toBe(list)
    const changed = [list[0], list[1], { ...list[2], lastActiveTime: sec(9) }]
    const result = resortConversation(changed, 'b')
    expect(result.map((c) => c.id)).toEqual(['p', 'b', 'a'])
    expect(result[1]).toBe(changed[2])
    expect(changed.map((c) => c.id)).toEqual(['p', 'a', 'b'])
  })
})

describe('mergeReload', () => {
  it('keeps a pushed preview newer than the page', () => {
    const stored = [dm('c1', 'u1', sec(5), { lastMessage: 'pushed at :05' })]
    const page = [dm('c1', 'u1', sec(0), { lastMessage: 'page at :00', unreadCount: 2, name: 'Ann' })]
    const [c] = mergeReload(stored, page)
    expect(c).toMatchObject({ lastMessage: 'pushed at :05', lastActiveTime: sec(5), lastMessageTime: sec(5), unreadCount: 2, name: 'Ann' })
  })

  it('takes the page when it is as new or newer, and for a removed group', () => {
    const stored = [dm('c1', 'u1', sec(5), { lastMessage: 'old' }), grp('g', 'g1', sec(9), { lastMessage: 'old group' })]
    const page = [
      dm('c1', 'u1', sec(5), { lastMessage: 'page' }),
      grp('g', 'g1', sec(1), { lastMessage: '你已被移出群聊', removedFromConversation: true }),
    ]
    expect(mergeReload(stored, page).map((c) => c.lastMessage)).toEqual(['page', '你已被移出群聊'])
  })

  it('keeps stored conversations missing from the page after the page, then sorts them by time', () => {
    const stored = [dm('only-local', 'u7', sec(3)), dm('c1', 'u1', sec(1))]
    const page = [dm('c1', 'u1', sec(1)), dm('c2', 'u2', sec(2))]
    const merged = mergeReload(stored, page)
    expect(merged.map((c) => c.id)).toEqual(['c1', 'c2', 'only-local'])
    expect(sortConversations(merged).map((c) => c.id)).toEqual(['only-local', 'c2', 'c1'])
  })

  it('collapses a page item with a stored duplicate of the same peer', () => {
    const stored = [dm('local-id', 'u1', sec(9))]
    const page = [dm('server-id', 'u1', sec(1))]
    expect(mergeReload(stored, page).map((c) => c.id)).toEqual(['local-id'])
  })
})

describe('findExistingIndex and mergeConversation', () => {
  const list = [dm('c1', 'u1', 1), grp('c2', 'g1', 1), dm('c3', '', 1)]
  it.each([
    [{ id: 'c2' }, 1],
    [dm('new', ' u1', 0), 0],
    [grp('new', 'g1', 0), 1],
    [{ id: 'new', conversationType: 'group', targetId: 'g1' }, 1],
    [dm('new', '', 0), -1],
    [dm('new', 'g1', 0), -1],
  ])('%j → %i', (incoming, index) => {
    expect(findExistingIndex(list, incoming as ConversationLike)).toBe(index)
  })

  it('keeps the old name, avatar and unread count unless the new values carry them', () => {
    const held = dm('c1', 'u1', 1, { name: 'Ann', avatar: 'a.png', unreadCount: 4 })
    expect(mergeConversation(held, { name: '', lastMessage: 'x' })).toMatchObject({ name: 'Ann', avatar: 'a.png', unreadCount: 4, lastMessage: 'x' })
    expect(mergeConversation(held, { name: 'Bo', unreadCount: 0 })).toMatchObject({ name: 'Bo', unreadCount: 0 })
  })
})

describe('guardConversationChanges', () => {
  const removed = grp('g', 'g1', 1, { removedFromConversation: true })
  it('strips preview and times and zeroes unread on a removed group', () => {
    const out = guardConversationChanges(removed, { lastMessage: 'x', lastMessageTime: 5, lastActiveTime: 5, unreadCount: 5, name: 'n' }, false)
    expect(out).toEqual({ name: 'n', unreadCount: 0, hasUnreadMention: false, unreadMentionCount: 0, lastMentionMessageId: undefined })
    expect(guardConversationChanges({ ...removed, removedFromConversation: false, selfIsActive: false }, { unreadCount: 2 }, false).unreadCount).toBe(0)
  })

  it('clears the mention state with a zero count', () => {
    const out = guardConversationChanges(dm('c', 'u', 1), { unreadCount: 0, hasUnreadMention: true }, false)
    expect(out).toMatchObject({ unreadCount: 0, hasUnreadMention: false, unreadMentionCount: 0, lastMentionMessageId: undefined })
  })

  it('lets a local read mark beat a positive count, and leaves other changes alone', () => {
    expect(guardConversationChanges(dm('c', 'u', 1), { unreadCount: 3 }, true).unreadCount).toBe(0)
    expect(guardConversationChanges(dm('c', 'u', 1), { unreadCount: 3 }, false)).toEqual({ unreadCount: 3 })
    expect(guardConversationChanges(dm('c', 'u', 1), { name: 'x' }, true)).toEqual({ name: 'x' })
  })
})

describe('applyReadStatuses', () => {
  it('zeroes conversations read here since their last message and reports stale statuses', () => {
    const list = [
      dm('read', 'u1', sec(10), { unreadCount: 3, hasUnreadMention: true }),
      dm('later', 'u2', sec(10), { unreadCount: 2 }),
      { ...dm('no-time', 'u3', 0, { unreadCount: 1 }), lastMessageTime: undefined },
      dm('untouched', 'u4', sec(10), { unreadCount: 1 }),
    ]
    const statuses = {
      read: { conversationId: 'read', unreadCount: 0, lastReadAt: sec(10) },
      later: { conversationId: 'later', unreadCount: 0, lastReadAt: sec(9) },
      'no-time': { conversationId: 'no-time', unreadCount: 0, lastReadAt: 1 },
    }
    const { list: out, stale } = applyReadStatuses(list, statuses)
    expect(out.map((c) => c.unreadCount)).toEqual([0, 2, 0, 1])
    expect(out[0].hasUnreadMention).toBe(false)
    expect(stale).toEqual(['later'])
  })

  it('reads ISO last-message times', () => {
    const c = { ...dm('c', 'u', 0, { unreadCount: 3 }), lastMessageTime: '2025-03-01T10:00:00Z' }
    expect(applyReadStatuses([c], { c: { conversationId: 'c', unreadCount: 0, lastReadAt: T0 } }).list[0].unreadCount).toBe(0)
    expect(applyReadStatuses([c], { c: { conversationId: 'c', unreadCount: 0, lastReadAt: T0 - 1 } }).stale).toEqual(['c'])
  })
})

describe('conversationUnreadTotals', () => {
  const list: ConversationLike[] = [
    dm('a', 'u1', 1, { unreadCount: 2 }),
    dm('m', 'u2', 1, { unreadCount: 5, isMuted: '1' }),
    grp('mm', 'g1', 1, { unreadCount: 5, isMuted: true, hasUnreadMention: true }),
    grp('e1', 'g2', 1, { unreadCount: 7, groupType: 'enterprise', enterpriseId: 'E1' }),
    grp('e2', 'g3', 1, { unreadCount: 11, groupType: 'department', enterpriseId: 'E2' }),
    grp('plain', 'g4', 1, { unreadCount: 1, groupType: 'enterprise' }),
    { id: 'v', conversationType: 'cs_visitor', unreadCount: 100 },
    dm('bad', 'u3', 1, { unreadCount: -4 }),
  ]
  it('filters other enterprises and visitors and splits muted', () => {
    expect(conversationUnreadTotals(list, { enterpriseId: 'E1', includeCsVisitor: false })).toEqual({
      totalUnread: 2 + 5 + 5 + 7 + 1,
      totalUnreadUnmuted: 2 + 5 + 7 + 1,
      mutedOnly: 5,
    })
    expect(conversationUnreadTotals(list, { enterpriseId: null, includeCsVisitor: true }).totalUnread).toBe(2 + 5 + 5 + 1 + 100)
  })
})
