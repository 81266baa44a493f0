import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import { i18n, setLocale } from '@/core/i18n'
import VeToastContainer from '../VeToastContainer.vue'
import NotificationBanner from '../NotificationBanner.vue'
import { setToastContainer, toast } from '@/core/toast'
import { bannerState, inAppBanner } from '@/core/banner'
import { handleFrontendUpdated, resetFrontendUpdateForTests } from '@/core/frontendUpdate'

const global = { plugins: [i18n], stubs: { transition: false } }

beforeEach(() => {
  setLocale('zh-CN')
})

describe('toast service', () => {
  let wrapper: VueWrapper
  beforeEach(() => {
    vi.useFakeTimers()
    document.body.innerHTML = ''
    wrapper = mount(VeToastContainer, { global, attachTo: document.body })
    setToastContainer(wrapper.vm as unknown as Parameters<typeof setToastContainer>[0])
  })
  afterEach(() => {
    wrapper.unmount()
    setToastContainer(null)
    vi.useRealTimers()
  })

  const toasts = () => Array.from(document.body.querySelectorAll('.toast'))

  it('a success toast given only a message shows for 3000 ms', async () => {
    const id = toast.success('已保存')
    expect(id).toBe(1)
    await nextTick()
    expect(toasts()).toHaveLength(1)
    expect(toasts()[0].classList.contains('toast--success')).toBe(true)
    expect(toasts()[0].getAttribute('aria-live')).toBe('polite')
    await vi.advanceTimersByTimeAsync(2999)
    expect(toasts()[0].textContent).toContain('已保存')
    await vi.advanceTimersByTimeAsync(1)
    await vi.advanceTimersByTimeAsync(400) // leave transition
    await nextTick()
    expect((wrapper.vm as unknown as { items: unknown[] }).items).toHaveLength(0)
  })

  it('an error toast with duration 0 and closable stays until its close button is used', async () => {
    toast.error({ message: '失败了', duration: 0, closable: true })
    toast.info({ message: '旧式关闭', showClose: true })
    await nextTick()
    const [err, info] = toasts()
    expect(err.getAttribute('aria-live')).toBe('assertive')
    expect(err.getAttribute('role')).toBe('alert')
    expect(err.classList.contains('toast--closable')).toBe(true)
    expect(info.classList.contains('toast--closable')).toBe(true)
    await vi.advanceTimersByTimeAsync(60_000)
    await nextTick()
    expect(toasts().some((t) => t.textContent?.includes('失败了'))).toBe(true)
    const close = err.querySelector('button')!
    expect(close.getAttribute('aria-label')).toBe('关闭')
    close.click()
    await vi.advanceTimersByTimeAsync(400)
    await nextTick()
    expect(toasts().some((t) => t.textContent?.includes('失败了'))).toBe(false)
  })

  it('ids count up; close removes at once; clearAll empties; the type is forced by the method', async () => {
    const a = toast.show('一')
    const b = toast.warning({ message: '二', type: 'success' })
    expect([a, b]).toEqual([1, 2])
    await nextTick()
    expect(toasts()[1].classList.contains('toast--warning')).toBe(true)
    toast.close(1)
    await nextTick()
    expect((wrapper.vm as unknown as { items: Array<{ id: number }> }).items.map((i) => i.id)).toEqual([2])
    toast.clearAll()
    await nextTick()
    expect((wrapper.vm as unknown as { items: unknown[] }).items).toHaveLength(0)
  })

  it('without a container the toast is dropped with a warning', () => {
    setToastContainer(null)
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    expect(toast.success('x')).toBeUndefined()
    expect(warn).toHaveBeenCalledWith('Toast container method addToast not found')
  })
})

