// The group member list (the real GroupMembers page, pages of 30 in a virtual list) and the
// add-member picker (the real GroupAddMember page, every candidate at once) over a group of N
// members, beside a plain render of 500 member rows, in the same run. The service is answered in
// the page by the request layer's adapter. Results land on window.__bench.
import { createApp, h, nextTick, type App } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter, RouterView } from 'vue-router'
import type { AxiosAdapter, InternalAxiosRequestConfig } from 'axios'
import { i18n } from '@/core/i18n'
import { service } from '@/core/request'
import GroupMembers from '@/groups/pages/GroupMembers.vue'
import GroupAddMember from '@/groups/pages/GroupAddMember.vue'

interface Result {
  members: number
  membersFirstScreenMs: number
  membersFirstRows: number
  membersLoaded: number
  membersRowsAtEnd: number
  pickerFirstScreenMs: number
  pickerRows: number
  pickerCandidates: number
  plainMs: number
  plainRows: number
}
declare global {
  interface Window {
    __bench?: Result | { error: string }
  }
}

const N = Number(new URLSearchParams(location.search).get('members') ?? 2000)
const PLAIN = 500
const GROUP = 'g0000000000000000000001'
const SURNAMES = '王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡'
const GIVEN = '伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉兰萍红鹏飞建文辉'
const hex = (n: number) => n.toString(16).padStart(24, '0')

const person = (i: number, base: number) => ({
  id: hex(base + i),
  username: `user${base + i}`,
  nickname: SURNAMES[i % SURNAMES.length] + GIVEN[(i * 7) % GIVEN.length] + (i % 2 ? GIVEN[(i * 13) % GIVEN.length] : ''),
  avatar: '',
})
const members = Array.from({ length: N }, (_, i) => ({ ...person(i, 0xa0000), userId: hex(0xa0000 + i), role: i === 0 ? 'owner' : i < 6 ? 'admin' : 'member', memberStatus: 'active' }))
// The picker's candidates: as many contacts as members, none of them in the group yet.
const contacts = Array.from({ length: N }, (_, i) => person(i, 0xc0000))

let pagesServed = 0
const adapter: AxiosAdapter = async (config: InternalAxiosRequestConfig) => {
  const url = new URL(String(config.url), 'http://bench')
  const q = { ...Object.fromEntries(url.searchParams), ...(config.params ?? {}) } as Record<string, unknown>
  let data: unknown = {}
  if (url.pathname.endsWith(`/groups/${GROUP}/members`)) {
    const page = Number(q.page ?? 1)
    const limit = Number(q.limit ?? 30)
    pagesServed++
    data = { members: members.slice((page - 1) * limit, page * limit), pagination: { page, limit, total: N, pages: Math.ceil(N / limit) } }
  } else if (url.pathname.includes('contacts')) {
    data = { friends: contacts, colleagues: [] }
  }
  return { data: { code: 200, success: true, message: 'ok', data }, status: 200, statusText: 'OK', headers: {}, config }
}

const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()))
// Vue renders on the next tick; the layout is forced so its cost is counted.
async function until(check: () => boolean): Promise<void> {
  await nextTick()
  document.body.getBoundingClientRect()
  for (let i = 0; i < 4000 && !check(); i++) {
    await frame()
    document.body.getBoundingClientRect()
  }
  if (!check()) throw new Error('timed out')
}

/** Resolves as soon as `check` holds after a change under `el` (not at the next frame). */
function appeared(el: HTMLElement, check: () => boolean): Promise<void> {
  return new Promise((resolve, reject) => {
    if (check()) return resolve()
    const timer = setTimeout(() => (observer.disconnect(), reject(new Error('timed out'))), 60_000)
    const observer = new MutationObserver(() => {
      if (!check()) return
      observer.disconnect()
      clearTimeout(timer)
      resolve()
    })
    observer.observe(el, { childList: true, subtree: true })
  })
}

