import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, ref } from 'vue'
import type { QuotedMessage } from './quote'
import { TEXT_BLOCKED, TEXT_REMOVED_FROM_GROUP } from './sendErrors'
import { sendAsTyped } from './sendAsTyped'
import { useComposer, type ComposerSendInput } from './useComposer'

function setup(refuse: (input: ComposerSendInput) => unknown) {
  const sent: ComposerSendInput[] = []
  const errors: string[] = []
  let composer!: ReturnType<typeof useComposer>
  mount(
    defineComponent({
      setup() {
        composer = useComposer({
          conversationId: ref('c1'),
          anonymous: ref(false),
          quoted: ref<QuotedMessage | null>(null),
          send: async (input) => {
            sent.push(input)
            const err = refuse(input)
            if (err) throw err
            return {}
          },
          showError: (t) => errors.push(t),
          sendFrame: () => {},
          isConnected: () => true,
          typingEnabled: () => false,
          fetchPreview: async () => null,
        })
        return () => null
      },
    }),
  )
  return { composer, sent, errors }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('texts sent for the user (bot buttons, /start, the start parameter)', () => {
  it.each([
    ['blocked by the bot', { statusCode: 403, message: 'blocked by user' }, TEXT_BLOCKED],
    ['removed from the group', { statusCode: 403, message: '您已不在该群聊中' }, TEXT_REMOVED_FROM_GROUP],
  ])('a refusal (%s) shuts the input as for a typed message, and the draft stays', async (_n, refusal, reason) => {
    const s = setup((input) => (input.content === '/start' ? refusal : undefined))
    s.composer.inputText.value = 'half a thought'
    s.composer.showToolbar.value = true
    const p = sendAsTyped(s.composer, '  /start ')
    expect(s.composer.inputText.value).toBe('half a thought')
    expect(s.composer.showToolbar.value).toBe(false)
    await vi.runAllTimersAsync()
    await p
    expect(s.sent.map((x) => [x.content, x.messageType])).toEqual([['/start', 'text']])
    expect(s.composer.sendBlockedReason.value).toBe(reason)
    expect(s.errors).toEqual([reason])
    // Shut now: the next button is refused before it is sent.
    await sendAsTyped(s.composer, 'Help')
    expect(s.sent).toHaveLength(1)
  })

  it('sends nothing for blank text', async () => {
    const s = setup(() => undefined)
    await sendAsTyped(s.composer, '   ')
    expect(s.sent).toEqual([])
  })
})
