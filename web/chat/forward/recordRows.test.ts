import { describe, expect, it } from 'vitest'
import type { Message } from '@/models/message'
import { cardMessageOf, recordRows, recordsOf, recordTitle, type RecordBody } from './recordRows'
import { openChatRecordViewer, chatRecordMessage, forwardRequest, requestForward } from './dialogState'

const t = (key: string) => `<${key}>`
const bodyOf = (entry: Record<string, unknown>): RecordBody => recordRows([entry], t)[0].body

describe('chat-record rows', () => {
  it.each<[string, Record<string, unknown>, RecordBody]>([
    ['text', { messageType: 'text', content: 'hi' }, { kind: 'text', text: 'hi' }],
    ['image from its url', { messageType: 'image', imageUrl: 'http://x/a.png', content: 'ignored' }, { kind: 'image', url: 'http://x/a.png' }],
    ['image from its content', { messageType: 'image', content: 'http://x/b.png' }, { kind: 'image', url: 'http://x/b.png' }],
    ['image from a script address', { messageType: 'image', imageUrl: 'javascript:alert(1)' }, { kind: 'text', text: '<chat.messagePreview.image>' }],
    ['music without a name', { messageType: 'music', metadata: {} }, { kind: 'file', name: '<chat.messagePreview.music>' }],
    ['voice, rounded', { messageType: 'audio', metadata: { fileUrl: 'http://x/v.webm', duration: 3.6 } }, { kind: 'voice', url: 'http://x/v.webm', seconds: 4 }],
    ['voice from an http content', { messageType: 'audio', content: 'https://x/v.ogg' }, { kind: 'voice', url: 'https://x/v.ogg', seconds: 0 }],
    ['voice with no url', { messageType: 'audio', content: 'javascript:alert(1)' }, { kind: 'voice', url: '', seconds: 0 }],
    ['video', { messageType: 'video' }, { kind: 'text', text: '<chat.messagePreview.video>' }],
    ['location', { messageType: 'location', content: '' }, { kind: 'text', text: '<chat.messagePreview.location>' }],
    ['other: the preview', { messageType: 'share', preview: '[分享]', content: 'x' }, { kind: 'text', text: '[分享]' }],
    ['other: nothing', { messageType: 'weird' }, { kind: 'text', text: '<chat.messagePreview.unknown>' }],
  ])('%s', (_, entry, body) => {
    expect(bodyOf(entry)).toEqual(body)
  })

  it('reads a card from metadata.card, metadata.cardData as JSON, or the content', () => {
    expect(bodyOf({ messageType: 'card', metadata: { card: { type: 'friend', userId: 'u1', userName: 'A' } } })).toMatchObject({ kind: 'card', card: { userId: 'u1' } })
    expect(bodyOf({ messageType: 'card', metadata: { cardData: '{"userId":"u2","enterpriseName":"E"}' } })).toMatchObject({ kind: 'card', card: { userId: 'u2', type: 'enterprise' } })
    expect(bodyOf({ messageType: 'card', content: '{"type":"friend","userId":"u3"}' })).toMatchObject({ kind: 'card', card: { userId: 'u3' } })
    expect(bodyOf({ messageType: 'card', content: 'not a card' })).toEqual({ kind: 'text', text: '<chat.messagePreview.card>' })
  })

  it('a pressed card becomes a card message carrying the card both ways', () => {
    const [row] = recordRows([{ id: 'm1', senderId: 's', messageType: 'card', metadata: { card: { type: 'friend', userId: 'u1' } } }], t)
    const m = cardMessageOf(row.body as Extract<RecordBody, { kind: 'card' }>, row, 'c1')
    expect(m).toMatchObject({ messageType: 'card', conversationId: 'c1', metadata: { card: { userId: 'u1' }, cardData: { userId: 'u1' } } })
    expect(JSON.parse(String(m.content))).toEqual({ type: 'friend', userId: 'u1' })
  })

  it('names, title and the records list', () => {
    expect(recordRows([{ messageType: 'text', content: 'x' }], t)[0].senderName).toBe('<common.unknownUser>')
    const msg = { content: '[聊天记录]', metadata: { title: 'T', records: [{ id: 'a' }, 'junk', { id: 'b' }] } } as unknown as Message
    expect(recordsOf(msg).map((r) => r.id)).toEqual(['a', 'b'])
    expect(recordTitle(msg, t)).toBe('T')
    expect(recordTitle({ content: '', metadata: {} } as unknown as Message, t)).toBe('<chat.chatRecord.title>')
    expect(recordsOf({ content: '{"records":[{"id":"z"}]}', metadata: {} } as unknown as Message).map((r) => r.id)).toEqual(['z'])
  })
})

describe('dialog state', () => {
  const m = { id: '1', conversationId: 'c' } as Message
  it('resolves the forward when the dialog settles; a second request ends the first as not sent', async () => {
    const first = requestForward([m], 'one-by-one')
    const second = requestForward([m], 'merge')
    await expect(first).resolves.toBe(false)
    expect(forwardRequest.value?.mode).toBe('merge')
    forwardRequest.value?.settle(true)
    await expect(second).resolves.toBe(true)
    expect(forwardRequest.value).toBe(null)
    await expect(requestForward([], 'merge')).resolves.toBe(false)
  })

  it('opens the record viewer with the message', () => {
    openChatRecordViewer(m)
    expect(chatRecordMessage.value).toBe(m)
  })
})