async function mountPage(path: string, rowSelector: string): Promise<{ el: HTMLElement; ms: number; app: App }> {
  const el = document.createElement('div')
  el.className = 'half'
  document.getElementById('app')!.append(el)
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/group-members/:id', component: GroupMembers },
      { path: '/group-add-member/:id', component: GroupAddMember },
      { path: '/:p(.*)*', component: { render: () => null } },
    ],
  })
  await router.push(path)
  await router.isReady()
  const t0 = performance.now()
  const app = createApp({ render: () => h(RouterView) })
  app.use(router).use(i18n)
  const shown = appeared(el, () => el.querySelectorAll(rowSelector).length > 0)
  app.mount(el)
  await shown
  // As the plain render: its layout and the frame that paints it are counted.
  document.body.getBoundingClientRect()
  await frame()
  return { el, ms: performance.now() - t0, app }
}

/** 500 member rows rendered plainly (avatar letter, name, username): the reference. */
async function plainRender(keep = true): Promise<{ ms: number; rows: number }> {
  const plainEl = document.createElement('div')
  plainEl.className = 'half'
  plainEl.style.overflowY = 'auto'
  document.getElementById('app')!.append(plainEl)
  const t0 = performance.now()
  const plain = createApp({
    render: () =>
      h(
        'div',
        members.slice(0, PLAIN).map((m) =>
          h('div', { key: m.userId, class: 'plain-row', style: 'height:60px;display:flex;gap:12px;align-items:center' }, [
            h('span', { style: 'width:32px;height:32px;border-radius:50%;background:#4a90d9;color:#fff;display:inline-flex;align-items:center;justify-content:center' }, m.nickname[0]),
            h('span', m.nickname),
            h('span', `@${m.username}`),
          ]),
        ),
      ),
  })
  plain.mount(plainEl)
  await nextTick()
  document.body.getBoundingClientRect()
  await frame()
  const ms = performance.now() - t0
  const rows = plainEl.querySelectorAll('.plain-row').length
  if (!keep) {
    plain.unmount()
    plainEl.remove()
  }
  return { ms, rows }
}

async function run(): Promise<Result> {
  setActivePinia(createPinia())
  service.defaults.adapter = adapter

  // One unmeasured pass of each, so that neither side pays the first mount's one-off costs
  // (catalogue compilation, component set-up, code warm-up) for the other.
  for (const path of [`/group-members/${GROUP}`, `/group-add-member/${GROUP}`]) {
    const warm = await mountPage(path, '[data-testid=member-row], [data-testid=pick-row]')
    warm.app.unmount()
    warm.el.remove()
  }
  await plainRender(false)
  pagesServed = 0

  // The member list: first screen, then scrolled to the end until every page is in.
  const list = await mountPage(`/group-members/${GROUP}`, '[data-testid=member-row]')
  const membersFirstRows = list.el.querySelectorAll('[data-testid=member-row]').length
  const scroller = list.el.querySelector<HTMLElement>('[data-testid=virtual-rows]')!
  const pages = Math.ceil(N / 30)
  await until(() => {
    scroller.scrollTop = scroller.scrollHeight
    scroller.dispatchEvent(new Event('scroll'))
    return pagesServed >= pages && scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight < 2
  })
  await frame()
  const membersRowsAtEnd = list.el.querySelectorAll('[data-testid=member-row]').length
  const membersLoaded = Math.round(scroller.firstElementChild!.getBoundingClientRect().height / 60)
  list.app.unmount()
  list.el.remove()

  // The add-member picker: every contact at once, the group's members left out.
  const picker = await mountPage(`/group-add-member/${GROUP}`, '[data-testid=pick-row]')
  const pickerRows = picker.el.querySelectorAll('[data-testid=pick-row]').length
  const pickerScroller = picker.el.querySelector<HTMLElement>('[data-testid=virtual-rows]')!
  const pickerCandidates = Math.round(pickerScroller.firstElementChild!.getBoundingClientRect().height / 56)

  const plainRun = await plainRender()
  const plainMs = plainRun.ms
  const plainRows = plainRun.rows
  return {
    members: N,
    membersFirstScreenMs: list.ms,
    membersFirstRows,
    membersLoaded,
    membersRowsAtEnd,
    pickerFirstScreenMs: picker.ms,
    pickerRows,
    pickerCandidates,
    plainMs,
    plainRows,
  }
}

run().then(
  (r) => (window.__bench = r),
  (e) => (window.__bench = { error: e instanceof Error ? `${e.message}\n${e.stack}` : String(e) }),
)
