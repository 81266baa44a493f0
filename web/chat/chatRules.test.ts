import { describe, expect, it } from 'vitest'
import {
  botStartText,
  centredScrollTop,
  chatTitle,
  composerKeyAction,
  cooldownSeconds,
  countDragItems,
  dragTitles,
  firstUnreadIndex,
  groupIdOf,
  isBotChat,
  isGroupConversation,
  memberCountOf,
  mergeConversation,
  replyKeyboardOf,
  senderNameOf,
  showTimeLabel,
} from './chatRules'
import type { Message } from '@/models/message'

const own = (isOwn: boolean) => ({ isOwn })

describe('first unread message', () => {
  // Newest last. P = peer, O = own.
  const list = (pattern: string) => [...pattern].map((c) => own(c === 'O'))
  it.each([
    ['three unread, newest five are P P O P O: the third-newest peer message', 'PPPPPOPO', 3, false, 3],
    ['unread 10 with only 4 peer messages: the first peer message of the list', 'OOPOPPOP', 10, false, 2],
    ['no unread: the bottom', 'PPP', 0, false, -1],
    ['group chats always open at the bottom', 'PPPP', 2, true, -1],
    ['unread but no peer message held: the bottom', 'OOO', 2, false, -1],
    ['exactly N peer messages: the oldest of them', 'OPPP', 3, false, 1],
  ])('%s', (_name, pattern, unread, group, expected) => {
    expect(firstUnreadIndex(list(pattern), unread, group)).toBe(expected)
  })
})

describe('time labels', () => {
  it('show on the first message and after a gap of more than 300,000 ms only', () => {
    const at = (...ts: number[]) => ts.map((timestamp) => ({ timestamp }))
    const shared = at(1_700_000_000_000, 1_700_000_300_000)
    expect([showTimeLabel(shared, 0), showTimeLabel(shared, 1)]).toEqual([true, false])
    const split = at(1_700_000_000_000, 1_700_000_300_001)
    expect(showTimeLabel(split, 1)).toBe(true)
    // Seconds and ISO text are read as the same instants.
    expect(showTimeLabel([{ timestamp: 1_700_000_000 }, { timestamp: new Date(1_700_000_300_001).toISOString() }], 1)).toBe(true)
  })
})

describe('centring a row', () => {
  it.each([
    ['middle of a long list', 2000, 40, 600, 10000, 2000 - 280],
    ['near the top clamps to 0', 100, 40, 600, 10000, 0],
    ['near the end clamps to the last position', 9900, 40, 600, 10000, 9400],
    ['list shorter than its box stays at 0', 100, 40, 600, 300, 0],
  ])('%s', (_n, offset, height, listHeight, scrollHeight, expected) => {
    expect(centredScrollTop(offset, height, listHeight, scrollHeight)).toBe(expected)
  })
})

describe('alias cooldown', () => {
  const now = 1_700_000_000_000
  it.each([
    ['10 minutes ahead counts the whole 600 s', now + 600_000, 600],
    ['less than a second left still counts one', now + 300, 1],
    ['already passed', now - 1, 0],
    ['ISO text', new Date(now + 90_500).toISOString(), 90],
    ['unreadable', 'soon', 0],
  ])('%s', (_n, at, expected) => {
    expect(cooldownSeconds(at, now)).toBe(expected)
  })
})

describe('drag and drop', () => {
  const t = (key: string, p?: Record<string, unknown>) => (p ? `${key}${JSON.stringify(p)}` : key)
  const file = (type: string) => ({ kind: 'file', type, webkitGetAsEntry: () => ({ isDirectory: false }) })
  const folder = { kind: 'file', type: '', webkitGetAsEntry: () => ({ isDirectory: true }) }
  it.each([
    ['nothing known', [], 'chat.dragDrop.title', 'chat.dragDrop.subtitle'],
    ['one image', [file('image/png')], 'chat.dragDrop.titleSingle', 'chat.dragDrop.subtitleImages{"count":1}'],
    ['media', [file('image/png'), file('video/mp4'), file('audio/ogg')], 'chat.dragDrop.titleMultiple{"count":3}', 'chat.dragDrop.subtitleMedia{"count":3}'],
    ['mixed', [file('image/png'), file('application/pdf')], 'chat.dragDrop.titleMultiple{"count":2}', 'chat.dragDrop.subtitle'],
    ['folder only', [folder], 'chat.dragDrop.titleSingle', 'chat.dragDrop.subtitleFolderOnly{"folders":1}'],
    ['folder with two files', [folder, file('text/plain'), file('image/png')], 'chat.dragDrop.titleMultiple{"count":3}', 'chat.dragDrop.subtitleMixedWithFolder{"count":2,"folders":1}'],
    ['strings are not files', [{ kind: 'string', type: 'text/plain' }], 'chat.dragDrop.title', 'chat.dragDrop.subtitle'],
  ])('%s', (_n, items, title, subtitle) => {
    expect(dragTitles(countDragItems(items), t)).toEqual({ title, subtitle })
  })
  it('falls back to the dropped file list when the items say nothing', () => {
    expect(countDragItems([], [{ type: 'image/jpeg' }, { type: 'image/png' }])).toMatchObject({ files: 2, images: 2 })
  })
})

describe('composer keys', () => {
  const key = (o: Partial<KeyboardEvent>) => ({ key: 'Enter', shiftKey: false, ctrlKey: false, metaKey: false, isComposing: false, keyCode: 13, ...o })
  it.each([
    ['Enter sends with enterToSend', key({}), true, 'send'],
    ['Shift+Enter never sends', key({ shiftKey: true }), true, 'newline'],
    ['Enter inserts a line break without enterToSend', key({}), false, 'newline'],
    ['Ctrl+Enter sends without enterToSend', key({ ctrlKey: true }), false, 'send'],
    ['composing with an input method', key({ isComposing: true }), true, 'none'],
    ['key code 229', key({ keyCode: 229 }), true, 'none'],
    ['Ctrl+Enter while composing', key({ ctrlKey: true, isComposing: true }), false, 'none'],
    ['other keys', key({ key: 'a' }), true, 'none'],
  ])('%s', (_n, e, enterToSend, expected) => {
    expect(composerKeyAction(e, enterToSend)).toBe(expected)
  })
})

