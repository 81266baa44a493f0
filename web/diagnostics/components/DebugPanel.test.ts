import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import { appEvents } from '@/core/events'
import { rootOverlays } from '@/core/overlays'
import { registerRequestSession } from '@/core/session'
import { POSITION_KEY, SIZE_KEY } from '../geometry'
import { useDebugPanel } from '../useDebugPanel'
import '../setup'

const Blank = defineComponent({ render: () => h('div') })
let wrapper: VueWrapper | null = null

// The root view's overlay slot, as App.vue draws it.
const Root = defineComponent({
  setup: () => () => h('div', rootOverlays('end').map((o) => h(o.component, { key: o.name }))),
})

async function mountRoot() {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/', component: Blank }, { path: '/ws-debug', component: Blank }] })
  await router.push('/')
  // The overlay loads the panel's module on first open; loaded here, it draws within the test's flush.
  await import('./DebugPanel.vue')
  const pinia = createPinia()
  setActivePinia(pinia)
  wrapper = mount(Root, { global: { plugins: [pinia, router] }, attachTo: document.body })
  return { router }
}

const panelEl = () => document.querySelector<HTMLElement>('[data-test="debug-panel"]')
const button = (text: string) => Array.from(document.querySelectorAll<HTMLButtonElement>('.debug-panel button')).find((b) => b.textContent?.trim() === text.trim())
const pointer = (type: string, target: EventTarget, x: number, y: number) => target.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: x, clientY: y }))

beforeEach(() => {
  localStorage.clear()
  Object.assign(window, { innerWidth: 1000, innerHeight: 800 })
  window.PointerEvent ??= MouseEvent as unknown as typeof PointerEvent
})
afterEach(() => {
  useDebugPanel().close()
  wrapper?.unmount()
  wrapper = null
  registerRequestSession(null)
  document.body.innerHTML = ''
})

describe('diagnostics panel', () => {
  it('the sign-in page\'s request opens it on "环境" with the six tabs; "×" closes it', async () => {
    await mountRoot()
    expect(panelEl()).toBeNull()
    // What the sign-in page's hold sends.
    expect(appEvents.listenerCount('diagnosticsRequested')).toBeGreaterThan(0)
    await appEvents.emit('diagnosticsRequested')
    await flushPromises()
    const el = panelEl()!
    expect(el.style.cssText).toContain('left: 300px')
    expect(el.style.cssText).toContain('top: 160px')
    expect(el.style.cssText).toContain('width: 400px')
    expect(Array.from(el.querySelectorAll('[role="tab"]')).map((t) => t.textContent?.trim())).toEqual(['环境', '日志', '网络', '网络测试', '权限', '操作'])
    expect(el.querySelector('[aria-selected="true"]')?.textContent?.trim()).toBe('环境')
    expect(el.querySelector('[data-test="env-client"]')?.textContent).toBe('网页版')
    const close = el.querySelector<HTMLButtonElement>('button[aria-label="关闭"]')!
    expect(close.textContent).toBe('×')
    close.click()
    await nextTick()
    expect(panelEl()).toBeNull()
  })

  it('dragging the header moves it inside the window and stores the place on release', async () => {
    await mountRoot()
    useDebugPanel().open()
    await flushPromises()
    const header = panelEl()!.querySelector('header')!
    pointer('pointerdown', header, 400, 170)
    pointer('pointermove', window, 2000, 100)
    await nextTick()
    expect(panelEl()!.style.left).toBe('600px')
    expect(localStorage.getItem(POSITION_KEY)).toBeNull()
    pointer('pointerup', window, 2000, 100)
    expect(JSON.parse(localStorage.getItem(POSITION_KEY)!)).toEqual({ x: 600, y: 90 })
    expect(JSON.parse(localStorage.getItem(SIZE_KEY)!)).toEqual({ w: 400, h: 480 })
  })

  it('the log tab follows new console lines and clears them', async () => {
    await mountRoot()
    useDebugPanel().open()
    await flushPromises()
    button('日志')!.click()
    await nextTick()
    const { appendCapturedLog } = await import('@/core/consoleCapture')
    appendCapturedLog('warn', ['login', { password: 'pw-secret' }])
    await nextTick()
    const entries = document.querySelector('[data-test="log-entries"]')!
    expect(entries.textContent).toContain('login {"password":"[redacted]"}')
    expect(entries.textContent).not.toContain('pw-secret')
    button('清空')!.click()
    await nextTick()
    expect(entries.textContent).toContain('暂无日志')
  })

  it('"打开 WebSocket 调试页" shows only while a token is held, and leaves for /ws-debug', async () => {
    const { router } = await mountRoot()
    useDebugPanel().open()
    await flushPromises()
    button('操作')!.click()
    await nextTick()
    expect(document.querySelector('[data-test="open-ws-debug"]')).toBeNull()
    useDebugPanel().close()
    await nextTick()
    registerRequestSession({ accessToken: () => 'tok', refresh: async () => {}, clear: () => {} })
    useDebugPanel().open()
    await flushPromises()
    button('操作')!.click()
    await nextTick()
    const open = document.querySelector<HTMLButtonElement>('[data-test="open-ws-debug"]')!
    expect(open.textContent).toBe(' 打开 WebSocket 调试页 ')
    open.click()
    await flushPromises()
    expect(panelEl()).toBeNull()
    expect(router.currentRoute.value.path).toBe('/ws-debug')
  })

  it('a failing upload ends in its result line, never an uncaught error', async () => {
    vi.spyOn(globalThis, 'fetch').mockRejectedValue(new TypeError('Failed to fetch'))
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: vi.fn().mockRejectedValue(new Error('denied')) } })
    await mountRoot()
    useDebugPanel().open()
    await flushPromises()
    button('操作')!.click()
    await nextTick()
    document.querySelector<HTMLButtonElement>('[data-test="upload"]')!.click()
    await flushPromises()
    expect(document.querySelector('[data-test="upload-result"]')?.textContent).toBe('上报失败: Failed to fetch')
  })
})
