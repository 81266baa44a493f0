// The quoted message of a reply, and the reply fields it gives the first sent piece.
import type { Message, MessageSender } from '@/models/message'

export interface QuotedMessage {
  id: string
  content: Message['content']
  sender?: MessageSender | null
  senderId: string
}

/** A quote of `message`; an anonymous message is quoted under its alias, never its sender. */
export function quoteOf(message: Message): QuotedMessage {
  const profile = message.metadata?.anonymousProfile
  const nickname = profile && typeof profile.nickname === 'string' ? profile.nickname : ''
  if (message.metadata?.isAnonymous && nickname) {
    const id = `anon:${message.id}`
    return {
      id: message.id,
      content: message.content,
      sender: { id, username: nickname, nickname, name: nickname, avatar: '', isAnonymous: true, anonymousProfile: profile },
      senderId: id,
    }
  }
  return { id: message.id, content: message.content, sender: message.sender ?? null, senderId: message.senderId }
}

export function quoteText(content: Message['content']): string {
  if (typeof content === 'string') return content
  if (content && typeof content === 'object' && typeof (content as { text?: unknown }).text === 'string') return (content as { text: string }).text
  return ''
}

/** The first 50 characters of the quoted text, or null when it has none. */
export function quotePreview(content: Message['content']): string | null {
  const text = quoteText(content)
  if (!text) return null
  const chars = Array.from(text)
  return chars.length > 50 ? `${chars.slice(0, 50).join('')}...` : text
}

export function replyFields(quote: QuotedMessage): Record<string, unknown> {
  const fields: Record<string, unknown> = {
    replyToMessageId: quote.id,
    replyToContent: quoteText(quote.content),
    replyToSenderId: quote.senderId,
  }
  const s = quote.sender
  if (s) {
    const profile = s.profile && typeof s.profile === 'object' ? (s.profile as { nickname?: unknown }) : null
    const nickname = s.nickname || (typeof profile?.nickname === 'string' ? profile.nickname : '')
    fields.replyToSender = { nickname, username: s.username ?? '', name: s.name ?? '' }
  }
  return fields
}
