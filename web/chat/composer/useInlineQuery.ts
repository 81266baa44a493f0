// The inline-bot panel as the composer runs it: queries through the bot layer, answers from the
// realtime connection, a chosen result sent as a text message with its trigger then removed.
import { nextTick, onBeforeUnmount, watch, type Ref } from 'vue'
import { wsClient } from '@/realtime'
import { botAPI } from '../botAPI'
import { createInlineQuery, removeTrigger, type InlineResult } from './inlineQuery'

export interface InlineQueryDeps {
  conversationId: Ref<string>
  bots: Ref<readonly string[]>
  inputText: Ref<string>
  textarea: Ref<HTMLTextAreaElement | null>
  send(input: { conversationId: string; content: string; messageType: 'text' }): Promise<unknown>
  t(key: string): string
  showError(text: string): void
}

export function useInlineQuery(deps: InlineQueryDeps) {
  const q = createInlineQuery({
    conversationId: () => deps.conversationId.value,
    bots: () => deps.bots.value,
    postQuery: (body) => botAPI.postInlineQueryDraft(body),
    t: deps.t,
    choose: (r) => void choose(r),
  })

  async function choose(result: InlineResult): Promise<void> {
    const trigger = q.trigger.value
    const text = result.message_text.trim()
    if (!text || !trigger) return
    try {
      await deps.send({ conversationId: deps.conversationId.value, content: text, messageType: 'text' })
    } catch (e) {
      deps.showError((e instanceof Error && e.message) || deps.t('chat.sendFailed'))
      return
    }
    const next = removeTrigger(deps.inputText.value, trigger)
    deps.inputText.value = next.text
    q.close()
    void nextTick(() => deps.textarea.value?.setSelectionRange(next.caret, next.caret))
  }

  function handleInput(): void {
    const el = deps.textarea.value
    q.handleInput(deps.inputText.value, el ? (el.selectionStart ?? deps.inputText.value.length) : deps.inputText.value.length)
  }

  const onAnswer = (payload: unknown) => q.handleAnswer(payload)
  wsClient.on('bot_inline_query_answered', onAnswer)
  onBeforeUnmount(() => {
    wsClient.off('bot_inline_query_answered', onAnswer)
    q.close()
  })
  watch(deps.conversationId, () => q.close())

  return { ...q, handleInput, choose }
}

export type InlineQueryPanel = ReturnType<typeof useInlineQuery>
