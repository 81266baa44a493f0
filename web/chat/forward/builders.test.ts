import { describe, expect, it } from 'vitest'
import type { Message } from '@/models/message'
import {
  buildAggregatedRecords,
  buildAggregatedSummary,
  buildChatRecordMessage,
  buildForwardMessage,
  getMessagePreview,
  isAnonymousMessage,
  looksLikeJson,
  previewText,
  readCardRecord,
} from './builders'
import { buildChatFavoriteContent, buildMessageFavorite, buildSelectionFavorite } from './favoriteContent'

const t = (key: string, params?: Record<string, unknown>) => (params ? `${key} ${JSON.stringify(params)}` : key)

function msg(over: Partial<Message>): Message {
  return { id: 'm1', conversationId: 'c1', senderId: 'u1', senderName: 'Ann', content: 'hi', messageType: 'text', status: 'sent', timestamp: 1_800_000_000_000, readBy: [], metadata: {}, ...over }
}

const anon = { isAnonymous: true, anonymousProfile: { nickname: 'Fox', avatarColor: '#f00', avatarText: 'F' } }

describe('buildForwardMessage', () => {
  it.each<[string, Partial<Message>, string, Record<string, unknown>]>([
    ['text', { content: 'hello' }, 'hello', {}],
    ['image', { messageType: 'image', content: 'pic.png', imageUrl: 'http://x/p.png' }, '[图片]', {}],
    ['file', { messageType: 'file', content: 'a.pdf', metadata: { fileName: 'a.pdf', fileSize: 12, fileUrl: '/f', mimeType: 'application/pdf', sequence: 4 } }, '[文件] a.pdf', { fileName: 'a.pdf', fileSize: 12, fileUrl: '/f', mimeType: 'application/pdf' }],
    ['file without a name', { messageType: 'file', content: 'b.txt uploaded', metadata: {} }, '[文件] b.txt', { fileName: 'b.txt', fileSize: 0, fileUrl: '' }],
    ['music', { messageType: 'music', content: 's.mp3', metadata: { fileName: 's.mp3', duration: 3 } }, '[音频] s.mp3', { fileName: 's.mp3', duration: 3 }],
    ['location', { messageType: 'location', content: { text: 'Here' }, metadata: { locationName: 'Berlin', latitude: 1, longitude: 2, clientMsgId: 'x' } }, '[位置] Berlin', { locationName: 'Berlin', latitude: 1, longitude: 2 }],
    ['card', { messageType: 'card', content: '{"userName":"Bo"}' }, '[名片]', { cardData: '{"userName":"Bo"}' }],
    ['chat record', { messageType: 'chat-record', content: '[聊天记录]' }, '[聊天记录]', {}],
  ])('%s: content label and only its own keys', (_name, source, content, keys) => {
    const out = buildForwardMessage(msg(source), t)
    expect(out.content).toBe(content)
    expect(out.messageType).toBe('forward')
    const { isForwarded, forwardFrom, originalMessageType, originalContent, originalImageUrl, ...rest } = out.metadata
    expect(rest).toEqual(keys)
    expect(isForwarded).toBe(true)
    expect(forwardFrom).toEqual({ senderName: 'Ann', senderId: 'u1' })
    expect(originalMessageType).toBe(source.messageType ?? 'text')
    expect(typeof originalContent).toBe('string')
    expect(typeof originalImageUrl).toBe('string')
  })

  it('a forward of a forwarded image keeps the first sender and image, and drops ids that would resend the source', () => {
    const first = buildForwardMessage(msg({ messageType: 'image', content: 'p', imageUrl: 'http://x/first.png', senderName: 'Ann' }), t)
    const forwarded = msg({ id: 'm2', senderId: 'u2', senderName: 'Bob', messageType: 'forward', content: first.content, imageUrl: first.imageUrl, metadata: { ...first.metadata, clientMsgId: 'c-1', sequence: 9 } })
    const again = buildForwardMessage(forwarded, t)
    expect(again.metadata.forwardFrom).toEqual({ senderName: 'Ann', senderId: 'u1' })
    expect(again.metadata.originalMessageType).toBe('image')
    expect(again.metadata.originalImageUrl).toBe('http://x/first.png')
    expect(again.imageUrl).toBe('http://x/first.png')
    expect(again.content).toBe('[图片]')
    expect(again.metadata).not.toHaveProperty('clientMsgId')
    expect(again.metadata).not.toHaveProperty('sequence')
  })

  it('an anonymous source carries no sender id and keeps its profile, through a second forward too', () => {
    const source = msg({ isGroup: true, metadata: anon })
    const out = buildForwardMessage(source, t, { displayName: () => 'Real Name' })
    expect(out.metadata.forwardFrom).toEqual({ senderName: 'Fox' })
    expect(out.metadata.isAnonymous).toBe(true)
    expect(out.metadata.anonymousProfile).toEqual(anon.anonymousProfile)
    const again = buildForwardMessage(msg({ messageType: 'forward', metadata: out.metadata }), t)
    expect(again.metadata.forwardFrom).toEqual({ senderName: 'Fox' })
    expect(again.metadata.anonymousProfile).toEqual(anon.anonymousProfile)
  })

  it('a sender without any name is the unknown user; a display name wins over senderName', () => {
    expect(buildForwardMessage(msg({ senderName: '' }), t).metadata.forwardFrom).toEqual({ senderName: 'common.unknownUser', senderId: 'u1' })
    expect(buildForwardMessage(msg({}), t, { displayName: () => 'Remark' }).metadata.forwardFrom).toEqual({ senderName: 'Remark', senderId: 'u1' })
  })
})

