import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createMemoryHistory, createRouter } from 'vue-router'
import { defineComponent } from 'vue'
import InAppBrowser from './pages/InAppBrowser.vue'
import { acceptBrowserUrl, frameSandbox, menuPosition, safeReturnTo } from './inAppBrowser'

describe('in-app browser rules', () => {
  it.each([
    ['https://example.com/a?b=1', 'example.com'],
    ['  http://example.com:8080/  ', 'example.com:8080'],
    ['javascript:alert(1)', null],
    ['file:///etc/passwd', null],
    ['data:text/html,hi', null],
    ['/relative/path', null],
    ['', null],
    [['https://a.test', 'https://b.test'], null],
  ])('accepts %j as %s', (raw, host) => expect(acceptBrowserUrl(raw)?.host ?? null).toBe(host))

  it.each([
    ['/chat/abc?x=1', '/chat/abc?x=1'],
    ['https://evil.test/', '/messages'],
    ['//evil.test/', '/messages'],
    ['/\\evil.test', '/messages'],
    ['chat/abc', '/messages'],
    ['/a\nb', '/messages'],
    [undefined, '/messages'],
  ])('returnTo %j closes to %s', (raw, to) => expect(safeReturnTo(raw)).toBe(to))

  it("takes the app's own origin from a framed page of that origin", () => {
    expect(frameSandbox(new URL('https://other.test/x'), 'https://app.test')).toContain('allow-same-origin')
    const own = frameSandbox(new URL('https://app.test/uploads/a.html'), 'https://app.test')
    expect(own).not.toContain('allow-same-origin')
    expect(own).toContain('allow-scripts')
  })

  it('keeps the menu 12 px inside the window, under its button or 64 px from the top', () => {
    expect(menuPosition({ bottom: 40, right: 420 }, 430)).toEqual({ top: 44, left: 258 })
    expect(menuPosition({ bottom: 40, right: 100 }, 430)).toEqual({ top: 44, left: 12 })
    expect(menuPosition(null, 430)).toEqual({ top: 64, left: 258 })
  })
})

async function open(query: Record<string, string>) {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/browser', component: InAppBrowser },
      { path: '/:rest(.*)*', component: defineComponent({ template: '<i />' }) },
    ],
  })
  await router.push({ path: '/browser', query })
  const w = mount(InAppBrowser, { global: { plugins: [router] } })
  await flushPromises()
  return { w, router }
}

describe('InAppBrowser page', () => {
  afterEach(() => vi.useRealTimers())

  it('frames an accepted URL sandboxed, without the referrer or top navigation', async () => {
    const { w } = await open({ url: 'https://example.com/x' })
    const frame = w.get('iframe')
    expect(frame.attributes('src')).toBe('https://example.com/x')
    expect(frame.attributes('referrerpolicy')).toBe('no-referrer')
    expect(frame.attributes('sandbox')).toContain('allow-scripts')
    expect(frame.attributes('sandbox')).not.toContain('top-navigation')
    expect(w.get('h1').text()).toBe('example.com')
  })

  it('shows the invalid-link view for a javascript: URL', async () => {
    const { w } = await open({ url: 'javascript:alert(1)' })
    expect(w.find('iframe').exists()).toBe(false)
    expect(w.text()).toContain('无效的链接')
    expect(w.get('h1').text()).toBe('浏览器')
  })

  it('closes to an in-app returnTo, and to /messages for an absolute one', async () => {
    const a = await open({ url: 'https://example.com', returnTo: '/contacts' })
    await a.w.get('button[aria-label="关闭"]').trigger('click')
    await flushPromises()
    expect(a.router.currentRoute.value.fullPath).toBe('/contacts')
    const b = await open({ url: 'https://example.com', returnTo: 'https://evil.test/' })
    await b.w.get('button[aria-label="关闭"]').trigger('click')
    await flushPromises()
    expect(b.router.currentRoute.value.fullPath).toBe('/messages')
  })

  it('shows the hint two seconds after mounting, for three seconds', async () => {
    vi.useFakeTimers()
    const { w } = await open({ url: 'https://example.com' })
    await vi.advanceTimersByTimeAsync(2000)
    expect(w.find('.iab-hint').exists()).toBe(true)
    await vi.advanceTimersByTimeAsync(3000)
    expect(w.find('.iab-hint').exists()).toBe(false)
  })
})
