import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import { reactive } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'

const user = reactive({ token: '', user: null as null | Record<string, unknown>, checkLoginStatus: vi.fn() })
let inShell = false
let storedToken: string | null = null
let configs: Record<string, unknown> = {}

vi.mock('@/account/userStore', () => ({ useUserStore: () => user }))
vi.mock('@/account/tokens', () => ({ getToken: () => storedToken }))
vi.mock('@/platform/host', () => ({ isDesktopShell: () => inShell, probeShellEnv: async () => inShell }))
vi.mock('./publicConfig', () => ({ getPublicConfigs: vi.fn(async () => configs) }))
vi.mock('./notificationDialog', () => ({ confirmNotificationGuide: vi.fn(async () => false) }))

const { default: App } = await import('./App.vue')
const { i18n, setLocale } = await import('./i18n')
const { registerRootHooks, resetRootHooksForTests } = await import('./rootHooks')

function hooks() {
  const h = {
    initAccountBadgesSync: vi.fn(),
    fetchConversations: vi.fn(async () => undefined),
    conversationsSyncedFromApi: vi.fn(() => false),
    initWebSocketListeners: vi.fn(),
    onRealtime: vi.fn(),
    offRealtime: vi.fn(),
    initTrayService: vi.fn(async () => undefined),
    disposeTrayService: vi.fn(),
    syncSessionChrome: vi.fn(),
    checkBundleUpdate: vi.fn(async () => null),
    checkForUpdate: vi.fn(async () => ({ version: '2.0.0', forceUpdate: true, body: '修复', downloadUrl: 'https://x/y' })),
  }
  registerRootHooks(h)
  return h
}

async function mountAt(path: string) {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:p(.*)*', component: { render: () => null } }] })
  await router.push(path)
  const wrapper = mount(App, { global: { plugins: [router, i18n] }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

describe('root view', () => {
  beforeEach(() => {
    vi.useFakeTimers()
    setActivePinia(createPinia())
    setLocale('zh-CN')
    resetRootHooksForTests()
    document.body.innerHTML = ''
    localStorage.clear()
    user.token = ''
    user.user = null
    user.checkLoginStatus.mockClear()
    inShell = false
    storedToken = null
    configs = {}
  })
  afterEach(() => {
    vi.useRealTimers()
  })

  it('without a token loads no conversations and starts no badge sync, but registers the message listeners', async () => {
    const h = hooks()
    const w = await mountAt('/messages')
    expect(h.fetchConversations).not.toHaveBeenCalled()
    expect(h.initAccountBadgesSync).not.toHaveBeenCalled()
    expect(h.initWebSocketListeners).toHaveBeenCalledOnce()
    expect(h.onRealtime).toHaveBeenCalledWith('webrtc:offer', expect.any(Function))
    expect(h.initTrayService).not.toHaveBeenCalled()
    w.unmount()
  })

  it('with a token checks the sign-in, syncs badges and loads 50 conversations of page 1', async () => {
    storedToken = 'tok'
    const h = hooks()
    const w = await mountAt('/messages')
    expect(user.checkLoginStatus).toHaveBeenCalledOnce()
    expect(h.initAccountBadgesSync).toHaveBeenCalled()
    expect(h.fetchConversations).toHaveBeenCalledWith(1, 50)
    w.unmount()
  })

  it('on a sign-in path with a stored token does not check the sign-in', async () => {
    storedToken = 'tok'
    const h = hooks()
    const w = await mountAt('/login')
    expect(user.checkLoginStatus).not.toHaveBeenCalled()
    expect(h.fetchConversations).not.toHaveBeenCalled()
    w.unmount()
  })

  it('inside a shell starts the tray, and after 3 s opens the force-update overlay; unmount disposes the tray', async () => {
    inShell = true
    const h = hooks()
    const w = await mountAt('/messages')
    expect(h.initTrayService).toHaveBeenCalledOnce()
    expect(h.syncSessionChrome).toHaveBeenCalled()
    expect(document.querySelector('.force-update-overlay--update')).toBeNull()
    await vi.advanceTimersByTimeAsync(3000)
    await flushPromises()
    const overlay = document.querySelector('.force-update-overlay--update')
    expect(overlay?.textContent).toContain('v2.0.0')
    expect(overlay?.textContent).toContain('立即更新')
    expect(overlay?.querySelector('[aria-label="关闭"]')).toBeNull()
    w.unmount()
    expect(h.disposeTrayService).toHaveBeenCalledOnce()
  })

  it.each([
    ['a newer version with HTML', { termsVersion: '3', termsHtml: '<p>新条款</p>' }, '2', true],
    ['the agreed version', { termsVersion: '3', termsHtml: '<p>新条款</p>' }, '3', false],
    ['a version without HTML', { termsVersion: '4' }, '3', false],
  ])('terms re-consent after 2 s: %s', async (_label, cfg, agreed, shown) => {
    hooks()
    configs = cfg
    localStorage.setItem('agreed_terms_version', agreed)
    const w = await mountAt('/login')
    await vi.advanceTimersByTimeAsync(1999)
    expect(document.querySelector('[data-terms-overlay]')).toBeNull()
    await vi.advanceTimersByTimeAsync(1)
    await flushPromises()
    expect(!!document.querySelector('[data-terms-overlay]')).toBe(shown)
    w.unmount()
  })
})
