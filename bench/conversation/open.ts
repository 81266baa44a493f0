// Opening a conversation whose whole history the client already holds (store and offline cache),
// beside one of 50 messages: the real conversation page, stores and IndexedDB cache, with the
// service answered in the page. window.__openChat(kind) times the route change to the first
// screen and counts the drawn rows, then again after jumping to the oldest message.
import { createApp, defineComponent, h } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter, RouterView } from 'vue-router'
import { i18n } from '@/core/i18n'
import { type Conversation } from '@/models/conversation'
import { type Message, mapHistoryMessage } from '@/models/message'
import { offlineCache } from '@/messaging/cache'
import { encodeChatRouteId } from '@/messaging/chatRoute'
import { useConversationStore } from '@/messaging/conversationStore'
import { useMessageStore } from '@/messaging/messageStore'
import { messagePreview } from '@/messaging/preview'
import { provideMessageStoreServices } from '@/messaging/store/services'
import Chat from '@/chat/pages/Chat.vue'

type Rec = Record<string, unknown>

interface OpenResult {
  kind: string
  messages: number
  firstScreenMs: number
  rows: number
  rowsAtOldest: number
}

declare global {
  interface Window {
    __ready?: boolean | { error: string }
    __openChat?: (kind: 'big' | 'small', profile?: boolean) => Promise<OpenResult>
  }
}

const params = new URLSearchParams(location.search)
const N = Number(params.get('messages') ?? 100_000)
const ME = 'a0a0a0a0a0a0a0a0a0a0a0a0'
const PEER = 'b0b0b0b0b0b0b0b0b0b0b0b0'
const hex = (n: number, width = 24) => n.toString(16).padStart(width, '0')
const SIZES = { big: N, small: 50 }
const IDS = { big: hex(0xc001), small: hex(0xc002) }

/** Newest first, as the service pages them. */
function history(kind: 'big' | 'small'): Rec[] {
  const n = SIZES[kind]
  const base = Date.now() - n * 60_000
  const out: Rec[] = []
  for (let i = n - 1; i >= 0; i--) {
    const mine = i % 3 === 0
    out.push({
      id: hex((kind === 'big' ? 0x1000000 : 0x2000000) + i),
      conversationId: IDS[kind],
      senderId: mine ? ME : PEER,
      sender: { id: mine ? ME : PEER, nickname: mine ? 'Me' : 'Peer', username: mine ? 'me' : 'peer' },
      content: `message ${i}: the quick brown fox jumps over the lazy dog`,
      messageType: 'text',
      status: 'read',
      timestamp: base + i * 60_000,
      metadata: { sequence: i + 1 },
    })
  }
  return out
}

const frames = () => new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())))

async function setup() {
  const pinia = createPinia()
  setActivePinia(pinia)
  const held = { big: history('big'), small: history('small') }
  const byId = (id: string) => (id === IDS.big ? held.big : held.small)
  const ok = <T>(data: T) => Promise.resolve({ success: true, data })
  provideMessageStoreServices({
    messageAPI: {
      sendTextMessage: () => Promise.resolve({ success: false, message: 'offline' }),
      getMessageHistory: (id, page, limit) => ok({ messages: byId(id).slice((page - 1) * limit, page * limit) }),
      // A window around one message, newest first, as the service answers a link to it.
      getMessageContext: (id, messageId, before, after) => {
        const list = byId(id)
        const i = list.findIndex((m) => String(m.id) === messageId)
        if (i < 0) return ok({ messages: [] })
        const from = Math.max(0, i - after)
        const to = Math.min(list.length, i + before + 1)
        return ok({ messages: list.slice(from, to), context: { hasOlder: to < list.length, hasNewer: from > 0, cursor: { type: 'sequence' } } })
      },
      getMessageHistoryCursor: () => ok({ messages: [] }),
    },
    conversationAPI: { getConversations: () => ok({ conversations: [] }), markConversationAsRead: () => ok({}) },
    cache: offlineCache,
    currentUser: () => ({ id: ME, username: 'me', nickname: 'Me' }),
    currentEnterpriseId: () => null,
    includeCsVisitorInTotals: () => false,
    isConnected: () => true,
    isBlacklisted: () => false,
    securityLog: () => {},
    mapConversation: (item) => item as unknown as Conversation,
    mapHistoryMessage: (item) => mapHistoryMessage(item),
    messagePreview: (m) => messagePreview(m),
    senderDisplayName: () => '',
    conversationDetails: { get: () => null, remove: () => {} },
    removeGroup: () => {},
    patchBadgeConversations: () => {},
    toastWarning: () => {},
    t: (k) => k,
    now: () => Date.now(),
  })
  offlineCache.setCurrentUserId(ME)
  await offlineCache.clearAll()
  const store = useMessageStore()
  const details = useConversationStore()
  const lists: Record<string, Message[]> = {}
  for (const kind of ['big', 'small'] as const) {
    const oldestFirst = [...held[kind]].reverse()
    await offlineCache.saveMessages(IDS[kind], oldestFirst)
    lists[IDS[kind]] = oldestFirst.map((r) => mapHistoryMessage(r))
    const newest = held[kind][0]
    // The conversation's details as the service gave them: the page asks the service only for
    // conversations it knows nothing of, and leaves those it cannot find.
    details.addOrUpdateConversation({ id: IDS[kind], type: 'private', name: kind === 'big' ? 'Long history' : 'Short history', targetId: PEER })
    await store.addConversation({
      id: IDS[kind],
      conversationType: 'private',
      type: 'private',
      name: kind === 'big' ? 'Long history' : 'Short history',
      targetId: PEER,
      unreadCount: 0,
      lastActiveTime: Number(newest.timestamp),
      lastMessageTime: Number(newest.timestamp),
    } as unknown as Conversation)
  }
  store.messages = { ...store.messages, ...lists }

  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/', component: defineComponent({ render: () => h('div') }) },
      { path: '/chat/:id', name: 'Chat', component: Chat },
    ],
  })
  const app = createApp(defineComponent({ render: () => h(RouterView) }))
  app.use(pinia).use(router).use(i18n)
  await router.push('/')
  app.mount('#app')

  window.__openChat = async (kind, profile = false) => {
    const newestId = String(held[kind][0].id)
    if (profile) console.profile('open')
    const t0 = performance.now()
    await router.push(`/chat/${encodeChatRouteId(IDS[kind])}`)
    // The first screen: the newest message drawn with the load finished.
    for (;;) {
      await new Promise((r) => requestAnimationFrame(r))
      if (document.getElementById(`message-${newestId}`) && !document.querySelector('[data-test=list-loading]')) break
    }
    const firstScreenMs = performance.now() - t0
    if (profile) console.profileEnd('open')
    const rows = document.querySelectorAll('[data-test=message]').length
    // Jumping to the oldest message the way a link to it does: the page's focus on one message.
    const oldestId = String(held[kind][held[kind].length - 1].id)
    await router.push({ path: `/chat/${encodeChatRouteId(IDS[kind])}`, query: { focusMessageId: oldestId } })
    for (let i = 0; i < 600 && !document.getElementById(`message-${oldestId}`); i++) await frames()
    await frames()
    const rowsAtOldest = document.getElementById(`message-${oldestId}`) ? document.querySelectorAll('[data-test=message]').length : -1
    return { kind, messages: store.getMessagesByConversationId(IDS[kind]).length, firstScreenMs, rows, rowsAtOldest }
  }
}

setup().then(
  () => (window.__ready = true),
  (e) => (window.__ready = { error: String(e?.stack ?? e) }),
)
