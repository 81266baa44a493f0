// A page's catalogue namespaces load with its route component, so its first render already has
// its texts.
import { describe, it, expect, beforeEach, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { createMemoryHistory, createRouter, RouterView } from 'vue-router'
import { useI18n } from 'vue-i18n'
import { flushPromises, mount } from '@vue/test-utils'
import { createNamespaceLoader, i18n, setLocale } from '@/core/i18n'
import { page, PLACEHOLDER_PAGE } from './routes'

const PROBE = 'probe/pages/Probe.vue'

describe('page texts', () => {
  beforeEach(() => setLocale('zh-CN'))

  it('loads a page’s namespace before the page renders, in both languages, with the brand substituted', async () => {
    let release!: () => void
    const gate = new Promise<void>((r) => (release = r))
    const loader = createNamespaceLoader({
      probePage: async () => {
        await gate
        return { default: { 'zh-CN': { title: '欢迎来到__APP_NAME_ZH__' }, 'en-US': { title: 'Welcome to __APP_NAME__' } } }
      },
    })
    const renders: string[] = []
    const Probe = defineComponent({
      setup() {
        const { t } = useI18n()
        return () => {
          const text = t('probePage.title')
          renders.push(text)
          return h('h1', text)
        }
      },
    })
    const modules = { [PROBE]: async () => ({ default: Probe }), [PLACEHOLDER_PAGE]: async () => ({ default: { render: () => null } }) }
    const namespacesOf = (m: string) => (m === PROBE ? ['probePage'] : [])
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/', component: { render: () => h('p', 'home') } },
        { path: '/probe', component: page(PROBE, false, modules, (m) => loader.load(namespacesOf(m))) },
      ],
    })
    const wrapper = mount(RouterView, { global: { plugins: [router, i18n] } })
    await router.push('/')
    const going = router.push('/probe')
    await flushPromises()
    // The component is in, the texts are not: the page must not render yet.
    expect(renders).toEqual([])
    expect(router.currentRoute.value.path).toBe('/')
    release()
    await going
    await flushPromises()
    expect(renders).toEqual(['欢迎来到奥帆'])
    expect(wrapper.text()).toBe('欢迎来到奥帆')

    setLocale('en-US')
    await flushPromises()
    expect(wrapper.text()).toBe('Welcome to Orvane')
    expect(renders.every((r) => r !== 'probePage.title')).toBe(true)
    wrapper.unmount()
  })

  it('a page module that does not exist yet loads the placeholder page’s namespaces', async () => {
    const loadTexts = vi.fn(async () => {})
    const placeholder = { render: () => null }
    const load = page('later/pages/Later.vue', false, { [PLACEHOLDER_PAGE]: async () => ({ default: placeholder }) }, loadTexts)
    await expect(load()).resolves.toEqual({ default: placeholder })
    expect(loadTexts).toHaveBeenCalledWith(PLACEHOLDER_PAGE)
  })
})
