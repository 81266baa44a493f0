// Conversation details that pages load one at a time (the chat page, group pages, service-desk
// views). The message store's list stays the conversation list; this one only fills its gaps.

import { defineStore } from 'pinia'
import { announceLoaded } from '@/core/loadedParts'
import { computed, ref } from 'vue'

export interface ConversationDetail {
  id: string
  unreadCount?: number
  [key: string]: unknown
}

function idOf(item: Record<string, unknown> | null | undefined): string {
  const raw = item?.id ?? item?.conversationId ?? item?._id
  return raw === undefined || raw === null ? '' : String(raw)
}

export const useConversationStore = defineStore('conversation', () => {
  const conversations = ref<ConversationDetail[]>([])
  const byId = computed(() => new Map(conversations.value.map((c) => [c.id, c])))

  function getConversationById(id: unknown): ConversationDetail | undefined {
    return id === undefined || id === null ? undefined : byId.value.get(String(id))
  }

  /** Inserts, or merges over the stored entry; a stored unread count of 0 is not raised again. */
  function addOrUpdateConversation(item: Record<string, unknown> | null | undefined): ConversationDetail | undefined {
    const id = idOf(item)
    if (!item || !id) return undefined
    const stored = byId.value.get(id)
    if (!stored) {
      const added: ConversationDetail = { ...item, id }
      conversations.value = [...conversations.value, added]
      return added
    }
    const merged: ConversationDetail = { ...stored, ...item, id }
    const incoming = Number(item.unreadCount)
    if (stored.unreadCount === 0 && Number.isFinite(incoming) && incoming > 0) merged.unreadCount = 0
    conversations.value = conversations.value.map((c) => (c.id === id ? merged : c))
    return merged
  }

  function removeConversation(id: unknown): void {
    const key = String(id ?? '')
    if (!byId.value.has(key)) return
    conversations.value = conversations.value.filter((c) => c.id !== key)
  }

  function clearUnreadCount(id: unknown): void {
    const key = String(id ?? '')
    const stored = byId.value.get(key)
    if (!stored || stored.unreadCount === 0) return
    conversations.value = conversations.value.map((c) => (c.id === key ? { ...c, unreadCount: 0 } : c))
  }

  function reset(): void {
    conversations.value = []
  }

  return { conversations, getConversationById, addOrUpdateConversation, removeConversation, clearUnreadCount, reset }
})

export type ConversationStore = ReturnType<typeof useConversationStore>

announceLoaded('conversationStore', useConversationStore)