describe('conversation facts', () => {
  it.each([
    ['type group', { type: 'group' }, true, ''],
    ['private type wins over conversationType', { type: 'private', conversationType: 'group', groupId: 'g' }, false, ''],
    ['conversationType group needs a group id', { conversationType: 'group' }, false, ''],
    ['conversationType group with groupInfo', { conversationType: 'group', groupInfo: { groupId: 'g9' } }, true, 'g9'],
    ['groupId before targetId', { type: 'group', groupId: 'g1', targetId: 't1' }, true, 'g1'],
    ['targetId of a group', { type: 'group', targetId: 't1' }, true, 't1'],
  ])('%s', (_n, c, group, gid) => {
    expect([isGroupConversation(c), groupIdOf(c)]).toEqual([group, gid])
  })

  it('finds a bot chat by a participant record matching the target', () => {
    const participants = [{ userId: { _id: 'u2', isBot: true } }, { userId: 'me' }]
    expect(isBotChat({ type: 'private', targetId: 'u2', participants })).toBe(true)
    expect(isBotChat({ type: 'private', targetId: 'u3', participants })).toBe(false)
    expect(isBotChat({ type: 'private' }, { bot: { id: 'b' } })).toBe(true)
    expect(isBotChat({ type: 'group', isBot: true })).toBe(false)
  })

  it.each([
    ['detail count wins', true, 12, false, 30, 12],
    ['loading shows nothing', true, undefined, true, 30, 0],
    ['record count after the detail failed', true, undefined, false, 30, 30],
    ['a count of 1 means unknown', true, undefined, false, 1, 0],
    ['private chats have none', false, 12, false, 30, 0],
  ])('member count: %s', (_n, group, detail, loading, record, expected) => {
    expect(memberCountOf(group, detail, loading, record)).toBe(expected)
  })

  it('merges the store record over the list entry and keeps the entry-only fields', () => {
    const merged = mergeConversation(
      { id: 'c', name: 'Store', targetId: '', customerService: { status: 'open', agent: '' } },
      { id: 'c', name: 'Entry', targetId: 't', isBot: true, customerService: { status: 'pending', agent: 'a1' } },
      'c',
    )
    expect(merged).toMatchObject({ name: 'Store', targetId: 't', isBot: true, customerService: { status: 'open', agent: '' } })
    expect(mergeConversation(null, null, 'c')).toBeNull()
  })
})

describe('names', () => {
  const msg = (o: Partial<Message> & Record<string, unknown>) => ({ id: 'm', conversationId: 'c', senderId: 'u1', content: '', messageType: 'text', status: 'sent', timestamp: 0, ...o }) as Message
  const sources = (resolved: string) => ({ groupId: 'g', resolve: () => resolved, userInfoOf: () => undefined })
  it.each([
    ['anonymous nickname first', msg({ metadata: { isAnonymous: true, anonymousProfile: { nickname: '路人甲' } } }), 'Resolved', '路人甲'],
    ['group context name', msg({ sender: { id: 'u1', nickname: 'Nick' } }), 'Resolved', 'Resolved'],
    ['fallback chain when nothing resolves', msg({ sender: { id: 'u1', username: 'user1' } }), '', 'user1'],
    ['message senderName before sender fields', msg({ senderName: 'Shown', sender: { id: 'u1', nickname: 'Nick' } }), '', 'Shown'],
    ['nothing at all', msg({}), '', '未知用户'],
  ])('%s', (_n, m, resolved, expected) => {
    expect(senderNameOf(m, sources(resolved))).toBe(expected)
  })

  it('titles a conversation from the detail, the record, then the senders', () => {
    const base = { isGroup: false, detailName: '', conversation: null, conversationDisplayName: () => '', messages: [], fallback: '聊天' }
    expect(chatTitle({ ...base, isGroup: true, detailName: '  Team ', conversation: { name: 'Old' } })).toBe('Team')
    expect(chatTitle({ ...base, conversation: { remark: ' ', nickname: 'Nick', name: 'Name' } })).toBe('Nick')
    expect(chatTitle({ ...base, conversation: {}, conversationDisplayName: () => 'Shown' })).toBe('Shown')
    const messages = [{ isOwn: true, senderName: 'Me' }, { isOwn: false, senderName: 'Peer' }]
    expect(chatTitle({ ...base, messages })).toBe('Peer')
    expect(chatTitle({ ...base, messages: [{ isOwn: true, senderName: 'Me' }] })).toBe('Me')
    expect(chatTitle(base)).toBe('聊天')
  })
})

describe('bots', () => {
  const m = (metadata: Record<string, unknown>) => ({ metadata }) as unknown as Message
  it('takes the newest keyboard, and a removal hides it', () => {
    const kb = m({ reply_markup: { keyboard: [['Yes', { text: 'No' }], []] } })
    expect(replyKeyboardOf([m({}), kb, m({})])).toEqual([['Yes', 'No']])
    expect(replyKeyboardOf([kb, m({ reply_markup: { remove_keyboard: true } })])).toBeNull()
  })
  it.each([
    [' abc ', '/start abc'],
    ['/help', '/help'],
    ['   ', ''],
  ])('start parameter %j sends %j', (value, expected) => {
    expect(botStartText(value)).toBe(expected)
  })
})
