import { describe, expect, it } from 'vitest'
import type { Message } from '@/models/message'
import {
  bubbleKind,
  chatRecordCount,
  chatRecordLines,
  extensionBadge,
  fileControl,
  fileIconKind,
  formatDuration,
  formatFileSize,
  keyboardColumnWidth,
  keyboardMinWidth,
  locationInfo,
  mapUrl,
  mentionEntries,
  replyQuote,
  shareView,
  type ReplyQuoteSources,
} from './bubbleRules'

const msg = (over: Partial<Message>): Message =>
  ({ id: 'm1', conversationId: 'c1', senderId: 'u2', content: '', messageType: 'text', status: 'sent', timestamp: 0, readBy: [], metadata: {}, ...over }) as Message

describe('bubbleKind', () => {
  it.each([
    ['voice', {}, 'audio'],
    ['rich-text', {}, 'text'],
    ['text', { redPacket: { redPacketId: 'r1' } }, 'red-packet'],
    ['text', { redPacket: 'r1' }, 'text'],
    ['sticker', {}, 'image'],
    ['video_note', {}, 'video'],
    ['animation', {}, 'video'],
    ['poll', {}, 'unsupported'],
    ['system', {}, 'unsupported'],
  ])('%s with %o draws as %s', (type, metadata, kind) => {
    expect(bubbleKind(msg({ messageType: type, metadata }))).toBe(kind)
  })
})

describe('file card values', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.00 KB'],
    [1536, '1.50 KB'],
    [1024 * 1024 - 1, '1024.00 KB'],
    [1024 * 1024, '1.00 MB'],
    [5 * 1024 * 1024 + 123456, '5.12 MB'],
    ['junk', '0 B'],
  ])('size %s is %s', (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text)
  })

  it.each([
    ['application/zip', 'archive'],
    ['application/x-7z-compressed', 'archive'],
    ['application/gzip', 'archive'],
    ['application/pdf', 'pdf'],
    ['application/msword', 'word'],
    ['application/vnd.openxmlformats-officedocument.wordprocessingml.document', 'word'],
    ['application/vnd.ms-excel', 'excel'],
    ['application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', 'excel'],
    ['application/vnd.ms-powerpoint', 'ppt'],
    ['application/vnd.openxmlformats-officedocument.presentationml.presentation', 'ppt'],
    ['image/png', 'image'],
    ['video/mp4', 'video'],
    ['audio/mpeg', 'audio'],
    ['text/plain', 'text'],
    ['application/octet-stream', 'default'],
    [undefined, 'default'],
  ])('MIME %s has the %s icon', (mime, kind) => {
    expect(fileIconKind(mime)).toBe(kind)
  })

  it.each([
    ['report.pdf', 'PDF'],
    ['slides.final.pptx', 'PPTX'],
    ['archive.tar.gz', 'GZ'],
    ['data.jsonld', 'JSON'],
    ['README', '?'],
    ['.env', '?'],
  ])('extension of %s is %s', (name, badge) => {
    expect(extensionBadge(name)).toBe(badge)
  })

  it('chooses the control button by upload, then download', () => {
    expect(fileControl({ stage: 'uploading', percentage: 10 }, null)).toBe('pause')
    expect(fileControl({ stage: 'failed' }, null)).toBe('retry-upload')
    expect(fileControl({ stage: 'uploading' }, null, 'failed')).toBe('retry-upload')
    expect(fileControl({ stage: 'completed' }, { status: 'downloading', percentage: 3 })).toBe('cancel-download')
    expect(fileControl(null, { status: 'failed' })).toBe('retry-download')
    expect(fileControl(null, null)).toBeNull()
  })
})

describe('bot keyboard widths', () => {
  it.each([
    [1, 108],
    [2, 122],
    [3, 94],
    [4, 75],
    [5, 72],
    [12, 72],
  ])('a row of %i uses %i px columns', (n, width) => {
    expect(keyboardColumnWidth(n)).toBe(width)
  })

  it('takes the widest row with 6 px gaps', () => {
    expect(keyboardMinWidth([[{}], [{}, {}, {}]])).toBe(294)
    expect(keyboardMinWidth([[{}]])).toBe(108)
    expect(keyboardMinWidth([[{}, {}, {}, {}, {}]])).toBe(5 * 72 + 4 * 6)
    expect(keyboardMinWidth([])).toBe(0)
  })
})

