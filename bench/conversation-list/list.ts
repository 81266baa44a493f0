// The conversation list page (the real Messages page, virtualised) over a store of N
// conversations, beside a plain render of 500 of the same rows: time to the first screen, rows in
// the page, and the re-render after one new message moves the oldest conversation to the top.
// Results land on window.__bench.
import { createApp, h, nextTick, shallowRef, type App } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter, RouterView } from 'vue-router'
import { i18n } from '@/core/i18n'
import { useMessageStore } from '@/messaging/messageStore'
import { conversation, provideConversationServices } from '../support/conversationFixture'
import { frame, until } from '../support/frames'
import Messages from '@/home/pages/Messages.vue'
import PlainList from './PlainList.vue'

interface Result {
  conversations: number
  firstScreenMs: number
  rowsInDom: number
  updateMs: number
  storeMs: number
  plainRows: number
  plainFirstScreenMs: number
  plainUpdateMs: number
}
declare global {
  interface Window {
    __bench?: Result | { error: string }
  }
}

const N = Number(new URLSearchParams(location.search).get('conversations') ?? 10_000)
const PLAIN = 500
const firstRowId = (root: Element) => root.querySelector('[data-test=conversation-item]')?.getAttribute('data-conversation-id') ?? ''

async function run(): Promise<Result> {
  setActivePinia(createPinia())
  const all = Array.from({ length: N }, (_, i) => conversation(i, N))
  provideConversationServices(all)
  const store = useMessageStore()
  // The whole list is held by the store, as after paging through it.
  await store.fetchConversations({ page: 1, limit: N })

  const host = document.getElementById('app')!
  const listEl = document.createElement('div')
  listEl.className = 'half'
  host.append(listEl)
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/messages', name: 'Messages', component: Messages }, { path: '/:p(.*)*', component: { render: () => null } }] })
  await router.push('/messages')
  await router.isReady()

  // The virtualised page: time from mount to its first rows on screen.
  let t0 = performance.now()
  const app: App = createApp({ render: () => h(RouterView) })
  app.use(router).use(i18n)
  app.mount(listEl)
  await until(() => listEl.querySelectorAll('[data-test=conversation-item]').length > 0)
  await frame()
  const firstScreenMs = performance.now() - t0
  const rowsInDom = listEl.querySelectorAll('[data-test=conversation-item]').length

  const oldest = all[0]
  const now = Date.now() + 1000
  // The store's own part (merging the change, sorting) is measured apart: the comparison is of
  // the re-render that follows, as the plain list re-renders after its own list changed.
  const s0 = performance.now()
  await store.updateConversation(oldest.id, { lastMessage: '新消息', lastMessageTime: now, lastActiveTime: now })
  store.sortConversations()
  const storeMs = performance.now() - s0
  t0 = performance.now()
  await until(() => firstRowId(listEl) === oldest.id)
  const updateMs = performance.now() - t0

  // The reference: 500 rows rendered plainly.
  const plainEl = document.createElement('div')
  plainEl.className = 'half'
  host.append(plainEl)
  const rows = shallowRef([...all].sort((a, b) => b.lastActiveTime - a.lastActiveTime).slice(0, PLAIN))
  t0 = performance.now()
  const plain = createApp({ render: () => h(PlainList, { rows: rows.value }) })
  plain.use(i18n)
  plain.mount(plainEl)
  await nextTick()
  await frame()
  const plainFirstScreenMs = performance.now() - t0
  const plainRows = plainEl.querySelectorAll('[data-test=conversation-item]').length

  const moved = rows.value[PLAIN - 1]
  t0 = performance.now()
  rows.value = [{ ...moved, lastMessage: '新消息', lastMessageTime: now, lastActiveTime: now }, ...rows.value.slice(0, PLAIN - 1)]
  await until(() => firstRowId(plainEl) === moved.id)
  const plainUpdateMs = performance.now() - t0

  return { conversations: N, firstScreenMs, rowsInDom, updateMs, storeMs, plainRows, plainFirstScreenMs, plainUpdateMs }
}

run().then(
  (r) => (window.__bench = r),
  (e) => (window.__bench = { error: e instanceof Error ? `${e.message}\n${e.stack}` : String(e) }),
)
