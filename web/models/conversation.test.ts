import { describe, expect, it } from 'vitest'
import { mapConversation, type ConversationMapContext } from './conversation'

const ctx: ConversationMapContext = {
  currentUserId: 'ME',
  previewFromText: (text, type) => (type === 'image' ? '[image]' : text),
  systemText: (m) => {
    const c = m.content as { system?: { action?: string } } | undefined
    return c?.system?.action === 'user_leave' ? 'X left' : 'DEFAULT'
  },
  defaultSystemText: 'DEFAULT',
  removedText: 'REMOVED',
  displayNameOf: (id) => (id === 'u2' ? 'Known Two' : ''),
  recordName: (u) => String(u.nickname ?? ''),
}

const map = (item: Record<string, unknown>) => mapConversation(item, ctx)

describe('conversation mapper', () => {
  it.each([
    ['private', 'user'],
    ['user', 'user'],
    ['cs_visitor', 'cs_visitor'],
    ['group', 'group'],
    ['channel', 'group'],
    [undefined, 'group'],
  ])('server type %s is %s', (type, expected) => {
    expect(map({ conversationId: 'c', type }).conversationType).toBe(expected)
  })

  it.each([
    [true, true],
    [1, true],
    ['1', true],
    [' TRUE ', true],
    ['yes', false],
    [false, false],
    [0, false],
    [undefined, false],
  ])('isMuted %j counts as %s', (value, expected) => {
    expect(map({ id: 'c', isMuted: value }).isMuted).toBe(expected)
  })

  it('shows a removed group as removed: preview, no unread, no mention, removal time', () => {
    const c = map({
      conversationId: 'g1',
      type: 'group',
      canEnter: false,
      preview: 'hello',
      unreadCount: 5,
      unreadMentionCount: 2,
      lastMentionMessageId: 'm5',
      removedAt: 1_700_000_000,
      lastActiveAt: '2024-01-01T00:00:00Z',
    })
    expect(c).toMatchObject({
      removedFromConversation: true,
      lastMessage: 'REMOVED',
      unreadCount: 0,
      unreadMentionCount: 0,
      hasUnreadMention: false,
      lastMessageTime: 1_700_000_000_000,
      lastActiveTime: 1_700_000_000_000,
    })
    expect(c.lastMentionMessageId).toBeUndefined()
  })

  it("counts the user's inactive participant entry as removed, matching ids trimmed and case-blind", () => {
    const c = map({ id: 'g', type: 'group', participants: [{ userId: { _id: ' me ' }, isActive: false, removedAt: '2024-02-02T00:00:00Z' }] })
    expect(c).toMatchObject({ removedFromConversation: true, selfIsActive: false, removedAt: '2024-02-02T00:00:00Z' })
  })

  it('does not count a one-to-one conversation as removed', () => {
    expect(map({ id: 'p', type: 'private', canEnter: false }).removedFromConversation).toBe(false)
  })

  it('keeps the live preview with unread counts and prefixes the group sender', () => {
    const c = map({ id: 'g', type: 'group', preview: 'hi', senderName: 'Ann', unreadCount: 3, unreadMentionCount: 1, lastMessage: { messageType: 'TEXT' } })
    expect(c).toMatchObject({ lastMessage: 'Ann: hi', unreadCount: 3, hasUnreadMention: true, lastMessageType: 'text' })
  })

  it('uses the system sentence when it says more than the default, else the content', () => {
    const leave = map({ id: 'g', type: 'group', preview: 'x', senderName: 'Ann', lastMessage: { messageType: 'system', content: '{"system":{"action":"user_leave"}}' } })
    expect(leave.lastMessage).toBe('X left')
    expect(leave.lastMessageRaw?.content).toEqual({ system: { action: 'user_leave' } })
    const plain = map({ id: 'g', type: 'group', preview: 'x', lastMessage: { messageType: 'system', content: 'custom notice' } })
    expect(plain.lastMessage).toBe('custom notice')
    expect(map({ id: 'g', preview: 'x', lastMessage: { messageType: 'text' } }).lastMessageRaw).toBeUndefined()
  })

  it('derives times: lastActiveAt, else time; now for what does not parse', () => {
    const before = Date.now()
    const c = map({ id: 'c', time: '1700000000' })
    expect(c.lastMessageTime).toBe(1_700_000_000_000)
    expect(c.lastActiveTime).toBeGreaterThanOrEqual(before)
    expect(map({ id: 'c', lastActiveAt: 'garbage' }).lastActiveTime).toBeGreaterThanOrEqual(before)
  })

  it('maps ids, targets and groups with their fallbacks', () => {
    expect(map({ id: 'c', groupId: 'g7', enterpriseId: 42 })).toMatchObject({ id: 'c', targetId: 'g7', groupId: 'g7', enterpriseId: '42', groupType: 'normal' })
    expect(map({ conversationId: 'c2', id: 'x', targetId: 'u9', groupType: 'department' })).toMatchObject({ id: 'c2', targetId: 'u9', groupId: 'u9', groupType: 'department', enterpriseId: null })
    expect(map({ id: 'c', is_bot: true }).isBot).toBe(true)
    expect(map({ id: 'c', onlineStatus: 'active' }).online).toBe(true)
  })

  it('names participants: as sent, the embedded user, the known name; none when empty', () => {
    const c = map({
      id: 'g',
      type: 'group',
      participants: [
        { userId: 'u1', name: 'Sent' },
        { userId: { _id: 'u3', nickname: 'Embedded', avatar: 'https://a/3' } },
        { userId: 'u2' },
        { userId: 'u4' },
      ],
    })
    expect(c.participants).toEqual([
      { userId: 'u1', name: 'Sent', isActive: undefined, removedAt: undefined },
      { userId: 'u3', name: 'Embedded', avatar: 'https://a/3', isActive: undefined, removedAt: undefined },
      { userId: 'u2', name: 'Known Two', isActive: undefined, removedAt: undefined },
      { userId: 'u4', isActive: undefined, removedAt: undefined },
    ])
  })

  it("keeps the user's role in a group, from userRole or role", () => {
    expect(map({ conversationId: 'g', type: 'group', userRole: 'admin' }).userRole).toBe('admin')
    expect(map({ conversationId: 'g', type: 'group', role: 'owner' }).userRole).toBe('owner')
    expect(map({ conversationId: 'p', type: 'private', userRole: 'owner' }).userRole).toBeUndefined()
  })

  it('keeps the service-desk block and trimmed visitor tags for visitor conversations only', () => {
    const cs = map({ id: 'v', type: 'cs_visitor', customerService: { status: 'active', visitorTags: [' vip ', '', 'new'] } })
    expect(cs.customerService).toMatchObject({ status: 'active' })
    expect(cs.visitorTags).toEqual(['vip', 'new'])
    expect(map({ id: 'g', type: 'group', customerService: { status: 'active' } }).customerService).toBeUndefined()
  })
})