describe('media, places and cards', () => {
  it.each([
    [0, '0:00'],
    [5, '0:05'],
    [65.4, '1:05'],
    [600, '10:00'],
    [-3, '0:00'],
  ])('duration %s is %s', (s, text) => {
    expect(formatDuration(s)).toBe(text)
  })

  it('builds the map address from numbers only, "lat,lng" as one value', () => {
    expect(mapUrl(31.23, 121.47)).toBe('https://www.openstreetmap.org/search?query=31.23,121.47')
    expect(new URL(mapUrl(-33.9, 18.4)).searchParams.getAll('query')).toEqual(['-33.9,18.4'])
    expect(mapUrl('31.2', 121)).toBe('')
    expect(mapUrl(Number.NaN, 1)).toBe('')
    expect(mapUrl(91, 0)).toBe('')
  })

  it('reads a location from metadata, else from content.location', () => {
    expect(locationInfo(msg({ messageType: 'location', content: { location: { name: 'Pier', address: 'Bay 1', latitude: 1, longitude: 2 } } }), 'L')).toEqual({
      name: 'Pier',
      address: 'Bay 1',
      latitude: 1,
      longitude: 2,
    })
    const fromMeta = locationInfo(msg({ messageType: 'location', content: 'x', metadata: { locationName: 'Hall', latitude: '1', longitude: 2 } }), 'L')
    expect(fromMeta).toMatchObject({ name: 'Hall', latitude: null, longitude: null })
    expect(locationInfo(msg({ messageType: 'location', content: '' }), '位置').name).toBe('位置')
  })

  it('cuts share excerpts to 40 characters and names moments by their author', () => {
    const texts = { article: '文章', momentSuffix: '的动态', user: '用户' }
    const long = '一'.repeat(41)
    expect(shareView(msg({ metadata: { shareType: 'article', excerpt: long } }), texts)).toMatchObject({ title: '文章', excerpt: `${'一'.repeat(40)}...` })
    expect(shareView(msg({ content: 'fallback', metadata: { shareType: 'moment', author: 'Ann' } }), texts)).toMatchObject({ title: 'Ann的动态', excerpt: 'fallback' })
    expect(shareView(msg({ metadata: { shareType: 'moment' } }), texts).title).toBe('用户的动态')
  })

  it('writes four record lines of at most 20 characters each', () => {
    const records = Array.from({ length: 6 }, (_, i) => ({ senderName: i === 0 ? 'N'.repeat(25) : `S${i}`, content: i === 0 ? 'c'.repeat(21) : `hi ${i}`, preview: i === 1 ? 'preview wins' : undefined }))
    expect(chatRecordLines({ records })).toEqual([`${'N'.repeat(20)}...: ${'c'.repeat(20)}...`, 'S1: preview wins', 'S2: hi 2', 'S3: hi 3'])
    expect(chatRecordLines({ summary: ['a', 'b', 'c', 'd', 'e'] })).toEqual(['a', 'b', 'c', 'd'])
    expect(chatRecordLines({ summary: 'a\nb\nc\nd\ne' })).toEqual(['a', 'b', 'c', 'd'])
    expect(chatRecordCount({ records })).toBe(6)
    expect(chatRecordCount({ count: 9, records })).toBe(9)
    expect(chatRecordCount({})).toBe(0)
  })
})

