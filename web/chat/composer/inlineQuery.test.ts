import { afterEach, describe, expect, it, vi } from 'vitest'
import { createInlineQuery, INLINE_DELAY_MS, inlineBotsOf, inlineTriggerAt, removeTrigger } from './inlineQuery'

describe('inline trigger', () => {
  const bots = ['gifbot']
  it.each<[string, string, number | null, { username: string; query: string } | null]>([
    ['at the start', '@gifbot cats', null, { username: 'gifbot', query: 'cats' }],
    ['after a space, the name in any case', 'hi @GifBot cats', null, { username: 'GifBot', query: 'cats' }],
    ['after an opening bracket', '(@gifbot x', null, { username: 'gifbot', query: 'x' }],
    ['after the ideographic space', '你好\u3000@gifbot 猫', null, { username: 'gifbot', query: '猫' }],
    ['an empty query', '@gifbot ', null, { username: 'gifbot', query: '' }],
    ['no space after the name yet', '@gifbot', null, null],
    ['inside a word', 'mail@gifbot cats', null, null],
    ['not an inline bot', '@otherbot cats', null, null],
    ['a line break after the at sign', '@gifbot ca\nts', null, null],
    ['the caret before the query', '@gifbot cats', 3, null],
    ['too long', `@gifbot ${'x'.repeat(400)}`, null, null],
  ])('%s', (_, text, caret, expected) => {
    const found = inlineTriggerAt(text, caret ?? text.length, bots)
    expect(found ? { username: found.username, query: found.query } : null).toEqual(expected)
  })

  it('reads the inline bots of a bot chat and of a group', () => {
    expect(inlineBotsOf({ conversationType: 'user', isBot: true, bot: { username: '@GifBot', supports_inline_queries: true } })).toEqual(['gifbot'])
    expect(inlineBotsOf({ conversationType: 'user', bot: { username: 'x', supports_inline_queries: false } })).toEqual([])
    expect(inlineBotsOf({ conversationType: 'user', bot: null })).toEqual([])
    expect(inlineBotsOf({ conversationType: 'group', groupBotCommands: [{ username: 'A', supports_inline_queries: true }, { username: 'b' }, 'junk'] })).toEqual(['a'])
  })

  it('removes the trigger from where its at sign stands to the caret', () => {
    const text = 'see @gifbot cats and more'
    const trigger = inlineTriggerAt(text, 16, ['gifbot'])!
    expect(removeTrigger(text, trigger)).toEqual({ text: 'see  and more', caret: 4 })
  })
})

describe('inline query controller', () => {
  afterEach(() => vi.useRealTimers())

  function setup() {
    vi.useFakeTimers()
    const postQuery = vi.fn()
    const choose = vi.fn()
    const q = createInlineQuery({ conversationId: () => 'c1', bots: () => ['gifbot'], postQuery, t: (k) => k, choose })
    return { q, postQuery, choose }
  }
  const type = (q: ReturnType<typeof setup>['q'], text: string) => q.handleInput(text, text.length)

  it('sends one query 300 ms after typing stops, with the name as typed', async () => {
    const { q, postQuery } = setup()
    postQuery.mockResolvedValue({ success: true, data: { inline_query_id: 'q1' } })
    type(q, '@GifBot c')
    await vi.advanceTimersByTimeAsync(200)
    type(q, '@GifBot cats')
    await vi.advanceTimersByTimeAsync(INLINE_DELAY_MS - 1)
    expect(postQuery).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(postQuery).toHaveBeenCalledTimes(1)
    expect(postQuery).toHaveBeenCalledWith({ conversation_id: 'c1', bot_username: 'GifBot', query: 'cats', offset: '' })
    expect(q.visible.value).toBe(true)
    expect(q.loading.value).toBe(true)
  })

  it('takes only the answer for the latest query; a late reply of an older request is dropped', async () => {
    const { q, postQuery } = setup()
    let first: (v: unknown) => void = () => undefined
    postQuery.mockReturnValueOnce(new Promise((r) => (first = r))).mockResolvedValueOnce({ success: true, data: { inline_query_id: 'new' } })
    type(q, '@gifbot a')
    await vi.advanceTimersByTimeAsync(INLINE_DELAY_MS)
    type(q, '@gifbot ab')
    await vi.advanceTimersByTimeAsync(INLINE_DELAY_MS)
    first({ success: true, data: { inline_query_id: 'old' } })
    await vi.advanceTimersByTimeAsync(0)
    q.handleAnswer({ inline_query_id: 'old', results: [{ id: '1', title: 'stale' }] })
    expect(q.items.value).toEqual([])
    q.handleAnswer({ data: { inline_query_id: 'new', results: [{ id: '2', title: 'Cats', description: 'd', message_text: ' meow ' }] } })
    expect(q.items.value.map((r) => r.title)).toEqual(['Cats'])
    expect(q.loading.value).toBe(false)
  })

  it('shows the refusal, and closes when the trigger goes away', async () => {
    const { q, postQuery } = setup()
    postQuery.mockResolvedValue({ success: true, data: {} })
    type(q, '@gifbot x')
    await vi.advanceTimersByTimeAsync(INLINE_DELAY_MS)
    expect(q.errorMsg.value).toBe('chat.bot.inlineError')
    type(q, 'plain text')
    expect(q.visible.value).toBe(false)
    type(q, '@gifbot y')
    type(q, '')
    await vi.advanceTimersByTimeAsync(INLINE_DELAY_MS)
    expect(postQuery).toHaveBeenCalledTimes(1)
  })

  it('moves with the arrows and sends the active result on Enter', async () => {
    const { q, postQuery, choose } = setup()
    postQuery.mockResolvedValue({ success: true, data: { inline_query_id: 'q' } })
    type(q, '@gifbot x')
    await vi.advanceTimersByTimeAsync(INLINE_DELAY_MS)
    q.handleAnswer({ inline_query_id: 'q', results: [{ id: 'a' }, { id: 'b' }] })
    const key = (k: string, shiftKey = false) => q.handleKeydown(new KeyboardEvent('keydown', { key: k, shiftKey }))
    expect(key('ArrowUp')).toBe(true)
    expect(q.activeIndex.value).toBe(1)
    expect(key('Enter', true)).toBe(false)
    expect(key('Enter')).toBe(true)
    expect(choose).toHaveBeenCalledWith(expect.objectContaining({ id: 'b' }))
    expect(key('Escape')).toBe(true)
    expect(q.visible.value).toBe(false)
  })
})
