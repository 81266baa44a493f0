import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { ref } from 'vue'

vi.mock('./api', () => ({ badgeSummaryAPI: {} }))
import { useBadgeSummaryStore } from './badgeSummaryStore'
import { conversationUnreadTotals, registerBadgeSources, resetBadgeSourcesForTests, useUnreadBadgeCounts, type ConversationLike } from './unreadCounts'

beforeEach(() => {
  setActivePinia(createPinia())
  resetBadgeSourcesForTests()
})

describe('conversation unread totals', () => {
  const c = (over: ConversationLike): ConversationLike => ({ conversationType: 'group', groupType: 'normal', unreadCount: 5, ...over })

  it.each([
    ['a plain unmuted chat', c({}), 'e1', false, [5, 5, 0]],
    ['a muted chat', c({ isMuted: true }), 'e1', false, [5, 0, 5]],
    ['a muted chat with an unread mention', c({ isMuted: '1', hasUnreadMention: true }), 'e1', false, [5, 5, 0]],
    ['muted as the text " TRUE "', c({ isMuted: ' TRUE ' }), 'e1', false, [5, 0, 5]],
    ['muted as "false"', c({ isMuted: 'false' }), 'e1', false, [5, 5, 0]],
    ['a group of another enterprise', c({ groupType: 'enterprise', enterpriseId: 'e2' }), 'e1', false, [0, 0, 0]],
    ['a department of the current enterprise', c({ groupType: 'department', enterpriseId: 'e1' }), 'e1', false, [5, 5, 0]],
    ['an enterprise group without an id', c({ groupType: 'enterprise', enterpriseId: null }), null, false, [5, 5, 0]],
    ['an enterprise group with no current enterprise', c({ groupType: 'enterprise', enterpriseId: 'e1' }), null, false, [0, 0, 0]],
    ['a visitor chat', c({ conversationType: 'cs_visitor' }), 'e1', false, [0, 0, 0]],
    ['a visitor chat in service mode', c({ conversationType: 'cs_visitor' }), 'e1', true, [5, 5, 0]],
    ['a negative count', c({ unreadCount: -2 }), 'e1', false, [0, 0, 0]],
  ] as const)('%s', (_name, conv, enterprise, cs, [total, unmuted, muted]) => {
    expect(conversationUnreadTotals([conv], enterprise, cs)).toEqual({ totalUnread: total, totalUnreadUnmuted: unmuted, mutedOnly: muted })
  })
})

describe('combined counts', () => {
  it('come from the summary until the list is synchronised, raised by newer friend requests', () => {
    const store = useBadgeSummaryStore()
    store.patch({ conversations: { totalUnread: 7, totalUnreadUnmuted: 4 }, contacts: { pendingFriendRequests: 1 }, moments: { unreadLikesAndComments: 2 } })
    const requests = ref(3)
    registerBadgeSources({ receivedFriendRequests: () => requests.value })
    const counts = useUnreadBadgeCounts()
    expect(counts.messageUnreadCount.value).toBe(4)
    expect(counts.mutedConversationUnread.value).toBe(3)
    // summary badge 4 + 1 request + 2 moments, raised by the 2 requests the summary does not know yet
    expect(counts.badgeCounts.value).toEqual({ unmuted: 9, muted: 3 })
    expect(counts.totalUnreadCount.value).toBe(4 + 3)
    requests.value = 0
    expect(counts.badgeCounts.value.unmuted).toBe(7)
  })

  it('come from the conversation list once it is synchronised', () => {
    const store = useBadgeSummaryStore()
    store.patch({ conversations: { totalUnread: 99, totalUnreadUnmuted: 99 }, system: { unreadSystemNotifications: 1 } })
    const list = ref<ConversationLike[]>([{ unreadCount: 2 }, { unreadCount: 5, isMuted: true }])
    registerBadgeSources({ conversations: () => list.value, conversationsSynced: () => true, visibleJoinApplications: () => 1 })
    const counts = useUnreadBadgeCounts()
    expect(counts.badgeCounts.value).toEqual({ unmuted: 2 + 1 + 1, muted: 5 })
    expect([counts.messageUnreadCount.value, counts.mutedConversationUnread.value, counts.totalUnreadCount.value]).toEqual([2, 5, 4])
    list.value = [...list.value, { unreadCount: 1 }]
    expect(counts.messageUnreadCount.value).toBe(3)
  })
})