describe('mentions', () => {
  const members = [
    { userId: 'u7', groupNickname: 'Ann', nickname: 'annie', username: 'ann01' },
    { userId: 'u8', nickname: 'Bob' },
  ]

  it('takes everyone only when the text says "@所有人"', () => {
    expect(mentionEntries(msg({ metadata: { mentionAll: true } }), 'hello all', members)).toEqual([])
    expect(mentionEntries(msg({ metadata: { mentionAll: true } }), '@所有人 hello', members)).toEqual([{ userId: 'all', name: '所有人' }])
  })

  it('matches names against members only when the message has no mentions list', () => {
    expect(mentionEntries(msg({}), 'hi @Ann and @bob and @annie，@Ghost', members)).toEqual([
      { userId: 'u7', name: 'Ann' },
      { userId: 'u7', name: 'annie' },
    ])
    expect(mentionEntries(msg({ metadata: { mentions: [{ userId: 'u8', username: 'bobby' }] } }), '@Ann @bobby', members)).toEqual([{ userId: 'u8', name: 'bobby' }])
  })

  it('drops entries without an id or a name', () => {
    expect(mentionEntries(msg({ metadata: { mentions: [{ userId: '' , name: 'x' }, { userId: 'u9' }] } }), '@x', members)).toEqual([])
  })
})

describe('reply quote', () => {
  const sources = (over: Partial<ReplyQuoteSources> = {}): ReplyQuoteSources => ({
    isBotPrivateConversation: false,
    conversationName: 'Helper Bot',
    nameOf: () => '',
    currentUserId: 'me',
    ownName: 'Me Myself',
    otherText: '对方',
    ...over,
  })

  it('cuts the quoted text to 80 characters and shows "[消息]" without text', () => {
    const long = 'x'.repeat(81)
    expect(replyQuote(msg({ replyTo: { messageId: 'q1', content: long, senderId: 'u3' } }), sources({ nameOf: () => 'Carol' }))).toEqual({ name: 'Carol', text: `${'x'.repeat(80)}...` })
    expect(replyQuote(msg({ replyTo: { messageId: 'q1', content: { text: 'inner' }, senderId: 'u3' } }), sources())?.text).toBe('inner')
    expect(replyQuote(msg({ replyTo: { messageId: 'q1', content: { url: 'x' }, senderId: 'u3' } }), sources())?.text).toBe('[消息]')
  })

  it('needs a quoted id, which may be a record', () => {
    expect(replyQuote(msg({ replyTo: { messageId: '', content: 'a', senderId: 'u3' } }), sources())).toBeNull()
    expect(replyQuote(msg({ replyTo: { messageId: { _id: 'q9' } as unknown as string, content: 'a', senderId: 'u3' } }), sources())).not.toBeNull()
  })

  it('names anonymous quotes by their alias and falls back to own and other names', () => {
    const anon = { messageId: 'q1', content: 'a', senderId: 'u3', metadata: { anonymousProfile: { nickname: 'Masked Fox' } } }
    expect(replyQuote(msg({ replyTo: anon as never }), sources({ nameOf: () => 'Real Name' }))?.name).toBe('Masked Fox')
    const anonSender = { messageId: 'q1', content: 'a', senderId: 'u3', sender: { isAnonymous: true, nickname: 'Shadow' } }
    expect(replyQuote(msg({ replyTo: anonSender as never }), sources({ nameOf: () => 'Real Name' }))?.name).toBe('Shadow')
    expect(replyQuote(msg({ replyTo: { messageId: 'q1', content: 'a', senderId: 'me' } }), sources())?.name).toBe('Me Myself')
    expect(replyQuote(msg({ replyTo: { messageId: 'q1', content: 'a', senderId: 'u3' } }), sources())?.name).toBe('对方')
  })

  it('names the other side by the bot chat name in a bot private chat', () => {
    const bot = sources({ isBotPrivateConversation: true })
    const quote = (nameOf: ReplyQuoteSources['nameOf'], senderId = 'u3') => replyQuote(msg({ replyTo: { messageId: 'q1', content: 'a', senderId } }), { ...bot, nameOf })?.name
    expect(quote(() => '')).toBe('Helper Bot')
    expect(quote(() => 'Unknown User')).toBe('Helper Bot')
    expect(quote(() => '对方')).toBe('Helper Bot')
    expect(quote(() => 'Weather Bot')).toBe('Weather Bot')
    expect(quote(() => '', 'me')).toBe('Me Myself')
  })
})
