// The contact list (the real Contacts page, virtualised) over N contacts, Chinese and Latin:
// the store's grouping beside the bare pinyin conversion of the same names, the first screen and
// the rows in the page, and a plain render of 1,000 rows for reference. Results land on
// window.__bench.
import { createApp, h, nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { pinyin } from 'pinyin-pro'
import { createMemoryHistory, createRouter, RouterView } from 'vue-router'
import { i18n } from '@/core/i18n'
import { groupContacts, contactDisplayName } from '@/contacts/contactRules'
import { useContactStore, type Contact } from '@/contacts/contactStore'
import Contacts from '@/contacts/pages/Contacts.vue'

declare global {
  interface Window {
    __bench?: Record<string, number> | { error: string }
  }
}

const N = Number(new URLSearchParams(location.search).get('contacts') ?? 10_000)
const PLAIN = 1000
const SURNAMES = '王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严覃武戴莫孔向汤'
const GIVEN = '伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉兰萍红鹏飞建文辉'
const LATIN = ['alice', 'Bob', 'carol', 'David', 'eve', 'Frank', 'grace', 'Heidi', 'ivan', 'Judy', 'mallory', 'Oscar', 'peggy', 'Trent', 'victor', 'Walter']
const hex = (n: number) => n.toString(16).padStart(24, '0')

function contact(i: number): Contact {
  const latin = i % 3 === 0
  const nickname = latin
    ? `${LATIN[i % LATIN.length]} ${i}`
    : SURNAMES[i % SURNAMES.length] + GIVEN[(i * 7) % GIVEN.length] + (i % 2 ? GIVEN[(i * 13) % GIVEN.length] : '')
  return { userId: hex(0xa0000 + i), username: `user${i}`, nickname, avatar: '', relationship: 'friend' }
}

const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()))
async function until(check: () => boolean): Promise<void> {
  await nextTick()
  document.body.getBoundingClientRect()
  for (let i = 0; i < 2000 && !check(); i++) {
    await frame()
    document.body.getBoundingClientRect()
  }
  if (!check()) throw new Error('timed out')
}

async function run(): Promise<Record<string, number>> {
  setActivePinia(createPinia())
  const friends = Array.from({ length: N }, (_, i) => contact(i))
  const names = friends.map((c) => contactDisplayName(c))

  // The bare conversion: each name's toneless pinyin, once, nothing else.
  let t0 = performance.now()
  let chars = 0
  for (const n of names) chars += pinyin(n, { toneType: 'none' }).length
  const bareMs = performance.now() - t0

  // The grouping the store does: letter and key per name, buckets, sorted.
  t0 = performance.now()
  const groups = groupContacts(friends)
  const groupingMs = performance.now() - t0

  const store = useContactStore()
  store.friends = friends

  const host = document.getElementById('app')!
  const listEl = document.createElement('div')
  listEl.className = 'half'
  host.append(listEl)
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/contacts', component: Contacts }, { path: '/:p(.*)*', component: { render: () => null } }] })
  await router.push('/contacts')
  await router.isReady()
  t0 = performance.now()
  const app = createApp({ render: () => h(RouterView) })
  app.use(router).use(i18n)
  app.mount(listEl)
  await until(() => listEl.querySelectorAll('[data-testid=contact-row]').length > 0)
  await frame()
  const firstScreenMs = performance.now() - t0
  const rowsInDom = listEl.querySelectorAll('[data-testid=contact-row]').length

  // The reference: 1,000 rows rendered plainly (name and badge, no avatar logic).
  const plainEl = document.createElement('div')
  plainEl.className = 'half'
  plainEl.style.overflowY = 'auto'
  host.append(plainEl)
  t0 = performance.now()
  const plain = createApp({
    render: () =>
      h(
        'div',
        friends.slice(0, PLAIN).map((c) => h('div', { key: c.userId, class: 'plain-row', style: 'height:64px' }, [h('span', contactDisplayName(c)), h('span', c.username)])),
      ),
  })
  plain.mount(plainEl)
  await nextTick()
  await frame()
  const plainMs = performance.now() - t0

  return { contacts: N, bareMs, groupingMs, letters: groups.length, chars, firstScreenMs, rowsInDom, plainMs, plainRows: plainEl.querySelectorAll('.plain-row').length }
}

run().then(
  (r) => (window.__bench = r),
  (e) => (window.__bench = { error: e instanceof Error ? `${e.message}\n${e.stack}` : String(e) }),
)
