import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createI18n } from 'vue-i18n'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { appEvents } from '@/core/events'
import { catalogues } from '@/core/i18n'
import { service } from '@/core/request'
import { fakeService, ok, type FakeHandler } from '@/core/testSupport'
import { toast } from '@/core/toast'
import '../setup'
import { getLastLoginUsername, resetAuthModeForTests } from '../tokens'
import Login from './Login.vue'
import LoginVerification from './LoginVerification.vue'
import PendingApproval from './PendingApproval.vue'

// Whoever draws the diagnostics panel listens for the request on the app event bus.
const diag = { open: vi.fn() }
let offDiagnostics: (() => void) | null = null

const Blank = defineComponent({ render: () => h('div') })

function makeRouter(): Router {
  return createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/login', name: 'Login', component: Login },
      { path: '/auth/login-verification', name: 'LoginVerification', component: LoginVerification },
      { path: '/pending-approval', name: 'PendingApproval', component: PendingApproval },
      { path: '/messages', name: 'Messages', component: Blank },
      { path: '/me', name: 'Me', component: Blank },
      { path: '/appeal', name: 'Appeal', component: Blank },
      { path: '/register', name: 'Register', component: Blank },
      { path: '/forgot-password', name: 'ForgotPassword', component: Blank },
      { path: '/profile/avatar', name: 'ProfileAvatar', component: Blank },
    ],
  })
}

function i18n() {
  return createI18n({
    legacy: false,
    locale: 'zh-CN',
    fallbackLocale: 'zh-CN',
    messages: catalogues as unknown as Record<string, Record<string, string>>,
    missingWarn: false,
    fallbackWarn: false,
  })
}

let svc: ReturnType<typeof fakeService>
function serve(handler: FakeHandler) {
  svc = fakeService(handler)
  service.defaults.adapter = svc.adapter
}

async function mountAt(path: string) {
  const router = makeRouter()
  await router.push(path)
  await router.isReady()
  const App = defineComponent({ render: () => h('div', [h(RouterViewComp)]) })
  const RouterViewComp = (await import('vue-router')).RouterView
  const wrapper = mount(App, { global: { plugins: [router, i18n()] }, attachTo: document.body })
  await flushPromises()
  return { wrapper, router }
}

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  sessionStorage.clear()
  resetAuthModeForTests(true)
  diag.open.mockClear()
  offDiagnostics?.()
  offDiagnostics = appEvents.on('diagnosticsRequested', diag.open)
  vi.spyOn(toast, 'success').mockReturnValue(1)
  vi.spyOn(toast, 'error').mockReturnValue(1)
})
afterEach(() => {
  document.body.innerHTML = ''
})

async function fill(wrapper: Awaited<ReturnType<typeof mountAt>>['wrapper'], name: string, password: string) {
  await wrapper.find('[data-test=username] input').setValue(name)
  await wrapper.find('[data-test=password] input').setValue(password)
}

describe('Login', () => {
  it('signs in, remembers the name, toasts and lands on the redirect', async () => {
    serve((c) => (c.url === '/auth/login' ? ok({ tokens: { accessToken: 'a.b.c', refreshToken: 'r' }, user: { id: '1', username: 'alice' } }, '登录成功') : ok({ minPasswordLength: 6 })))
    const { wrapper, router } = await mountAt('/login?redirect=/me')
    await fill(wrapper, ' alice ', 'abc123')
    await wrapper.find('[data-test=remember-me] input').trigger('click')
    await wrapper.find('button[data-test=submit]').trigger('submit')
    await flushPromises()
    expect(toast.success).toHaveBeenCalledWith('登录成功')
    expect(router.currentRoute.value.path).toBe('/me')
    expect(getLastLoginUsername()).toBe('alice')
    const body = svc.calls.find((c) => c.url === '/auth/login')!.data as { username: string }
    expect(body.username).toBe('alice')
  })

  it.each(['//evil.example/x', '/\\evil.example', 'https://evil.example/'])(
    'a redirect that leaves the app (%s) lands on /messages instead',
    async (redirect) => {
      serve((c) => (c.url === '/auth/login' ? ok({ tokens: { accessToken: 'a.b.c', refreshToken: 'r' }, user: { id: '1', username: 'alice' } }, '登录成功') : ok({ minPasswordLength: 6 })))
      const { wrapper, router } = await mountAt('/login?redirect=' + encodeURIComponent(redirect))
      await fill(wrapper, 'alice', 'abc123')
      await wrapper.find('button[data-test=submit]').trigger('submit')
      await flushPromises()
      expect(router.currentRoute.value.path).toBe('/messages')
    },
  )

  it('the unlock word enables the button without a password; a click signs nobody in; a 5 s press opens diagnostics', async () => {
    serve(() => ok({}))
    const { wrapper } = await mountAt('/login')
    await wrapper.find('[data-test=username] input').setValue('TRACEVU')
    const button = wrapper.find('button[data-test=submit]')
    expect(button.attributes('disabled')).toBeUndefined()
    await button.trigger('submit')
    await flushPromises()
    expect(svc.count('/auth/login')).toBe(0)
    vi.useFakeTimers()
    try {
      await button.trigger('pointerdown')
      vi.advanceTimersByTime(4900)
      expect(diag.open).not.toHaveBeenCalled()
      vi.advanceTimersByTime(200)
      expect(diag.open).toHaveBeenCalledOnce()
      await button.trigger('pointerdown')
      vi.advanceTimersByTime(3000)
      await button.trigger('pointerleave')
      vi.advanceTimersByTime(5000)
      expect(diag.open).toHaveBeenCalledOnce()
    } finally {
      vi.useRealTimers()
    }
  })

  it('a suspended account shows the disabled text with the appeal banner; a disabled one shows the text alone', async () => {
    serve((c) =>
      c.url === '/auth/login'
        ? { status: 403, body: { success: false, message: '您的账号已被封禁', meta: { errorCode: 'ACCOUNT_SUSPENDED' } } }
        : ok({}),
    )
    const { wrapper } = await mountAt('/login')
    await fill(wrapper, 'bob', 'abc123')
    await wrapper.find('form').trigger('submit')
    await flushPromises()
    expect(wrapper.find('[data-test=form-error]').text()).toBe('账号已被禁用，请联系管理员')
    expect(wrapper.find('[data-test=suspended-banner]').exists()).toBe(true)

    serve((c) =>
      c.url === '/auth/login'
        ? { status: 403, body: { success: false, message: 'Account is off', meta: { errorCode: 'ACCOUNT_DISABLED' } } }
        : ok({}),
    )
    await wrapper.find('form').trigger('submit')
    await flushPromises()
    expect(wrapper.find('[data-test=form-error]').text()).toBe('账号已被禁用，请联系管理员')
    expect(wrapper.find('[data-test=suspended-banner]').exists()).toBe(false)
  })

  it.each([
    [4, 'abcd', true],
    [10, 'abc1234', true],
    [10, 'abc12', false],
  ])('published minimum %i: a password of %j is sent: %s', async (min, password, sent) => {
    serve((c) =>
      c.url === '/config'
        ? ok({ minPasswordLength: min, passwordRule: 'alphanumeric' })
        : { status: 400, body: { success: false, message: '用户名或密码错误' } },
    )
    const { wrapper } = await mountAt('/login')
    await fill(wrapper, 'carol', password)
    await wrapper.find('form').trigger('submit')
    await flushPromises()
    expect(svc.count('/auth/login')).toBe(sent ? 1 : 0)
    const fieldText = wrapper.find('[data-test=password]').text()
    if (sent) expect(fieldText).not.toContain('密码至少需要')
    else expect(fieldText).toContain('密码至少需要6位')
  })

  it('a second-step answer opens the verification page with its query', async () => {
    serve((c) =>
      c.url === '/auth/login' ? ok({ needLoginVerification: true, pendingId: 'p9', maskedTarget: 'd***@x.test', channel: 'email' }, '请查收验证码完成登录') : ok({}),
    )
    const { wrapper, router } = await mountAt('/login?mode=add-account')
    await fill(wrapper, 'dave', 'abc123')
    await wrapper.find('form').trigger('submit')
    await flushPromises()
    expect(router.currentRoute.value.name).toBe('LoginVerification')
    expect(router.currentRoute.value.query).toMatchObject({ pendingId: 'p9', maskedTarget: 'd***@x.test', channel: 'email', mode: 'add-account' })
    expect(toast.success).toHaveBeenCalledWith('请查收验证码完成登录')
  })
})