describe('isAnonymousMessage', () => {
  it.each<[string, Partial<Message>, boolean]>([
    ['flag true', { metadata: anon }, true],
    ['flag "true"', { metadata: { ...anon, isAnonymous: 'true' as never } }, true],
    ['flag 1', { metadata: { ...anon, isAnonymous: 1 as never } }, true],
    ['flag false in a group', { isGroup: true, metadata: { ...anon, isAnonymous: false } }, false],
    ['blank nickname', { metadata: { isAnonymous: true, anonymousProfile: { nickname: '  ' } } }, false],
    ['no flag, in a group by id', { groupId: 'g1', metadata: { anonymousProfile: { nickname: 'Fox' } } }, true],
    ['no flag, private', { metadata: { anonymousProfile: { nickname: 'Fox' } } }, false],
    ['no metadata', { metadata: undefined as never }, false],
  ])('%s', (_name, over, expected) => {
    expect(isAnonymousMessage(msg(over))).toBe(expected)
  })
})

describe('previews and summary', () => {
  it.each<[Partial<Message>, string, string]>([
    [{ messageType: 'file', metadata: { fileName: 'a.pdf' } }, 'chat.messagePreview.file a.pdf', 'chat.messagePreview.file a.pdf'],
    [{ messageType: 'link-preview', content: 'http://a' }, 'http://a', 'http://a'],
    [{ messageType: 'link-preview', content: '' }, 'chat.messagePreview.link', 'chat.messagePreview.link'],
    [{ metadata: { redPacket: { coverText: 'x' } } }, 'hi', 'chat.messagePreview.redPacket'],
    [{ messageType: 'forward', metadata: { forwardFrom: { senderName: 'Ann' } } }, 'chat.messagePreview.forward', 'chat.forwardedFrom {"name":"Ann"}'],
    [{ messageType: 'weird', content: '' }, 'chat.messagePreview.unknown', 'chat.messagePreview.unknown'],
  ])('%j: dialog %s, multi-select %s', (over, dialog, multi) => {
    expect(previewText(msg(over), t)).toBe(dialog)
    expect(getMessagePreview(msg(over), t)).toBe(multi)
  })

  it('keeps four lines in time order, cutting previews past 20 characters (by characters, not code units)', () => {
    const long = '一二三四五六七八九十😀一二三四五六七八九十'
    const messages = [5, 1, 3, 2, 4].map((n) => msg({ id: `m${n}`, senderName: `S${n}`, content: n === 1 ? long : `t${n}`, timestamp: 1_800_000_000_000 + n }))
    expect(buildAggregatedSummary(messages, t)).toEqual([`S1: ${Array.from(long).slice(0, 20).join('')}...`, 'S2: t2', 'S3: t3', 'S4: t4'])
    expect(buildAggregatedSummary([msg({ content: 'x'.repeat(20) })], t)).toEqual([`Ann: ${'x'.repeat(20)}`])
  })
})

describe('chat-record entries', () => {
  it('keep only the allowlisted metadata, hide anonymous senders, and carry cards as JSON', () => {
    const card = { type: 'friend', userId: 'u9', userName: 'Bo' }
    const records = buildAggregatedRecords(
      [
        msg({ id: 'a', messageType: 'file', imageUrl: '', metadata: { fileName: 'a.pdf', fileUrl: '/f', clientMsgId: 'cm', sequence: 3, replyToMessageId: 'r', mentions: [] } }),
        msg({ id: 'b', avatar: 'http://a/1.png', isGroup: true, metadata: { ...anon, fileName: 'leak' }, timestamp: 1_800_000_000_001 }),
        msg({ id: 'c', messageType: 'card', content: card, timestamp: 1_800_000_000_002 }),
      ],
      t,
    )
    expect(records[0].metadata).toEqual({ fileName: 'a.pdf', fileUrl: '/f' })
    expect(records[0].imageUrl).toBe('/f')
    expect(records[1]).toMatchObject({ senderId: '', senderAvatar: '', senderName: 'Fox', metadata: anon })
    expect(records[2].content).toBe(JSON.stringify(card))
    expect(records[2].metadata.card).toEqual(card)
  })

  it('merged forward: count, four summary lines, dialog previews', () => {
    const six = Array.from({ length: 6 }, (_, i) => msg({ id: `m${i}`, content: `line ${i}`, timestamp: 1_800_000_000_000 + i }))
    six[1] = msg({ ...six[1], messageType: 'forward', metadata: { forwardFrom: { senderName: 'Z' } } })
    const record = buildChatRecordMessage(six, t)
    expect(record).toMatchObject({ content: 'chat.multiSelect.forwardMergePreview', messageType: 'chat-record', metadata: { title: 'chat.multiSelect.forwardMergePreview', count: 6 } })
    expect(record.metadata.summary).toHaveLength(4)
    expect(record.metadata.records.map((r) => r.id)).toEqual(['m0', 'm1', 'm2', 'm3', 'm4', 'm5'])
    expect(record.metadata.records[1].preview).toBe('chat.messagePreview.forward')
  })
})

