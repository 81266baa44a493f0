import { describe, expect, it } from 'vitest'
import {
  buildSenderBlock,
  deriveReplyTo,
  mapHistoryMessage,
  messageImageUrl,
  normalizeMessage,
  ownSenderBlock,
  shouldApplyStatus,
  timeOf,
  toMillis,
} from './message'

describe('toMillis', () => {
  const iso = '2024-03-05T10:00:00.000Z'
  const date = new Date(iso)
  it.each([
    ['seconds number', 1_700_000_000, 1_700_000_000_000],
    ['milliseconds number', 1_700_000_000_000, 1_700_000_000_000],
    ['exactly 1e12 stays', 1e12, 1e12],
    ['zero is not seconds', 0, 0],
    ['negative stays', -5, -5],
    ['digit text as seconds', '1700000000', 1_700_000_000_000],
    ['digit text as milliseconds', '1700000000123', 1_700_000_000_123],
    ['ISO text stays text', iso, iso],
    ['empty text gives none', '', undefined],
    ['NaN gives none', Number.NaN, undefined],
    ['null gives none', null, undefined],
    ['object gives none', { t: 1 }, undefined],
  ])('%s', (_label, input, expected) => {
    expect(toMillis(input)).toEqual(expected)
  })

  it('keeps a date object itself', () => {
    expect(toMillis(date)).toBe(date)
  })

  it('compares unparsable times as 0, or now where a time is required', () => {
    expect(timeOf('not a time')).toBe(0)
    const before = Date.now()
    expect(timeOf('not a time', 'now')).toBeGreaterThanOrEqual(before)
    expect(timeOf(iso)).toBe(date.getTime())
    expect(timeOf(1_700_000_000)).toBe(1_700_000_000_000)
  })
})

describe('normalizeMessage and the history mapper', () => {
  const audioFile = { file: { url: 'https://cdn.test/a.mp3', name: 'song.mp3', size: 2048, mimeType: 'audio/mpeg' } }
  const videoFile = { file: { url: 'https://cdn.test/v.mp4', name: 'clip.mp4', size: 4096, mimeType: 'video/mp4' } }

  // raw record → expected parts of the message
  const cases: Array<[string, Record<string, unknown>, Record<string, unknown>]> = [
    ['plain text', { messageType: 'text', content: 'hi' }, { messageType: 'text', content: 'hi', metadata: {} }],
    ['missing type is text', { content: 'hi' }, { messageType: 'text', content: 'hi' }],
    ['declared type is lower-cased', { messageType: 'IMAGE', content: 'x', metadata: { fileUrl: 'https://cdn.test/i.png' } }, { messageType: 'image', imageUrl: 'https://cdn.test/i.png' }],
    [
      'JSON audio file in a text becomes music with the file in metadata',
      { messageType: 'text', content: JSON.stringify(audioFile) },
      { messageType: 'music', content: 'song.mp3', metadata: { fileUrl: 'https://cdn.test/a.mp3', fileSize: 2048, fileName: 'song.mp3', mimeType: 'audio/mpeg' } },
    ],
    ['JSON video file becomes video and keeps the object', { messageType: 'text', content: JSON.stringify(videoFile) }, { messageType: 'video', content: videoFile, videoUrl: 'https://cdn.test/v.mp4' }],
    ['voice-marked file is audio', { content: { voice: true, file: { url: 'u', name: 'v.ogg', mimeType: 'audio/ogg' } } }, { messageType: 'audio', content: 'v.ogg' }],
    ['stray file id becomes empty', { messageType: 'file', content: '123456' }, { messageType: 'file', content: '' }],
    ['stray file id becomes the file name', { messageType: 'file', content: '123456', metadata: { fileName: 'a.pdf' } }, { content: 'a.pdf' }],
    ['file text becomes the file name', { messageType: 'file', content: 'report.pdf' }, { content: 'report.pdf', metadata: { fileName: 'report.pdf' } }],
    [
      'top-level file fields move into metadata, metadata wins',
      { messageType: 'text', content: 'x', fileUrl: 'https://f/top', fileName: 'top.bin', fileSize: 9, metadata: { mimeType: 'application/zip' } },
      { messageType: 'file', metadata: { fileUrl: 'https://f/top', fileName: 'top.bin', fileSize: 9, mimeType: 'application/zip' } },
    ],
    ['metadata with an image file decides a text', { messageType: 'text', content: '', metadata: { fileUrl: 'https://f/p', mimeType: 'image/png' } }, { messageType: 'image', imageUrl: 'https://f/p' }],
    ['non-object metadata becomes an object', { content: 'x', metadata: ['a'] }, { metadata: {} }],
    ['null metadata becomes an object', { content: 'x', metadata: null }, { metadata: {} }],
    ['a JSON array text stays text', { content: '["a"]' }, { content: '["a"]', messageType: 'text' }],
    ['system text is parsed', { messageType: 'system', content: '{"system":{"action":"user_leave"}}' }, { content: { system: { action: 'user_leave' } } }],
    ['system text that is not JSON stays', { messageType: 'system', content: 'group renamed' }, { content: 'group renamed' }],
    ['content with a system block is a system message', { content: { system: { action: 'x' } } }, { messageType: 'system' }],
    ['location object from latitude', { content: { latitude: 1, longitude: 2 } }, { messageType: 'location' }],
    ['broken location text stays text', { messageType: 'location', content: '{lat' }, { content: '{lat' }],
    ['link preview keeps the text of an object', { messageType: 'link-preview', content: { text: 'see', url: 'u' } }, { content: 'see' }],
    ['image object fills the file URL', { messageType: 'image', content: { image: { url: 'https://f/i.jpg' } } }, { metadata: { fileUrl: 'https://f/i.jpg' }, imageUrl: 'https://f/i.jpg' }],
    ['unknown declared type stays', { messageType: 'rich-text', content: '<b>x</b>' }, { messageType: 'rich-text' }],
    ['status defaults to sent', { content: 'x' }, { status: 'sent', readBy: [] }],
    ['seconds timestamp is read as seconds', { content: 'x', timestamp: 1_700_000_000 }, { timestamp: 1_700_000_000_000 }],
    ['digit text timestamp', { content: 'x', timestamp: '1700000000000' }, { timestamp: 1_700_000_000_000 }],
    ['ISO timestamp stays', { content: 'x', timestamp: '2024-01-01T00:00:00Z' }, { timestamp: '2024-01-01T00:00:00Z' }],
    ['unnormalisable timestamp is kept raw', { content: 'x', timestamp: { $date: 1 } }, { timestamp: { $date: 1 } }],
    ['stringified object image URL is not an address', { messageType: 'image', content: 'x', imageUrl: '[object Object]', metadata: { originalImageUrl: 'https://f/o.png' } }, { imageUrl: 'https://f/o.png' }],
  ]

  it.each(cases)('%s', (_label, raw, expected) => {
    const message = mapHistoryMessage({ id: 'm1', conversationId: 'c1', senderId: 'u1', ...raw })
    expect(message).toMatchObject(expected)
  })

  it('never leaves an image address on non-image messages', () => {
    const m = mapHistoryMessage({ id: 'm', messageType: 'file', content: 'a.png', imageUrl: 'https://f/a.png' })
    expect(m.imageUrl).toBeUndefined()
  })

  it('does not mutate the raw record', () => {
    const raw = { id: 'm', messageType: 'file', content: 'doc.pdf', metadata: { mimeType: 'application/pdf' } }
    const copy = structuredClone(raw)
    normalizeMessage(raw)
    expect(raw).toEqual(copy)
  })

  it('reads ids embedded as objects', () => {
    const m = mapHistoryMessage({ _id: 'm9', conversationId: 'c', senderId: { _id: 'u7' }, content: 'x' })
    expect(m).toMatchObject({ id: 'm9', senderId: 'u7' })
  })
})

