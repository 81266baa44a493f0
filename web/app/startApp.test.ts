// The application started the way the entry starts it: the real router (web history, the route
// table, the guard wired to the real user store), the real root view and every feature's start-up
// wiring, against a scripted service. The root view mounts while the first navigation still runs,
// as in a real page load.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import type { App } from 'vue'
import { fakeJwt, fakeService, ok, type FakeHandler, type FakeService } from '@/core/testSupport'

const setups = import.meta.glob('../*/setup.ts')

const user = { id: '7', username: 'frank', nickname: 'Frank' }
const token = fakeJwt({ userId: '7' })

interface Started {
  app: App
  svc: FakeService
  path: () => string
  restoring: boolean[]
  checkLoginStatus: { calls: unknown[][] }
  storedToken: () => string | null
  teardown: () => Promise<void>
}

/** A fresh page load of `address` with `stored` in this window's storage. */
async function openPage(address: string, stored: string | null, handler: FakeHandler): Promise<Started> {
  vi.resetModules()
  window.history.replaceState(null, '', address)
  if (stored) sessionStorage.setItem('velnor_access_token', stored)
  document.body.innerHTML = '<div id="app"></div>'

  const { service } = await import('@/core/request')
  const svc = fakeService(handler)
  service.defaults.adapter = svc.adapter
  for (const load of Object.values(setups)) await load()
  const { onPhase, runPhaseNow } = await import('@/core/lifecycle')
  const { useUserStore } = await import('@/account')
  const { router } = await import('./router')
  const { startApp } = await import('./startApp')

  const restoring: boolean[] = []
  let spy: { calls: unknown[][] } = { calls: [] }
  onPhase(
    'rootMounted',
    (ctx) => {
      restoring.push(ctx.restoringSession)
      spy = vi.spyOn(useUserStore(), 'checkLoginStatus').mock
    },
    { order: 69, name: 'probe' },
  )
  const app = await startApp('#app')
  await router.isReady().catch(() => undefined)
  await flushPromises()
  // A redirect decided by the guard is a navigation of its own.
  await vi.waitFor(() => expect(router.currentRoute.value.fullPath).not.toBe('/'), { timeout: 60_000 })
  await flushPromises()
  return {
    app,
    svc,
    path: () => router.currentRoute.value.fullPath,
    restoring,
    get checkLoginStatus() {
      return spy
    },
    storedToken: () => sessionStorage.getItem('velnor_access_token'),
    async teardown() {
      app.unmount()
      // Timers of this page (terms check, reconnects) may still fire during the next test: its
      // session must hold nothing that could be written back to the shared storage.
      runPhaseNow('sessionClosing', undefined)
      useUserStore().token = ''
    },
  }
}

/** The service: `/users/me` answers as given, everything else a plain success. */
function service(me: () => { status: number; body?: unknown }): FakeHandler {
  return (c) => {
    if (c.url === '/users/me') return me()
    if (c.url === '/auth/refresh') return { status: 401, body: { success: false, message: '登录已过期' } }
    if (c.url === '/auth/accounts/link') return ok({ members: [user.id] })
    return ok({})
  }
}
const signedIn = service(() => ok(user))

// Each test loads the whole application afresh (modules reset): seconds on an idle machine, far
// more on a busy one, so the limit only catches a page load that never ends.
describe('a fresh page load with the real router', { timeout: 180_000 }, () => {
  let started: Started | null = null
  // Requests outside the request layer: the network probe's timed HEAD to the service's origin.
  let fetched: string[] = []
  beforeEach(() => {
    localStorage.clear()
    sessionStorage.clear()
    vi.spyOn(console, 'error').mockImplementation(() => {})
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    fetched = []
    vi.stubGlobal('fetch', async (input: RequestInfo | URL, init?: RequestInit) => {
      fetched.push(`${init?.method ?? 'GET'} ${String(input)}`)
      return new Response(null, { status: 204 })
    })
  })
  afterEach(async () => {
    await started?.teardown()
    started = null
    vi.unstubAllGlobals()
  })

  it('of /login with a valid stored token: the stored session is not resumed at mount, and the guard sends the user on to /messages', async () => {
    started = await openPage('/login', token, signedIn)
    expect(started.restoring).toEqual([false])
    expect(started.checkLoginStatus.calls).toHaveLength(0)
    expect(started.path()).toBe('/messages')
    expect(started.svc.count('/users/me')).toBeGreaterThanOrEqual(1)
    expect(fetched.every((f) => /^HEAD https?:\/\/[^/]+\/$/.test(f))).toBe(true)
  })

  it.each(['/register', '/auth/login-verification?pendingId=p'])('of %s with a stored token: nothing resumes at mount either', async (address) => {
    started = await openPage(address, token, signedIn)
    expect(started.restoring).toEqual([false])
    expect(started.checkLoginStatus.calls).toHaveLength(0)
  })

  it('of a page inside the app with a stored token: the stored session resumes at mount', async () => {
    started = await openPage('/contacts', token, signedIn)
    expect(started.restoring).toEqual([true])
    expect(started.checkLoginStatus.calls).toHaveLength(1)
    expect(started.path()).toBe('/contacts')
  })

  it('of /login in add-account mode: the sign-in form opens without loading the user', async () => {
    started = await openPage('/login?mode=add-account', token, signedIn)
    expect(started.path()).toBe('/login?mode=add-account')
    expect(started.svc.count('/users/me')).toBe(0)
    expect(document.querySelector('[data-test=username]')).not.toBeNull()
  })

  it('of /login with a token the service refuses: the sign-in form stays and the token is gone', async () => {
    started = await openPage('/login', token, service(() => ({ status: 401, body: { success: false, message: 'expired' } })))
    expect(started.path()).toMatch(/^\/login/)
    expect(started.storedToken()).toBeNull()
    await vi.waitFor(() => expect(document.querySelector('[data-test=username]')).not.toBeNull(), { timeout: 60_000 })
  })

  it('of /login while the service cannot be reached: the sign-in form stays and the token is kept', async () => {
    started = await openPage('/login', token, service(() => ({ status: 503 })))
    expect(started.path()).toBe('/login')
    expect(started.storedToken()).toBe(token)
  })

  it('of a guarded page whose user load is refused (403): the real guard and store land on the sign-in page without the token', async () => {
    started = await openPage('/groups', token, service(() => ({ status: 403, body: { success: false, message: 'refused' } })))
    expect(decodeURIComponent(started.path())).toBe('/login?redirect=/groups')
    expect(started.storedToken()).toBeNull()
  })

  it('of a guarded page whose user load first answers 500: the navigation waits, tries again and runs the checks', async () => {
    let calls = 0
    started = await openPage('/groups', token, service(() => (++calls === 1 ? { status: 500, body: { success: false, message: 'down' } } : ok({ ...user, needsInitialSetup: true }))))
    // Not let through to /groups: the set-up check of the loaded user decides.
    expect(started.path()).toBe('/auth/initial-setup')
    expect(started.storedToken()).toBe(token)
    expect(started.svc.count('/users/me')).toBeGreaterThanOrEqual(2)
  })
})
