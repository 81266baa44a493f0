// Fakes of the actions' surroundings for the unit tests.
import { vi } from 'vitest'
import type { Message } from '@/models/message'
import type { ActionDeps, ActionDialogs } from './deps'

type Rec = Record<string, unknown>

export function message(over: Partial<Message> = {}): Message {
  return {
    id: 'm1',
    conversationId: 'c1',
    senderId: 'me',
    content: 'hello',
    messageType: 'text',
    status: 'sent',
    timestamp: 1_800_000_000_000,
    readBy: [],
    metadata: {},
    ...over,
  }
}

export function fakeDeps(over: Partial<ActionDeps> = {}) {
  const lists: Record<string, Message[]> = {}
  const conversations: Rec[] = []
  const details = new Map<string, Rec>()
  const messageStore = {
    conversations,
    getMessagesByConversationId: (id: string) => lists[id] ?? [],
    removeMessages: vi.fn((cid: string, ids: readonly string[]) => {
      lists[cid] = (lists[cid] ?? []).filter((m) => !ids.includes(m.id))
    }),
    updateMessage: vi.fn((cid: string, id: string, changes: Partial<Message>) => {
      lists[cid] = (lists[cid] ?? []).map((m) => (m.id === id ? { ...m, ...changes } : m))
    }),
    markMessagesLocallyDeleted: vi.fn(async () => {}),
    clearConversationMessages: vi.fn((cid: string) => {
      lists[cid] = []
    }),
    deleteConversation: vi.fn(),
    addConversation: vi.fn(async (c: Rec) => {
      conversations.push(c)
    }),
    updateConversation: vi.fn(async () => {}),
    pinConversation: vi.fn(async () => {}),
    unpinConversation: vi.fn(async () => {}),
    fetchConversations: vi.fn(async () => ({ success: true })),
    sendMessage: vi.fn(async () => message()),
    currentUserId: () => 'me',
  }
  const conversationStore = {
    getConversationById: (id: string) => details.get(id),
    addOrUpdateConversation: vi.fn((item: Rec) => {
      const id = String(item.id)
      details.set(id, { ...(details.get(id) ?? {}), ...item })
    }),
    removeConversation: vi.fn((id: string) => details.delete(id)),
  }
  const dialogs = {
    confirm: vi.fn<ActionDialogs['confirm']>(async () => true),
    choice: vi.fn<ActionDialogs['choice']>(async () => null),
    prompt: vi.fn<ActionDialogs['prompt']>(async () => null),
  }
  const toast = { success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }
  const router = { push: vi.fn(async (_to: unknown) => {}), replace: vi.fn(async (_to: unknown) => {}), currentPath: () => '/chat/x' }
  let now = 1_800_000_060_000
  const deps = {
    router,
    messageStore,
    conversationStore,
    dialogs,
    toast,
    t: (key: string, params?: Record<string, unknown>) => (params ? `${key} ${JSON.stringify(params)}` : key),
    now: () => now,
    currentUserId: () => 'me',
    currentUserName: () => '小明',
    ...over,
  }
  return {
    deps: deps as unknown as ActionDeps,
    lists,
    conversations,
    details,
    messageStore,
    conversationStore,
    dialogs,
    toast,
    router,
    setNow: (v: number) => {
      now = v
    },
  }
}
