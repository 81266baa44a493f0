import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'

// Hoisted: the setup modules below are imported before the rest of this file runs.
const env = vi.hoisted(() => ({ inShell: false, configs: {} as Record<string, unknown> }))

vi.mock('@/platform/host', async (load) => ({
  ...(await load<typeof import('@/platform/host')>()),
  isDesktopShell: () => env.inShell,
  probeShellEnv: async () => env.inShell,
}))
vi.mock('@/core/publicConfig', () => ({ getPublicConfigs: vi.fn(async () => env.configs) }))
vi.mock('./notificationDialog', () => ({ confirmNotificationGuide: vi.fn(async () => false) }))

// Every feature's start-up wiring, imported the way the entry imports it.
import.meta.glob('../*/setup.ts', { eager: true })
const { default: App } = await import('./App.vue')
const { i18n, setLocale } = await import('@/core/i18n')
const { onPhase } = await import('@/core/lifecycle')
const { appEvents } = await import('@/core/events')
const { useUserStore } = await import('@/account')
const { service } = await import('@/core/request')
const { fakeService, ok } = await import('@/core/testSupport')

// A token left in this window's storage by an earlier run.
const storeToken = (token: string) => sessionStorage.setItem('velnor_access_token', token)

async function mountAt(path: string) {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:p(.*)*', component: { render: () => null } }] })
  await router.push(path)
  const wrapper = mount(App, { global: { plugins: [router, i18n] }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

describe('root view', () => {
  const offs: Array<() => void> = []
  const realAdapter = service.defaults.adapter
  beforeEach(() => {
    vi.useFakeTimers()
    setActivePinia(createPinia())
    setLocale('zh-CN')
    document.body.innerHTML = ''
    localStorage.clear()
    sessionStorage.clear()
    env.inShell = false
    env.configs = {}
    // A resumed session loads its data: a scripted service that has none. The network probe's
    // timed HEAD to the service's origin is the one request outside the request layer.
    service.defaults.adapter = fakeService(() => ok({})).adapter
    vi.stubGlobal('fetch', async () => new Response(null, { status: 204 }))
  })
  afterEach(() => {
    while (offs.length) offs.pop()!()
    vi.useRealTimers()
    vi.unstubAllGlobals()
    service.defaults.adapter = realAdapter
  })

  it("runs the features' mount steps among its own, in order", async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { toast } = await import('@/core/toast')
    const seen: string[] = []
    const toastWorks = () => toast.info('x') !== undefined
    offs.push(onPhase('rootMounted', () => void seen.push(`tray toasts=${toastWorks()}`), { order: 20, name: 'tray' }))
    offs.push(onPhase('rootMounted', (ctx) => void seen.push(`badges toasts=${toastWorks()} session=${ctx.restoringSession}`), { order: 71, name: 'badges' }))
    offs.push(onPhase('rootMounted', () => void seen.push(`after announced=${!!document.getElementById('accessibility-announcements')?.textContent}`), { order: 141, name: 'after' }))
    const w = await mountAt('/messages')
    expect(seen).toEqual(['tray toasts=false', 'badges toasts=true session=false', 'after announced=true'])
    w.unmount()
  })

  it('with a stored token off the sign-in pages the stored session resumes: the user store takes the token', async () => {
    storeToken('tok')
    const seen: boolean[] = []
    offs.push(onPhase('rootMounted', (ctx) => void seen.push(ctx.restoringSession), { order: 71, name: 'probe' }))
    const w = await mountAt('/messages')
    expect(seen).toEqual([true])
    expect(useUserStore().token).toBe('tok')
    w.unmount()
  })

  it('on a sign-in path with a stored token nothing resumes', async () => {
    storeToken('tok')
    const seen: boolean[] = []
    offs.push(onPhase('rootMounted', (ctx) => void seen.push(ctx.restoringSession), { order: 71, name: 'probe' }))
    for (const path of ['/login', '/register/x', '/auth/initial-setup']) {
      const w = await mountAt(path)
      w.unmount()
    }
    expect(seen).toEqual([false, false, false])
  })

  it('a failing feature step is logged and start-up goes on', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    offs.push(onPhase('rootMounted', () => {
      throw new Error('tray gone')
    }, { order: 20, name: 'tray' }))
    const w = await mountAt('/messages')
    expect(warn).toHaveBeenCalledWith('[lifecycle] rootMounted: tray failed:', 'tray gone')
    expect(document.getElementById('accessibility-announcements')?.textContent).toBe('Orvane 应用已启动')
    w.unmount()
  })

  it('a required release opens the overlay without a close control; its button runs the installer', async () => {
    const w = await mountAt('/messages')
    const install = vi.fn(async () => undefined)
    await appEvents.emit('appUpdateAvailable', { info: { version: '2.0.0', forceUpdate: true, body: '修复', downloadUrl: 'https://x/y' }, install })
    await flushPromises()
    const overlay = document.querySelector('.force-update-overlay--update')
    expect(overlay?.textContent).toContain('v2.0.0')
    expect(overlay?.textContent).toContain('立即更新')
    expect(overlay?.querySelector('[aria-label="关闭"]')).toBeNull()
    ;(overlay?.querySelector('.force-update-dialog__button') as HTMLButtonElement).click()
    expect(install).toHaveBeenCalledOnce()
    w.unmount()
  })

  it('inside a shell the web view shows no native context menu; in a browser it does', async () => {
    for (const shell of [true, false]) {
      env.inShell = shell
      const w = await mountAt('/messages')
      const e = new Event('contextmenu', { cancelable: true })
      document.dispatchEvent(e)
      expect(e.defaultPrevented).toBe(shell)
      w.unmount()
    }
  })

  describe('notification permission inside a shell', () => {
    const asked = () => localStorage.getItem('notification-permission-asked')
    const permission = (state: string, openSettings = vi.fn(async () => undefined)) =>
      appEvents.emit('notificationPermission', { state, openSettings })

    it('the guide counts as shown only once its outcome is known, 3 s after the answer', async () => {
      const { confirmNotificationGuide } = await import('./notificationDialog')
      let answer!: (open: boolean) => void
      vi.mocked(confirmNotificationGuide).mockImplementation(() => new Promise<boolean>((r) => (answer = r)))
      const openSettings = vi.fn(async () => undefined)
      const w = await mountAt('/messages')
      await permission('denied', openSettings)
      await vi.advanceTimersByTimeAsync(2999)
      expect(confirmNotificationGuide).not.toHaveBeenCalled()
      expect(asked()).toBeNull()
      await vi.advanceTimersByTimeAsync(1)
      expect(confirmNotificationGuide).toHaveBeenCalledOnce()
      // The dialog is open: a window closed now asks again at the next start.
      expect(asked()).toBeNull()
      answer(true)
      await flushPromises()
      expect(asked()).toBe('1')
      expect(openSettings).toHaveBeenCalledOnce()
      w.unmount()
    })

    it.each([
      ['declined', async () => false, false],
      ['failed', async () => Promise.reject(new Error('no dialog')), false],
    ])('a guide that is %s is still asked once per installation', async (_label, outcome, opened) => {
      const { confirmNotificationGuide } = await import('./notificationDialog')
      vi.mocked(confirmNotificationGuide).mockImplementation(outcome)
      const openSettings = vi.fn(async () => undefined)
      const w = await mountAt('/messages')
      await permission('denied', openSettings)
      await vi.advanceTimersByTimeAsync(3000)
      await flushPromises()
      expect(asked()).toBe('1')
      expect(openSettings).toHaveBeenCalledTimes(opened ? 1 : 0)
      vi.mocked(confirmNotificationGuide).mockClear()
      await permission('denied', openSettings)
      await vi.advanceTimersByTimeAsync(5000)
      expect(confirmNotificationGuide).not.toHaveBeenCalled()
      w.unmount()
    })

    it('granted: announced and marked at once, without a dialog', async () => {
      const { confirmNotificationGuide } = await import('./notificationDialog')
      vi.mocked(confirmNotificationGuide).mockClear()
      const w = await mountAt('/messages')
      await permission('granted')
      expect(asked()).toBe('1')
      expect(document.getElementById('accessibility-announcements')?.textContent).toBe('通知已启用')
      await vi.advanceTimersByTimeAsync(5000)
      expect(confirmNotificationGuide).not.toHaveBeenCalled()
      w.unmount()
    })
  })

  it.each([
    ['a newer version with HTML', { termsVersion: '3', termsHtml: '<p>新条款</p>' }, '2', true],
    ['the agreed version', { termsVersion: '3', termsHtml: '<p>新条款</p>' }, '3', false],
    ['a version without HTML', { termsVersion: '4' }, '3', false],
  ])('terms re-consent after 2 s: %s', async (_label, cfg, agreed, shown) => {
    env.configs = cfg
    localStorage.setItem('agreed_terms_version', agreed)
    const w = await mountAt('/login')
    await vi.advanceTimersByTimeAsync(1999)
    expect(document.querySelector('[data-terms-overlay]')).toBeNull()
    await vi.advanceTimersByTimeAsync(1)
    await flushPromises()
    // New terms wait for the sanitiser, which loads only then.
    if (shown) await vi.waitFor(() => expect(document.querySelector('[data-terms-overlay]')).not.toBeNull())
    else expect(document.querySelector('[data-terms-overlay]')).toBeNull()
    w.unmount()
  })
})