describe('readCardRecord and the JSON rule', () => {
  it.each<[unknown, unknown]>([
    ['{"userName":"Bo"}', { type: 'friend', userName: 'Bo' }],
    ['{"enterpriseName":"Acme","userId":7}', { type: 'enterprise', enterpriseName: 'Acme', userId: '7' }],
    [{ type: 'friend', enterpriseName: 'Acme' }, { type: 'friend', enterpriseName: 'Acme' }],
    ['Bo {"a":1}', null],
    ['{broken}', null],
    ['[1]', null],
  ])('%j', (input, expected) => {
    expect(readCardRecord(input)).toEqual(expected)
  })

  it.each<[string, boolean]>([
    [' {"a":1} ', true],
    ['[1,2]', true],
    ['{"a":1', false],
    ['see {x}', false],
    ['', false],
  ])('looksLikeJson(%j) = %s', (text, expected) => expect(looksLikeJson(text)).toBe(expected))
})

describe('chat favourite content', () => {
  it.each<[string, Partial<Message>, Record<string, unknown>]>([
    ['text with a red packet', { metadata: { redPacket: { redPacketId: 'r1', coverText: '', amount: 5, secret: 'x' } } }, { text: 'chat.messagePreview.redPacket', redPacket: { redPacketId: 'r1', coverText: '', amount: 5 } }],
    ['text with a link preview', { metadata: { linkPreview: { url: 'http://a' } } }, { text: 'hi', linkPreview: { url: 'http://a' } }],
    ['image from metadata', { messageType: 'image', content: '', metadata: { fileUrl: '/i.png' } }, { text: '', urls: ['/i.png'] }],
    ['video without urls', { messageType: 'video', content: '', metadata: { duration: 4 } }, { text: '', urls: [], duration: 4, thumbnail: undefined }],
    ['location as JSON text', { messageType: 'location', content: '{"text":"Here","latitude":1,"longitude":2}' }, { text: 'Here', location: { name: 'Here', address: undefined, latitude: 1, longitude: 2 } }],
    ['location with text coordinates', { messageType: 'location', content: { latitude: '1', longitude: 2 }, metadata: { locationName: 'X' } }, { text: 'X' }],
    ['card', { messageType: 'card', content: '{"enterpriseName":"Acme"}' }, { text: 'Acme', card: { type: 'enterprise', enterpriseName: 'Acme' } }],
    ['broken card', { messageType: 'card', content: 'nope' }, { text: '名片', card: null }],
    ['moment share', { messageType: 'share', metadata: { shareType: 'moment', author: 'Ann', thumbnail: '/t' } }, { text: 'Annchat.share.momentSuffix', share: { shareType: 'moment', author: 'Ann', thumbnail: '/t' }, thumbnail: '/t' }],
    ['call', { messageType: 'call', metadata: { callType: 'video', duration: 9 } }, { text: 'chat.messagePreview.videoCall', call: { callType: 'video', status: 'completed', duration: 9 }, duration: 9 }],
    ['chat record from metadata', { messageType: 'chat-record', content: '', metadata: { title: 'T', records: [{}, {}] } }, { text: 'T', records: [{}, {}], summary: undefined, count: 2 }],
  ])('%s', (_name, over, expected) => {
    expect(buildChatFavoriteContent(msg(over), t)).toEqual(expected)
  })

  it('one message: anonymous author is masked, navigate points at the message', () => {
    const fav = buildMessageFavorite(msg({ id: 'm7', isGroup: true, metadata: anon }), 'c1', t)
    expect(fav.author).toEqual({ id: 'anon:m7', name: 'Fox', nickname: 'Fox', username: 'Fox', avatar: '' })
    expect(fav.navigate).toMatchObject({ routeName: 'Chat', params: { id: 'c1' }, anchorId: 'm7' })
    expect(fav.navigate.url).toContain('focusMessageId=m7')
  })

  it('a selection is one chat record named after the conversation', () => {
    const fav = buildSelectionFavorite([msg({ id: 'a' }), msg({ id: 'b', timestamp: 1_800_000_000_001 })], 'c1', '', t)
    expect(fav).toMatchObject({ subType: 'chat-record', sourceId: 'a', author: { id: 'aggregate' }, content: { count: 2, summary: 'Ann: hi\nAnn: hi' } })
    expect(fav.content.text).toBe('chat.multiSelect.forwardMergeTitle {"name":"chat.defaultTitle"}')
  })
})
