import { describe, expect, it } from 'vitest'
import {
  conversationFromMessage,
  isCustomerServiceTraffic,
  isForRemovedGroup,
  isOwnEcho,
  payloadOf,
  resolveConversation,
} from './incoming'
import type { ConversationLike } from './records'

const list: ConversationLike[] = [
  { id: 'dm1', conversationType: 'user', type: 'private', targetId: 'peer' },
  { id: 'grp1', conversationType: 'group', type: 'group', targetId: 'g1', groupId: 'g1' },
  { id: 'gone', conversationType: 'group', type: 'group', targetId: 'g2', groupId: 'g2', removedFromConversation: true },
]

describe('payloadOf and isCustomerServiceTraffic', () => {
  it('reads data when present', () => {
    expect(payloadOf({ type: 'message', data: { id: 'm' } })).toEqual({ id: 'm' })
    expect(payloadOf({ id: 'm', data: 'text' })).toEqual({ id: 'm', data: 'text' })
    expect(payloadOf(null)).toEqual({})
  })
  it.each([
    [{ cs: { broadcast: 'pending' } }, true],
    [{ cs: { conversationType: 'cs_visitor' } }, true],
    [{ conversationType: 'cs_visitor' }, true],
    [{ senderType: 'visitor' }, true],
    [{ cs: { broadcast: 'other' }, conversationType: 'group' }, false],
  ])('%j → %s', (p, expected) => {
    expect(isCustomerServiceTraffic(p)).toBe(expected)
  })
})

describe('resolveConversation', () => {
  it.each([
    ['by id', { conversationId: 'dm1' }, 'dm1', false],
    ['a group found by its group id uses the stored id', { conversationId: 'other-id', groupId: 'g1' }, 'grp1', true],
    ['a group found by group id without a frame id', { groupId: 'g1' }, 'grp1', true],
    ['an unknown group with a group id keeps the frame id', { conversationId: 'new', groupId: 'g9' }, 'new', true],
    ['a group by the frame type', { conversationId: 'new', conversationType: 'group', groupId: 'g9' }, 'new', true],
    ['a new one-to-one', { conversationId: 'new' }, 'new', false],
  ])('%s', (_name, frame, id, isGroup) => {
    const r = resolveConversation(frame, list, false)
    expect(r?.conversationId).toBe(id)
    expect(r?.isGroup).toBe(isGroup)
  })

  it('drops messages without a conversation id, and group messages with no group anywhere', () => {
    expect(resolveConversation({}, list, false)).toBeNull()
    expect(resolveConversation({ groupId: 'g9' }, list, false)).toBeNull()
    expect(resolveConversation({ conversationId: 'new', conversationType: 'group' }, list, false)).toBeNull()
    // A known group conversation supplies the group id.
    expect(resolveConversation({ conversationId: 'grp1', conversationType: 'group' }, list, false)?.groupId).toBe('g1')
  })

  it('does not look visitor traffic up by group id', () => {
    const r = resolveConversation({ conversationId: 'v1', groupId: 'g1' }, list, true)
    expect(r).toMatchObject({ conversationId: 'v1', isGroup: false })
  })

  it('flags messages of a group the user was removed from', () => {
    expect(isForRemovedGroup(resolveConversation({ conversationId: 'gone', groupId: 'g2' }, list, false)!)).toBe(true)
    expect(isForRemovedGroup(resolveConversation({ conversationId: 'grp1', groupId: 'g1' }, list, false)!)).toBe(false)
  })
})

describe('isOwnEcho', () => {
  const inFlight = new Set(['temp-1'])
  const held = new Set(['m-held'])
  it.each([
    ['own send still in flight', { senderId: 'me', metadata: { clientMsgId: 'temp-1' } }, true],
    ['own send from another device', { senderId: 'me', metadata: { clientMsgId: 'temp-other' } }, false],
    ['own message without client id, already held', { senderId: 'me', id: 'm-held' }, true],
    ['own message without client id, new', { senderId: 'me', id: 'm-new' }, false],
    ['own id via the sender block', { sender: { id: 'me' }, metadata: { clientMsgId: 'temp-1' } }, true],
    ['someone else’s message', { senderId: 'peer', metadata: { clientMsgId: 'temp-1' } }, false],
    ['own system message', { senderId: 'me', messageType: 'system', metadata: { clientMsgId: 'temp-1' } }, false],
  ])('%s', (_name, frame, expected) => {
    expect(isOwnEcho(frame, 'me', inFlight, held)).toBe(expected)
  })
})

describe('conversationFromMessage', () => {
  const base = {
    conversationId: 'c-new',
    groupId: '',
    userId: 'me',
    senderId: 'peer',
    senderName: 'Peer',
    senderAvatar: 'p.png',
    preview: 'hello',
    lastMessageTime: 1000,
    now: 2000,
    newConversationName: '新会话',
  }

  it('drops a one-to-one message without a receiver', () => {
    expect(conversationFromMessage({}, { ...base, isGroup: false })).toBeNull()
  })

  it('names a one-to-one chat after the sender and targets the sender', () => {
    const c = conversationFromMessage({ receiverId: 'me' }, { ...base, isGroup: false })
    expect(c).toMatchObject({ id: 'c-new', conversationType: 'user', name: 'Peer', avatar: 'p.png', targetId: 'peer', unreadCount: 0, lastMessage: 'hello', lastActiveTime: 2000 })
  })

  it('targets the receiver for the user’s own message from another device', () => {
    const c = conversationFromMessage({ receiverId: 'peer2' }, { ...base, isGroup: false, senderId: 'me', senderName: 'Me' })
    expect(c).toMatchObject({ targetId: 'peer2', name: '新会话' })
  })

  it('builds a group from the frame', () => {
    const c = conversationFromMessage({ groupName: 'Team', groupAvatar: 'g.png' }, { ...base, isGroup: true, groupId: 'g7' })
    expect(c).toMatchObject({ conversationType: 'group', name: 'Team', avatar: 'g.png', targetId: 'g7', groupId: 'g7', groupType: 'normal', enterpriseId: null })
    expect(conversationFromMessage({ targetId: 't' }, { ...base, isGroup: true })).toMatchObject({ targetId: 't', name: '新会话' })
  })
})
