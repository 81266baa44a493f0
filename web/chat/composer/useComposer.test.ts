import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, nextTick, ref } from 'vue'
import type { LinkPreview } from './linkPreview'
import type { QuotedMessage } from './quote'
import { TEXT_BLOCKED, TEXT_CONTENT_FILTERED, TEXT_REMOVED_FROM_GROUP, TEXT_SEND_RETRY } from './sendErrors'
import { useComposer, type ComposerSendInput } from './useComposer'

type Sent = ComposerSendInput & { at: number }

function setup(opts: { fail?: (input: ComposerSendInput, index: number) => unknown; connected?: boolean; preview?: LinkPreview | null } = {}) {
  const sent: Sent[] = []
  const errors: string[] = []
  const frames: Record<string, unknown>[] = []
  const conversationId = ref('c1')
  const anonymous = ref(false)
  const quoted = ref<QuotedMessage | null>(null)
  const connected = ref(opts.connected ?? true)
  let composer!: ReturnType<typeof useComposer>
  const wrapper = mount(
    defineComponent({
      setup() {
        composer = useComposer({
          conversationId,
          anonymous,
          quoted,
          send: async (input) => {
            const index = sent.length
            sent.push({ ...input, at: Date.now() })
            const err = await opts.fail?.(input, index)
            if (err) throw err
            return {}
          },
          showError: (t) => errors.push(t),
          sendFrame: (_type, fields) => frames.push(fields.data as Record<string, unknown>),
          isConnected: () => connected.value,
          typingEnabled: () => true,
          fetchPreview: async (url) => (opts.preview === undefined ? null : opts.preview && { ...opts.preview, url }),
        })
        return () => null
      },
    }),
  )
  return { composer, sent, errors, frames, conversationId, anonymous, quoted, connected, wrapper }
}

const quote: QuotedMessage = { id: 'm9', content: 'quoted text', senderId: 'u2', sender: { id: 'u2', nickname: 'Bob', username: 'bob' } }

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

async function sendAll(c: ReturnType<typeof useComposer>, builder?: (piece: string) => Record<string, unknown> | null) {
  const p = c.sendMessage(builder)
  await vi.runAllTimersAsync()
  await p
}

