// The forward dialog over a store of N conversations (every other one without a name, so its
// row must fetch its user record), beside the conversation list's first screen on the same data
// in the same page: time to the first rows, rows in the page, and the user-record requests made
// on opening. Results land on window.__bench.
import { createApp, h } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter, RouterView } from 'vue-router'
import { i18n } from '@/core/i18n'
import { useMessageStore } from '@/messaging/messageStore'
import Messages from '@/home/pages/Messages.vue'
import ForwardMessageModal from '@/chat/forward/components/ForwardMessageModal.vue'
import type { Message } from '@/models/message'
import { conversation, provideConversationServices } from '../support/conversationFixture'
import { frame, until } from '../support/frames'

interface Result {
  conversations: number
  listFirstScreenMs: number
  listRows: number
  dialogFirstScreenMs: number
  dialogRows: number
  nameRequests: number
}
declare global {
  interface Window {
    __bench?: Result | { error: string }
  }
}

const N = Number(new URLSearchParams(location.search).get('conversations') ?? 10_000)

// User-record requests go nowhere here; they are only counted.
let nameRequests = 0
const open = XMLHttpRequest.prototype.open
XMLHttpRequest.prototype.open = function (this: XMLHttpRequest, method: string, url: string | URL, ...rest: unknown[]) {
  if (/\/users\/[^/?]+(\?|$)/.test(String(url))) nameRequests++
  return (open as (...a: unknown[]) => void).call(this, method, url, ...rest)
} as typeof XMLHttpRequest.prototype.open


async function run(): Promise<Result> {
  const pinia = createPinia()
  setActivePinia(pinia)
  const all = Array.from({ length: N }, (_, i) => conversation(i, N, i % 2 === 0))
  provideConversationServices(all)
  const store = useMessageStore()
  await store.fetchConversations({ page: 1, limit: N })
  const host = document.getElementById('app')!

  // The conversation list's first screen, the reference.
  const listEl = document.createElement('div')
  listEl.className = 'half'
  host.append(listEl)
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/messages', name: 'Messages', component: Messages }, { path: '/:p(.*)*', component: { render: () => null } }] })
  await router.push('/messages')
  await router.isReady()
  let t0 = performance.now()
  const list = createApp({ render: () => h(RouterView) })
  list.use(router).use(pinia).use(i18n)
  list.mount(listEl)
  await until(() => listEl.querySelectorAll('[data-test=conversation-item]').length > 0)
  await frame()
  const listFirstScreenMs = performance.now() - t0
  const listRows = listEl.querySelectorAll('[data-test=conversation-item]').length
  list.unmount()
  listEl.remove()

  // The dialog, opened over the same store.
  const message = { id: 'm1', conversationId: all[0].id, senderId: 'x', content: '转发的内容', messageType: 'text', timestamp: Date.now() } as unknown as Message
  const dialogEl = document.createElement('div')
  host.append(dialogEl)
  const before = nameRequests
  t0 = performance.now()
  const dialog = createApp({ render: () => h(ForwardMessageModal, { visible: true, message }) })
  dialog.use(pinia).use(i18n)
  dialog.mount(dialogEl)
  const rows = () => document.querySelectorAll('[data-test=forward-target]').length
  await until(() => rows() > 0)
  await frame()
  const dialogFirstScreenMs = performance.now() - t0
  const dialogRows = rows()
  // Requests the opening started, once the page is quiet.
  for (let i = 0; i < 10; i++) await frame()
  return { conversations: N, listFirstScreenMs, listRows, dialogFirstScreenMs, dialogRows, nameRequests: nameRequests - before }
}

run().then(
  (r) => (window.__bench = r),
  (e) => (window.__bench = { error: e instanceof Error ? `${e.message}\n${e.stack}` : String(e) }),
)