describe('reply reference', () => {
  it.each([
    ['null replyTo means none, whatever the metadata', { replyTo: null, metadata: { replyToMessageId: 'r' } }, undefined],
    ['object replyTo with an embedded sender id', { replyTo: { messageId: 'r1', senderId: { _id: 'u2' }, sender: { name: 'A' } } }, { messageId: 'r1', content: '', senderId: 'u2', sender: { name: 'A' } }],
    ['metadata keys', { metadata: { replyToMessageId: 'r2', replyToContent: 'hi', replyToSenderId: 5 } }, { messageId: 'r2', content: 'hi', senderId: '5', sender: undefined }],
    ['nothing', { metadata: {} }, undefined],
  ])('%s', (_label, raw, expected) => {
    expect(deriveReplyTo(raw as Record<string, unknown>)).toEqual(expected)
  })
})

describe('status order', () => {
  it.each([
    ['sending', 'sent', true],
    ['sent', 'delivered', true],
    ['read', 'delivered', false],
    ['sent', 'sent', false],
    ['sent', 'failed', false],
    ['failed', 'sending', true],
    ['failed', 'read', true],
    ['weird', 'failed', false],
  ])('%s → %s applies: %s', (current, next, applies) => {
    expect(shouldApplyStatus(current, next)).toBe(applies)
  })
})

describe('sender blocks', () => {
  it('names a pushed sender by the resolved name, then the block, then 用户', () => {
    expect(buildSenderBlock({ id: 'u1', nickname: 'Nick', name: 'Block' }, 'u1', 'Group Name').name).toBe('Group Name')
    expect(buildSenderBlock({ profile: { nickname: 'Prof' } }, 'u1')).toMatchObject({ id: 'u1', nickname: 'Prof', name: 'Prof' })
    expect(buildSenderBlock({ username: ' ' }, 'u1').name).toBe('用户')
    expect(buildSenderBlock(undefined, 'u3')).toEqual({ id: 'u3' })
  })

  it("names the user's own messages by nickname, username, else 我", () => {
    expect(ownSenderBlock({ id: 'me', username: 'un', profile: { nickname: 'Me' } }, 'a.png')).toEqual({ id: 'me', name: 'Me', avatar: 'a.png' })
    expect(ownSenderBlock({ id: 'me', username: 'un' }, '').name).toBe('un')
    expect(ownSenderBlock({ id: 'me' }, '').name).toBe('我')
  })

  it('prefers the video rule when an image message has no image address', () => {
    expect(messageImageUrl({ messageType: 'image', content: 'https://f/x', metadata: {} })).toBe('https://f/x')
  })
})