describe('sending text', () => {
  it('sends 2,500 characters as 2,000 and 500, 150 ms apart, the quote on the first only', async () => {
    const s = setup()
    s.quoted.value = quote
    s.anonymous.value = true
    s.composer.inputText.value = 'a'.repeat(2500)
    await sendAll(s.composer, () => ({ mentionAll: true }))
    expect(s.sent.map((m) => (m.content as string).length)).toEqual([2000, 500])
    expect(s.sent[1]!.at - s.sent[0]!.at).toBeGreaterThanOrEqual(150)
    expect(s.sent[0]!.metadata).toMatchObject({ replyToMessageId: 'm9', replyToContent: 'quoted text', replyToSenderId: 'u2', isAnonymous: true, mentionAll: true })
    expect(s.sent[0]!.metadata!.replyToSender).toEqual({ nickname: 'Bob', username: 'bob', name: '' })
    expect(s.sent[1]!.metadata).toEqual({ isAnonymous: true, mentionAll: true })
    expect(s.composer.inputText.value).toBe('')
    expect(s.quoted.value).toBeNull()
  })

  it('keeps only the unsent pieces when the second one fails, and drops the sent quote', async () => {
    const text = `${'a'.repeat(1500)}\n${'b'.repeat(1000)}\n${'c'.repeat(1800)}`
    const s = setup({ fail: (_i, index) => (index === 1 ? Object.assign(new Error(''), { statusCode: 500 }) : null) })
    s.quoted.value = quote
    s.composer.inputText.value = text
    await sendAll(s.composer)
    expect(s.sent).toHaveLength(2)
    expect(s.composer.inputText.value).toBe(`${'b'.repeat(1000)}\n${'c'.repeat(1800)}`)
    expect(s.quoted.value).toBeNull()
    expect(s.errors).toEqual([TEXT_SEND_RETRY])
  })

  it('keeps the whole text and the quote when the first piece fails', async () => {
    const s = setup({ fail: () => new Error('服务繁忙') })
    s.quoted.value = quote
    s.composer.inputText.value = '  hello  '
    await sendAll(s.composer)
    expect(s.composer.inputText.value).toBe('hello')
    expect(s.quoted.value).toEqual(quote)
    expect(s.errors).toEqual(['服务繁忙'])
  })

  it.each([
    { name: 'removed from the group', err: { statusCode: 403, message: '您已不在该群聊中' }, text: TEXT_REMOVED_FROM_GROUP, blocks: true },
    { name: 'blocked by the peer', err: { statusCode: 403, message: 'blocked by user' }, text: TEXT_BLOCKED, blocks: true },
    { name: 'blocked without a status', err: { message: '对方已将你拉黑' }, text: TEXT_BLOCKED, blocks: true },
    { name: 'filtered without a text', err: { statusCode: 400, message: '', contentFiltered: true }, text: TEXT_CONTENT_FILTERED, blocks: false },
    { name: 'filtered with the service text', err: { statusCode: 400, message: '含有敏感词', contentFiltered: true }, text: '含有敏感词', blocks: false },
    { name: 'a 403 about something else', err: { statusCode: 403, message: '您已被禁言' }, text: '您已被禁言', blocks: false },
  ])('$name', async ({ err, text, blocks }) => {
    const s = setup({ fail: () => err })
    s.composer.inputText.value = 'hi'
    await sendAll(s.composer)
    expect(s.errors).toEqual([text])
    expect(s.composer.sendBlockedReason.value).toBe(blocks ? text : null)
    if (!blocks) return
    // Blocked: the next try is refused before it is sent, until the conversation changes.
    await sendAll(s.composer)
    expect(s.sent).toHaveLength(1)
    expect(s.errors).toEqual([text, text])
    s.conversationId.value = 'c2'
    await nextTick()
    expect(s.composer.sendBlockedReason.value).toBeNull()
  })

  it.each([
    { name: 'kept as failed', kind: 'failed' },
    { name: 'queued for resend', kind: 'queued' },
  ])('a middle piece $name comes back with every later piece, its kept copy withdrawn', async ({ kind }) => {
    const text = `${'a'.repeat(1500)}\n${'b'.repeat(1000)}\n${'c'.repeat(1800)}`
    const withdraw = vi.fn(async () => {})
    const s = setup({ fail: (_i, index) => (index === 1 ? Object.assign(new Error('网络错误'), { kind, withdraw }) : null) })
    s.composer.inputText.value = text
    await sendAll(s.composer)
    expect(s.sent).toHaveLength(2)
    expect(withdraw).toHaveBeenCalledTimes(1)
    expect(s.composer.inputText.value).toBe(`${'b'.repeat(1000)}\n${'c'.repeat(1800)}`)
    expect(s.errors).toEqual(['网络错误'])
    // The next press sends the failed piece first, then the one after it.
    await sendAll(s.composer)
    expect(s.sent.slice(2).map((m) => (m.content as string)[0])).toEqual(['b', 'c'])
  })

  it('keeps the last piece the store holds as failed there, for its retry', async () => {
    const text = `${'a'.repeat(1500)}\n${'b'.repeat(1000)}`
    const withdraw = vi.fn(async () => {})
    const s = setup({ fail: (_i, index) => (index === 1 ? Object.assign(new Error('网络错误'), { kind: 'failed', withdraw }) : null) })
    s.composer.inputText.value = text
    await sendAll(s.composer)
    expect(withdraw).not.toHaveBeenCalled()
    expect(s.composer.inputText.value).toBe('')
  })

  it('a send queued behind a failed one comes back after it instead of overtaking it', async () => {
    let release!: () => void
    const s = setup({
      fail: (_i, index) => (index === 0 ? new Promise<Error>((r) => (release = () => r(new Error('x')))) : null),
    })
    s.composer.inputText.value = 'first'
    const one = s.composer.sendMessage()
    s.composer.inputText.value = 'second'
    const two = s.composer.sendMessage()
    await vi.advanceTimersByTimeAsync(0)
    release()
    await vi.runAllTimersAsync()
    await Promise.all([one, two])
    expect(s.sent.map((m) => m.content)).toEqual(['first'])
    expect(s.composer.inputText.value).toBe('first\nsecond')
  })

  it('frees the input at once: text typed during a send stays, and sends go out in order', async () => {
    const s = setup()
    s.composer.inputText.value = 'first'
    const one = s.composer.sendMessage()
    expect(s.composer.inputText.value).toBe('')
    s.composer.inputText.value = 'second'
    const two = s.composer.sendMessage()
    s.composer.inputText.value = 'still typing'
    await vi.runAllTimersAsync()
    await Promise.all([one, two])
    expect(s.sent.map((m) => m.content)).toEqual(['first', 'second'])
    expect(s.composer.inputText.value).toBe('still typing')
  })

  it('stops a queued send once an earlier one set a block reason, and gives its text back', async () => {
    const s = setup({ fail: (input) => (input.content === 'first' ? { statusCode: 403, message: '你已被移出群聊' } : null) })
    s.composer.inputText.value = 'first'
    const one = s.composer.sendMessage()
    s.composer.inputText.value = 'second'
    const two = s.composer.sendMessage()
    await vi.runAllTimersAsync()
    await Promise.all([one, two])
    expect(s.sent.map((m) => m.content)).toEqual(['first'])
    expect(s.composer.inputText.value).toBe('first\nsecond')
    expect(s.errors).toEqual([TEXT_REMOVED_FROM_GROUP, TEXT_REMOVED_FROM_GROUP])
  })

  it('sends nothing for blank text and ignores a second call while sending', async () => {
    const s = setup()
    s.composer.inputText.value = '   '
    await sendAll(s.composer)
    expect(s.sent).toHaveLength(0)
    s.composer.inputText.value = 'a'.repeat(2100)
    const first = s.composer.sendMessage()
    const second = s.composer.sendMessage()
    await vi.runAllTimersAsync()
    await Promise.all([first, second])
    expect(s.sent).toHaveLength(2)
  })
})

