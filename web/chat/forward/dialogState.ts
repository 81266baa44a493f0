// The forward dialog and the chat-record viewer are drawn once by the conversation page; the
// actions open them through this state. `requestForward` resolves when the dialog closes: true
// when the forward went out to at least one conversation.
import { shallowRef } from 'vue'
import type { Message } from '@/models/message'
import type { ForwardMode } from './forwardSend'

export interface ForwardRequest {
  messages: Message[]
  mode: ForwardMode
  settle(done: boolean): void
}

export const forwardRequest = shallowRef<ForwardRequest | null>(null)
export const chatRecordMessage = shallowRef<Message | null>(null)

export function requestForward(messages: Message[], mode: ForwardMode): Promise<boolean> {
  if (!messages.length) return Promise.resolve(false)
  forwardRequest.value?.settle(false)
  return new Promise<boolean>((resolve) => {
    const request: ForwardRequest = {
      messages,
      mode,
      settle: (done) => {
        if (forwardRequest.value === request) forwardRequest.value = null
        resolve(done)
      },
    }
    forwardRequest.value = request
  })
}

export function openChatRecordViewer(message: Message): void {
  chatRecordMessage.value = message
}

export function closeChatRecordViewer(): void {
  chatRecordMessage.value = null
}