describe('LoginVerification', () => {
  it('without a pending id: a toast and back to sign-in', async () => {
    serve(() => ok({}))
    const { router } = await mountAt('/auth/login-verification')
    await flushPromises()
    expect(toast.error).toHaveBeenCalledWith('缺少验证信息，请重新登录')
    expect(router.currentRoute.value.name).toBe('Login')
  })

  it.each([
    ['/contacts?x=1', '/contacts?x=1'],
    ['', '/messages'],
    ['//evil.example/x', '/messages'],
    ['/\\evil.example', '/messages'],
    ['https://evil.example/', '/messages'],
    ['/\t/evil.example', '/messages'],
    ['mode=add-account&redirect=//evil.example', '/me'],
  ])('a right code with the return path %j lands on %s, never outside the app', async (redirect, landing) => {
    const bob = { id: '2', username: 'bob' }
    serve((c) => (c.url === '/auth/verify-login-email' ? ok({ tokens: { accessToken: 'a.b.c', refreshToken: 'r' }, user: bob }) : ok(bob)))
    const query = redirect.startsWith('mode=') ? redirect : `redirect=${encodeURIComponent(redirect)}`
    const { wrapper, router } = await mountAt(`/auth/login-verification?pendingId=p1&channel=email&${query}`)
    router.addRoute({ path: '/contacts', name: 'Contacts', component: Blank })
    await wrapper.find('[data-test=code] input').setValue('123456')
    await wrapper.find('form').trigger('submit')
    await flushPromises()
    expect(router.currentRoute.value.fullPath).toBe(landing)
  })

  it('a wrong code shows the invalid-code text', async () => {
    serve(() => ({ status: 400, body: { success: false, message: 'code mismatch', meta: { errorCode: 'INVALID_CODE' } } }))
    const { wrapper } = await mountAt('/auth/login-verification?pendingId=p1&channel=email')
    await wrapper.find('[data-test=code] input').setValue('12ab3456')
    expect((wrapper.find('[data-test=code] input').element as HTMLInputElement).value).toBe('123456')
    await wrapper.find('form').trigger('submit')
    await flushPromises()
    expect(wrapper.find('[data-test=code]').text()).toContain('验证码错误')
  })
})

describe('PendingApproval', () => {
  it('an approved account stops polling and opens the avatar set-up', async () => {
    serve((c) => (c.url === '/users/approval-status' ? ok({ status: 'active' }) : ok({ id: '1', username: 'erin' })))
    const { router } = await mountAt('/pending-approval')
    await flushPromises()
    expect(router.currentRoute.value.path).toBe('/profile/avatar')
    expect(router.currentRoute.value.query).toEqual({ setup: '1' })
    expect(svc.count('/users/approval-status')).toBe(1)
  })

  it('a refused account shows the rejected state', async () => {
    serve(() => ok({ status: 'disabled' }))
    const { wrapper } = await mountAt('/pending-approval')
    await flushPromises()
    expect(wrapper.text()).toContain('审核未通过')
  })
})
