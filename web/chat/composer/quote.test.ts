import { describe, expect, it } from 'vitest'
import type { Message } from '@/models/message'
import { quoteOf, quotePreview, replyFields } from './quote'

const msg = (over: Partial<Message>): Message =>
  ({ id: 'm7', conversationId: 'g1', senderId: 'u2', sender: { id: 'u2', nickname: 'Bob', username: 'bob' }, content: 'hello', messageType: 'text', status: 'sent', timestamp: 0, readBy: [], metadata: {}, ...over }) as Message

describe('quoting a message', () => {
  it('quotes an anonymous message under its alias, never its real sender', () => {
    const profile = { nickname: '神秘人', avatarColor: '#e67e22' }
    const q = quoteOf(msg({ metadata: { isAnonymous: true, anonymousProfile: profile } }))
    expect(q.id).toBe('m7')
    expect(q.senderId).toBe('anon:m7')
    expect(q.sender).toEqual({ id: 'anon:m7', username: '神秘人', nickname: '神秘人', name: '神秘人', avatar: '', isAnonymous: true, anonymousProfile: profile })
    // The reply fields sent with the first piece carry the alias too.
    expect(replyFields(q)).toEqual({ replyToMessageId: 'm7', replyToContent: 'hello', replyToSenderId: 'anon:m7', replyToSender: { nickname: '神秘人', username: '神秘人', name: '神秘人' } })
  })

  it('keeps the sender of an anonymous flag without an alias', () => {
    const q = quoteOf(msg({ metadata: { isAnonymous: true, anonymousProfile: {} } }))
    expect(q.senderId).toBe('u2')
    expect(q.sender?.nickname).toBe('Bob')
  })

  it.each([
    ['short text', 'hello', 'hello'],
    ['fifty characters', 'x'.repeat(50), 'x'.repeat(50)],
    ['cut after fifty', '字'.repeat(51), `${'字'.repeat(50)}...`],
    ['a text record', { text: 'from a record' }, 'from a record'],
    ['no text', { url: 'https://cdn.test/a.png' }, null],
    ['empty', '', null],
  ])('previews %s', (_name, content, preview) => {
    expect(quotePreview(content as Message['content'])).toBe(preview)
  })
})
