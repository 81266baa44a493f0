// Shared pieces of the account page tests: a router over the real pages, the catalogues, and a
// scripted service behind the request layer's adapter.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h, KeepAlive, type Component } from 'vue'
import { createI18n } from 'vue-i18n'
import { createMemoryHistory, createRouter, RouterView, type Router } from 'vue-router'
import { catalogues } from '@/core/i18n'
import { service } from '@/core/request'
import { fakeService, type FakeHandler, type FakeService } from '@/core/testSupport'

const Blank = defineComponent({ name: 'Blank', render: () => h('div', { 'data-test': 'blank' }) })

export function makeRouter(pages: Record<string, [path: string, component: Component]>): Router {
  const named = Object.entries(pages).map(([name, [path, component]]) => ({ path, name, component }))
  const blanks = [
    ['Login', '/login'],
    ['Terms', '/terms'],
    ['PrivacyPolicy', '/privacy-policy'],
    ['Messages', '/messages'],
    ['Me', '/me'],
    ['ProfileAvatar', '/profile/avatar'],
    ['PendingApproval', '/pending-approval'],
    ['InitialSetup', '/auth/initial-setup'],
    ['Profile', '/profile'],
    ['Home', '/'],
  ]
    .filter(([name]) => !(name in pages))
    .map(([name, path]) => ({ path, name, component: Blank }))
  return createRouter({ history: createMemoryHistory(), routes: [...named, ...blanks, { path: '/:rest(.*)*', component: Blank }] })
}

export function testI18n() {
  return createI18n({
    legacy: false,
    locale: 'zh-CN',
    fallbackLocale: 'zh-CN',
    messages: catalogues as unknown as Record<string, Record<string, string>>,
    missingWarn: false,
    fallbackWarn: false,
  })
}

export function serve(handler: FakeHandler): FakeService {
  const svc = fakeService(handler)
  service.defaults.adapter = svc.adapter
  return svc
}

/** Mounts the router's view (inside the page cache, like the root view) at a path. */
export async function mountAt(router: Router, path: string, opts: { keepAlive?: string } = {}): Promise<VueWrapper> {
  await router.push(path)
  await router.isReady()
  const App = defineComponent({
    render: () =>
      h(RouterView, null, {
        default: ({ Component }: { Component: Component }) =>
          opts.keepAlive ? h(KeepAlive, { include: opts.keepAlive }, [Component ? h(Component) : null]) : Component ? h(Component) : null,
      }),
  })
  const wrapper = mount(App, { global: { plugins: [router, testI18n()] }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

/** The body of the last call of a path. */
export function lastBody<T = Record<string, unknown>>(svc: FakeService, url: string): T {
  const calls = svc.calls.filter((c) => c.url === url)
  return calls[calls.length - 1]?.data as T
}

/** Drags a slider captcha's handle all the way right. */
export async function slide(wrapper: VueWrapper): Promise<void> {
  const handle = wrapper.find('[role=slider]')
  await handle.trigger('pointerdown', { clientX: 0, button: 0, pointerId: 1, pointerType: 'mouse' })
  await handle.trigger('pointermove', { clientX: 150, pointerId: 1 })
  await handle.trigger('pointermove', { clientX: 400, pointerId: 1 })
  await handle.trigger('pointerup', { clientX: 400, pointerId: 1 })
  await flushPromises()
}
