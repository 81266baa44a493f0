import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import VeLoadMore from '../VeLoadMore.vue'

type Callback = (entries: { isIntersecting: boolean }[]) => void
const observers: { cb: Callback; options: IntersectionObserverInit; disconnect: () => void }[] = []
class FakeObserver {
  cb: Callback
  options: IntersectionObserverInit
  constructor(cb: Callback, options: IntersectionObserverInit) {
    this.cb = cb
    this.options = options
    observers.push(this)
  }
  observe() {}
  disconnect = vi.fn()
}

afterEach(() => {
  observers.length = 0
  vi.unstubAllGlobals()
})

describe('VeLoadMore', () => {
  it.each([
    [{ loading: true }, 'loading', '加载中…'],
    [{ error: true }, 'error', '加载失败'],
    [{ finished: true }, 'finished', '没有更多了'],
    [{ finished: true, showFinished: false }, null, ''],
    [{ loading: true, finishedText: 'x', loadingText: 'Wait' }, 'loading', 'Wait'],
  ])('%o shows its state', (props, state, text) => {
    const w = mount(VeLoadMore, { props })
    const shown = w.find('[data-state]')
    expect(shown.exists() ? shown.attributes('data-state') : null).toBe(state)
    expect(w.text()).toContain(text)
  })

  it('emits retry from the error state', async () => {
    const w = mount(VeLoadMore, { props: { error: true, retryText: '再试' } })
    await w.find('[data-test=load-more-retry]').trigger('click')
    expect(w.emitted('retry')).toHaveLength(1)
  })

  it('with auto, asks for more when the sentinel shows, except while loading, finished or failed', async () => {
    vi.stubGlobal('IntersectionObserver', FakeObserver)
    const w = mount(VeLoadMore, { props: { auto: true, rootMargin: '120px' } })
    expect(observers).toHaveLength(1)
    expect(observers[0].options).toMatchObject({ root: null, rootMargin: '120px', threshold: 0 })
    observers[0].cb([{ isIntersecting: false }])
    observers[0].cb([{ isIntersecting: true }])
    expect(w.emitted('load')).toHaveLength(1)
    for (const p of [{ loading: true }, { finished: true }, { error: true }]) {
      await w.setProps({ loading: false, finished: false, error: false, ...p })
      observers.at(-1)!.cb([{ isIntersecting: true }])
    }
    expect(w.emitted('load')).toHaveLength(1)
    w.unmount()
    expect(observers.at(-1)!.disconnect).toHaveBeenCalled()
  })

  it('without auto, watches nothing', () => {
    vi.stubGlobal('IntersectionObserver', FakeObserver)
    mount(VeLoadMore, { props: {} })
    expect(observers).toHaveLength(0)
  })
})