describe('banner', () => {
  let wrapper: VueWrapper
  beforeEach(() => {
    vi.useFakeTimers()
    inAppBanner.hide()
    wrapper = mount(
      {
        components: { NotificationBanner },
        setup: () => ({ s: bannerState, hide: () => inAppBanner.hide() }),
        template: `<NotificationBanner v-model="s.visible" :type="s.type" :title="s.title" :message="s.message"
          :duration="s.duration" :persistent="s.persistent" :actions="s.actions" @close="hide" />`,
      },
      { global, attachTo: document.body },
    )
  })
  afterEach(() => {
    wrapper.unmount()
    vi.useRealTimers()
  })

  it('closes itself after its duration', async () => {
    inAppBanner.show({ title: '提示', message: '内容', duration: 5000 })
    await nextTick()
    expect(document.body.querySelector('.notification-banner')?.getAttribute('aria-label')).toBe('信息通知: 提示')
    await vi.advanceTimersByTimeAsync(4999)
    expect(bannerState.visible).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(bannerState.visible).toBe(false)
  })

  it('a persistent banner with a duration stays until closed', async () => {
    inAppBanner.show({ type: 'error', message: '出错', duration: 5000, persistent: true })
    await nextTick()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(bannerState.visible).toBe(true)
    expect(document.body.querySelector('.notification-banner--error')?.getAttribute('aria-live')).toBe('assertive')
    ;(document.body.querySelector('.notification-banner--error .notification-banner__close') as HTMLButtonElement).click()
    await nextTick()
    expect(bannerState.visible).toBe(false)
  })

  it('a persistent banner shown over a timed one is not closed by the earlier timer', async () => {
    inAppBanner.show({ message: '第一条', duration: 5000 })
    await nextTick()
    await vi.advanceTimersByTimeAsync(3000)
    inAppBanner.show({ message: '服务已更新', persistent: true, duration: 0 })
    await nextTick()
    await vi.advanceTimersByTimeAsync(10_000)
    expect(bannerState.visible).toBe(true)
    expect(bannerState.message).toBe('服务已更新')
  })

  it('a show while visible changes the content and keeps the running timer', async () => {
    inAppBanner.show({ title: 'a', message: 'a', duration: 5000 })
    await nextTick()
    await vi.advanceTimersByTimeAsync(4000)
    inAppBanner.show({ title: 'b', message: 'b', duration: 8000 })
    await nextTick()
    expect(document.body.querySelector('.notification-banner[aria-label="信息通知: b"]')).not.toBeNull()
    await vi.advanceTimersByTimeAsync(999)
    expect(bannerState.visible).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(bannerState.visible).toBe(false)
    // Hidden and shown again: the new show arms a full timer of its own.
    inAppBanner.show({ message: 'c', duration: 5000 })
    await nextTick()
    await vi.advanceTimersByTimeAsync(4999)
    expect(bannerState.visible).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(bannerState.visible).toBe(false)
  })

  it('a timed show over a persistent banner closes after its duration', async () => {
    inAppBanner.show({ message: '服务已更新', persistent: true, duration: 0 })
    await nextTick()
    await vi.advanceTimersByTimeAsync(2000)
    inAppBanner.show({ message: '前端已更新', duration: 6000 })
    await nextTick()
    await vi.advanceTimersByTimeAsync(5999)
    expect(bannerState.visible).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(bannerState.visible).toBe(false)
  })

  it('an action runs its handler without closing the banner', async () => {
    const handler = vi.fn()
    inAppBanner.show({ message: 'm', persistent: true, actions: [{ key: 'go', text: '前往', primary: true, handler }] })
    await nextTick()
    ;(document.body.querySelector('.notification-banner__action--primary') as HTMLButtonElement).click()
    expect(handler).toHaveBeenCalledOnce()
    expect(bannerState.visible).toBe(true)
  })
})

describe('frontend_updated watcher', () => {
  beforeEach(() => {
    resetFrontendUpdateForTests()
    inAppBanner.hide()
  })

  it.each([
    [{ scopes: ['admin'], sha: 'a1' }, false],
    [{ scopes: ['app', 'admin'], sha: 'a2' }, true],
    [{ scopes: [], sha: 'a3' }, true],
    [{ sha: 'a4' }, true],
    [{ scopes: 'app' }, true],
  ])('%j shows a banner: %s', (event, shown) => {
    expect(handleFrontendUpdated(event)).toBe(shown)
    expect(bannerState.visible).toBe(shown)
  })

  it('shows one persistent banner per release id, with refresh and later actions', () => {
    const reload = vi.fn()
    expect(handleFrontendUpdated({ sha: 'abc' }, reload)).toBe(true)
    expect(bannerState).toMatchObject({ type: 'info', title: '服务已更新', persistent: true, duration: 0 })
    expect(bannerState.actions.map((a) => [a.key, a.text, !!a.primary])).toEqual([
      ['refresh', '刷新', true],
      ['dismiss', '稍后', false],
    ])
    bannerState.actions[0].handler!()
    expect(reload).toHaveBeenCalledOnce()
    bannerState.actions[1].handler!()
    expect(bannerState.visible).toBe(false)
    expect(handleFrontendUpdated({ sha: 'abc' }, reload)).toBe(false)
    expect(bannerState.visible).toBe(false)
    expect(handleFrontendUpdated({ sha: 'def' }, reload)).toBe(true)
  })
})