describe('link previews when sending', () => {
  const preview: LinkPreview = { url: '', title: 'Example', description: 'd', image: '', siteName: 'example.com' }

  async function withPreview(text: string) {
    const s = setup({ preview })
    s.composer.inputText.value = text
    await vi.advanceTimersByTimeAsync(400)
    expect(s.composer.linkPreview.value?.title).toBe('Example')
    return s
  }

  it('sends a lone address as a link-preview message', async () => {
    const s = await withPreview('  https://example.com/a  ')
    await sendAll(s.composer)
    expect(s.sent).toEqual([
      expect.objectContaining({ messageType: 'link-preview', content: 'https://example.com/a', metadata: { linkPreview: expect.objectContaining({ url: 'https://example.com/a' }) } }),
    ])
  })

  it('sends a bare domain alone as the preview address', async () => {
    const s = await withPreview('docs.example.com/a')
    await sendAll(s.composer)
    expect(s.sent[0]).toMatchObject({ messageType: 'link-preview', content: 'https://docs.example.com/a' })
  })

  it('keeps the rest of the text: text pieces with the preview on the piece holding the address', async () => {
    const s = await withPreview(`${'x'.repeat(1990)}\nsee https://example.com/a`)
    await sendAll(s.composer)
    expect(s.sent.map((m) => m.messageType)).toEqual(['text', 'text'])
    expect(s.sent[0]!.metadata!.linkPreview).toBeUndefined()
    expect(s.sent[1]).toMatchObject({ content: 'see https://example.com/a', metadata: { linkPreview: { title: 'Example' } } })
  })

  it('sends text when there is a quote or a mention', async () => {
    const s = await withPreview('https://example.com/a')
    s.quoted.value = quote
    await sendAll(s.composer)
    expect(s.sent[0]).toMatchObject({ messageType: 'text', metadata: { replyToMessageId: 'm9', linkPreview: { title: 'Example' } } })

    const m = await withPreview('https://example.com/b')
    await sendAll(m.composer, () => ({ mentions: [{ userId: 'u1', name: 'x' }], mentionAll: false }))
    expect(m.sent[0]!.messageType).toBe('text')
  })

  it('sends plain text once the strip was closed', async () => {
    const s = await withPreview('https://example.com/a')
    s.composer.dismissPreview()
    await sendAll(s.composer)
    expect(s.sent[0]).toMatchObject({ messageType: 'text' })
    expect(s.sent[0]!.metadata!.linkPreview).toBeUndefined()
  })
})

describe('typing frames', () => {
  it('sends typing on input and stops 3,000 ms after the last one', async () => {
    const s = setup()
    s.composer.inputText.value = 'h'
    s.composer.sendTypingStatus()
    await vi.advanceTimersByTimeAsync(2000)
    s.composer.sendTypingStatus()
    await vi.advanceTimersByTimeAsync(2999)
    expect(s.frames.map((f) => f.isTyping)).toEqual([true, true])
    await vi.advanceTimersByTimeAsync(1)
    expect(s.frames).toEqual([
      { conversationId: 'c1', isTyping: true, isAnonymous: false },
      { conversationId: 'c1', isTyping: true, isAnonymous: false },
      { conversationId: 'c1', isTyping: false, isAnonymous: false },
    ])
  })

  it('sends nothing for blank text or while disconnected', async () => {
    const s = setup({ connected: false })
    s.composer.inputText.value = 'hi'
    s.composer.sendTypingStatus()
    await vi.advanceTimersByTimeAsync(3000)
    s.connected.value = true
    s.composer.inputText.value = '  '
    s.composer.sendTypingStatus()
    await vi.advanceTimersByTimeAsync(3000)
    expect(s.frames).toEqual([])
  })
})

describe('counter', () => {
  it.each([
    [1500, false, false, 1],
    [1501, true, false, 1],
    [2000, true, false, 1],
    [2001, true, true, 2],
    [4001, true, true, 3],
  ])('%i characters', (n, counter, over, pieces) => {
    const s = setup()
    s.composer.inputText.value = 'x'.repeat(n)
    expect([s.composer.showCounter.value, s.composer.overLimit.value, s.composer.pieceCount.value]).toEqual([counter, over, pieces])
  })
})

describe('input height', () => {
  it('follows the content up to 120 px and returns to its natural height after a send', async () => {
    const s = setup()
    const area = document.createElement('textarea')
    let contentHeight = 0
    Object.defineProperty(area, 'scrollHeight', { get: () => contentHeight })
    s.composer.textarea.value = area
    for (const [content, px] of [[40, '40px'], [119, '119px'], [120, '120px'], [300, '120px'], [60, '60px']] as const) {
      contentHeight = content
      s.composer.autoResizeTextarea()
      expect(area.style.height).toBe(px)
    }
    contentHeight = 300
    s.composer.autoResizeTextarea()
    s.composer.inputText.value = 'hi'
    await sendAll(s.composer)
    expect(area.style.height).toBe('')
  })
})
