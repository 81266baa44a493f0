import { createPinia, setActivePinia } from 'pinia'
import { AxiosError } from 'axios'
import { beforeEach, describe, expect, it, vi } from 'vitest'

import { getAccountSession, listAccountSessions, upsertAccountSession } from './accountSessions'
import { resetAccountLinkStateForTests } from './accountLink'
import { hashPassword } from './passwordHash'
import { onPhase } from '@/core/lifecycle'
import { registerNavigator, type RouteLike } from '@/core/navigation'
import { resetRequestStateForTests, service } from '@/core/request'
import { fakeJwt, fakeService, ok, type FakeHandler } from '@/core/testSupport'
import { toast } from '@/core/toast'
import './setup'
import { useSettingsStore } from './settingsStore'
import { initWebAuthMode } from './authStart'
import { getLastLoginUsername, getRefreshToken, getToken, resetAuthModeForTests, setRefreshToken, setToken } from './tokens'
import { useUserStore } from './userStore'

// The router registers itself as the navigator when the app starts; here a stand-in.
const nav = { route: { name: 'Messages', path: '/messages' } as RouteLike, replaced: [] as unknown[] }
registerNavigator({
  current: () => nav.route,
  replace: async (to) => {
    nav.replaced.push(to)
  },
})

// Features that hold per-account state (the socket, the message store) take part through the
// lifecycle; these stand-ins record when they are asked to close and to empty.
let events: string[] = []
onPhase('sessionClosing', () => void events.push(`close-socket token=${getToken() ?? ''}`), { order: 10, name: 'socket' })
onPhase('accountChanged', () => void events.push(`reset-message token=${getToken() ?? ''}`), { order: 10, name: 'message' })
onPhase('signedIn', () => void events.push(`connect token=${getToken() ?? ''}`), { order: 10, name: 'socket' })

let toastError: ReturnType<typeof vi.spyOn>

const alice = { id: '1', username: 'alice', profile: { nickname: 'Alice' } }
const bob = { id: '2', username: 'bob' }
const tokA = fakeJwt({ userId: '1' })
const tokB = fakeJwt({ userId: '2' })

function use(handler: FakeHandler) {
  const svc = fakeService(handler)
  service.defaults.adapter = svc.adapter
  return svc
}

function bearer(c: { headers: unknown }): string {
  return String((c.headers as { get(n: string): unknown }).get('Authorization') ?? '')
}

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  sessionStorage.clear()
  resetAuthModeForTests(true)
  resetRequestStateForTests()
  resetAccountLinkStateForTests()
  toastError = vi.spyOn(toast, 'error').mockReturnValue(1)
  nav.route = { name: 'Messages', path: '/messages' }
  nav.replaced = []
  events = []
})

describe('the remembered sign-in name and the account list', () => {
  const signIn = (user: typeof alice | typeof bob, token: string) =>
    use((c) => (c.url === '/auth/login' ? ok({ tokens: { accessToken: token, refreshToken: `r-${user.id}` }, user }) : ok({ members: [user.id] })))

  /** The desktop client restarts: this window's storage is gone, the account list restores the active account. */
  async function restart(): Promise<void> {
    sessionStorage.clear()
    resetAuthModeForTests(null)
    await initWebAuthMode()
    setActivePinia(createPinia())
  }

  it.each([
    ['ticked', 'alice', true],
    ['not ticked', '', false],
  ])('remember-me %s: after a restart the form holds %j', async (_label, expected, remember) => {
    signIn(alice, tokA)
    expect((await useUserStore().login('alice', 'secret1', remember)).success).toBe(true)
    expect(getLastLoginUsername()).toBe(expected)
    expect(getAccountSession('1')?.lastLoginUsername).toBe(expected)
    await restart()
    expect(getToken()).toBe(tokA)
    expect(getLastLoginUsername()).toBe(expected)
  })

  it('a later sign-in without remember-me forgets a name remembered before, also for the restart', async () => {
    signIn(alice, tokA)
    await useUserStore().login('alice', 'secret1', true)
    signIn(alice, fakeJwt({ userId: '1', n: 2 }))
    await useUserStore().login('alice', 'secret1', false)
    expect(getAccountSession('1')?.lastLoginUsername).toBe('')
    await restart()
    expect(getLastLoginUsername()).toBe('')
  })

  it("an added account that did not ask keeps no name, not even the other account's", async () => {
    signIn(alice, tokA)
    await useUserStore().login('alice', 'secret1', true)
    signIn(bob, tokB)
    await useUserStore().login('bob', 'secret1', false)
    expect(getAccountSession('2')?.lastLoginUsername).toBe('')
    expect(getAccountSession('1')?.lastLoginUsername).toBe('alice')
    // Loading the user again keeps what the sign-in decided.
    use(() => ok(bob))
    await useUserStore().fetchUserInfo()
    expect(getAccountSession('2')?.lastLoginUsername).toBe('')
    await restart()
    expect(getToken()).toBe(tokB)
    expect(getLastLoginUsername()).toBe('')
  })

  it('a second step remembers the name the sign-in page settled before asking for the code', async () => {
    localStorage.setItem('velnor_last_login_username', 'bob')
    expect(useUserStore().completeLoginVerification({ tokens: { accessToken: tokB, refreshToken: 'rB' }, user: bob })).toBe(true)
    expect(getAccountSession('2')?.lastLoginUsername).toBe('bob')
  })
})

describe('sign-in', () => {
  it('sends the password only as its SHA-256 hex', async () => {
    const svc = use(() => ok({ tokens: { accessToken: tokA, refreshToken: 'rA' }, user: alice }, '登录成功'))
    const r = await useUserStore().login('alice', 'abc123', true)
    expect(r.success).toBe(true)
    const body = svc.calls[0].data as Record<string, unknown>
    expect(body.password).toBe('6ca13d52ca70c883e0f0bb101e425a89e8624de51db2d2392593af6a84118090')
    expect(body.password).toBe(hashPassword('abc123'))
    expect(JSON.stringify(svc.calls)).not.toContain('abc123')
    expect(body).toMatchObject({ username: 'alice', rememberMe: true, channel: 'email' })
  })

  it('a second user signing in leaves the first: socket closed and stores reset before the new tokens', async () => {
    use((c) =>
      c.url === '/auth/login'
        ? ok({ tokens: { accessToken: tokB, refreshToken: 'rB' }, user: bob })
        : ok({ members: ['1', '2'] }),
    )
    const store = useUserStore()
    store.setTokens(tokA, 'rA')
    store.setUser(alice)
    const settings = useSettingsStore()
    settings.isLoaded = true
    await store.login('bob', 'secret1')
    expect(events.slice(0, 2)).toEqual([`close-socket token=${tokA}`, `reset-message token=${tokA}`])
    expect(settings.isLoaded).toBe(false)
    expect(getToken()).toBe(tokB)
    expect(getRefreshToken()).toBe('rB')
    expect(store.user?.id).toBe('2')
    expect(getAccountSession('2')?.accessToken).toBe(tokB)
  })

  it('the same user signing in again keeps the stores', async () => {
    use(() => ok({ tokens: { accessToken: tokA, refreshToken: 'rA2' }, user: alice }))
    const store = useUserStore()
    store.setTokens(tokA, 'rA')
    store.setUser(alice)
    await store.login('alice', 'secret1')
    expect(events).toEqual([])
  })

  it('a second step that completes for another user resets the first the same way', () => {
    const store = useUserStore()
    store.setTokens(tokA, 'rA')
    store.setUser(alice)
    expect(store.completeLoginVerification({ tokens: { accessToken: tokB, refreshToken: 'rB' }, user: bob })).toBe(true)
    expect(events).toEqual([`close-socket token=${tokA}`, `reset-message token=${tokA}`])
    expect(getToken()).toBe(tokB)
  })

  it('a second-step answer is handed back with its pending id', async () => {
    use(() => ok({ needLoginVerification: true, pendingId: 'p1', maskedEmail: 'a***@x.com' }))
    const r = await useUserStore().login('alice', 'secret1')
    expect(r).toMatchObject({ success: false, needLoginVerification: true, pendingId: 'p1', maskedTarget: 'a***@x.com', channel: 'email' })
    expect(getToken()).toBeNull()
  })

  it('a wrong password answered with 401 takes no refresh road and shows no expired toast', async () => {
    const store = useUserStore()
    store.setTokens(tokA, 'rA')
    store.setUser(alice)
    const svc = use(() => ({ status: 401, body: { success: false, message: '用户名或密码错误' } }))
    const r = await store.login('bob', 'wrong-1')
    expect(r).toMatchObject({ success: false, message: '用户名或密码错误' })
    expect(svc.count('/auth/refresh')).toBe(0)
    expect(toastError).not.toHaveBeenCalled()
    expect(getToken()).toBe(tokA)
  })

  it('a refused sign-in carries the service text and error code', async () => {
    use(() => ({ status: 403, body: { success: false, message: '账号已被禁用', meta: { errorCode: 'ACCOUNT_SUSPENDED' } } }))
    const r = await useUserStore().login('alice', 'secret1')
    expect(r).toMatchObject({ success: false, message: '账号已被禁用', errorCode: 'ACCOUNT_SUSPENDED' })
    expect(toastError).not.toHaveBeenCalled()
  })
})

describe('user load', () => {
  it('a pending account is parked on the approval page: no socket, no settings load', async () => {
    const svc = use(() => ok({ ...alice, requiresApproval: true, status: 'pending' }))
    const store = useUserStore()
    store.setTokens(tokA, 'rA')
    const r = await store.fetchUserInfo()
    expect(r.success).toBe(true)
    expect(nav.replaced).toEqual(['/pending-approval'])
    expect(events.filter((e) => e.startsWith('connect'))).toEqual([])
    expect(svc.count('/users/me')).toBe(1)
  })

  it('a loaded user connects, loads settings and is saved in the account list', async () => {
    const svc = use((c) => (c.url === '/users/me' ? ok({ ...alice, settings: { privacy: { showEmail: true } } }) : ok({ members: ['1'] })))
    const store = useUserStore()
    store.setTokens(tokA, 'rA')
    expect((await store.fetchUserInfo()).success).toBe(true)
    expect(events).toContain(`connect token=${tokA}`)
    await vi.waitFor(() => expect(useSettingsStore().isLoaded).toBe(true))
    expect(useSettingsStore().settings.privacy).toMatchObject({ showEmail: true, allowSearch: true })
    expect(getAccountSession('1')).toMatchObject({ nickname: 'Alice', accessToken: tokA, refreshToken: 'rA' })
    expect(svc.count('/users/me')).toBe(2)
  })

  it('with the signed-in steps in the background it answers once the user is in, and the steps still run', async () => {
    use((c) => (c.url === '/users/me' ? ok(alice) : ok({})))
    let release: () => void = () => {}
    const held = new Promise<void>((r) => (release = r))
    const off = onPhase('signedIn', () => held, { order: 1, name: 'slow step' })
    try {
      const store = useUserStore()
      store.setTokens(tokA, 'rA')
      const r = await store.fetchUserInfo({ signedInSteps: 'background' })
      expect(r.success).toBe(true)
      expect(store.user?.id).toBe('1')
      expect(events.filter((e) => e.startsWith('connect'))).toEqual([])
      expect(getAccountSession('1')).toBeFalsy()
      release()
      await vi.waitFor(() => expect(events).toContain(`connect token=${tokA}`))
      await vi.waitFor(() => expect(getAccountSession('1')).toMatchObject({ accessToken: tokA }))
    } finally {
      off()
    }
  })

  it.each([
    ['a refused account', () => ({ status: 403, body: { message: '账号已被禁用' } }), 'auth'],
    ['a service fault', () => ({ status: 500, body: {} }), 'server'],
  ] as const)('%s is reported by its failure kind', async (_n, reply, kind) => {
    use(reply)
    const store = useUserStore()
    store.setTokens(tokA, 'rA')
    const r = await store.fetchUserInfo()
    expect(r).toMatchObject({ success: false, failure: kind })
  })

  it('an unreachable service is a network failure, not a sign-out', async () => {
    service.defaults.adapter = async (config) => {
      throw new AxiosError('Network Error', 'ERR_NETWORK', config)
    }
    const store = useUserStore()
    store.setTokens(tokA, 'rA')
    const r = await store.fetchUserInfo()
    expect(r).toMatchObject({ success: false, failure: 'network' })
    expect(getToken()).toBe(tokA)
  })

  it('a refused refresh reports an auth failure', async () => {
    use(() => ({ status: 401, body: {} }))
    const store = useUserStore()
    store.setTokens(tokA, 'rA')
    const r = await store.fetchUserInfo()
    expect(r).toMatchObject({ success: false, failure: 'auth' })
    expect(getToken()).toBeNull()
  })

  it('a refreshed token pair is written to the saved account', async () => {
    upsertAccountSession(alice, { accessToken: tokA, refreshToken: 'rA' })
    setToken(tokA)
    setRefreshToken('rA')
    const tokA2 = fakeJwt({ userId: '1', v: 2 })
    use(() => ok({ accessToken: tokA2, refreshToken: 'rA2' }))
    const r = await useUserStore().refreshAccessToken()
    expect(r.success).toBe(true)
    expect(getAccountSession('1')).toMatchObject({ accessToken: tokA2, refreshToken: 'rA2' })
  })
})

describe('account switch', () => {
  it('switching to the current user makes no call', async () => {
    const svc = use(() => ok())
    upsertAccountSession(alice, { accessToken: tokA, refreshToken: 'rA' })
    const store = useUserStore()
    store.setTokens(tokA, 'rA')
    store.setUser(alice)
    expect((await store.switchAccount('1')).success).toBe(true)
    expect(svc.calls).toEqual([])
  })

  it('switching resets the stores before the target tokens are applied, then loads the target', async () => {
    upsertAccountSession(bob, { accessToken: tokB, refreshToken: 'rB' })
    const svc = use((c) => (c.url === '/users/me' ? ok(bearer(c) === `Bearer ${tokB}` ? bob : alice) : ok({ members: ['1', '2'] })))
    const store = useUserStore()
    store.setTokens(tokA, 'rA')
    store.setUser(alice)
    const r = await store.switchAccount('2')
    expect(r.success).toBe(true)
    expect(events.slice(0, 2)).toEqual([`close-socket token=${tokA}`, `reset-message token=${tokA}`])
    expect(store.user?.id).toBe('2')
    expect(getToken()).toBe(tokB)
    expect(svc.calls.find((c) => c.url === '/users/me')!.headers.authorization).toBe(`Bearer ${tokB}`)
    // The account left behind stays in the list with its own tokens.
    expect(getAccountSession('1')?.accessToken).toBe(tokA)
  })

  it('an unknown account cannot be switched to', async () => {
    const r = await useUserStore().switchAccount('42')
    // The page runs in English here; the catalogue now holds the text.
    expect(r).toMatchObject({ success: false, message: 'Failed to switch account. Please sign in again.' })
  })
})

describe('sign-out', () => {
  it('unlinks with the departing token, then signs out on the service, then clears; never an expired toast', async () => {
    upsertAccountSession(alice, { accessToken: tokA, refreshToken: 'rA' })
    const order: string[] = []
    use((c) => {
      order.push(`${c.url} ${bearer(c)}`)
      return ok()
    })
    const store = useUserStore()
    store.setTokens(tokA, 'rA')
    store.setUser(alice)
    await store.logout()
    expect(order).toEqual([`/auth/accounts/unlink Bearer ${tokA}`, `/auth/logout Bearer ${tokA}`])
    expect(getToken()).toBeNull()
    expect(getAccountSession('1')).toBeNull()
    expect(store.user).toBeNull()
    expect(events).toContain('reset-message token=')
    expect(toastError).not.toHaveBeenCalled()
  })

  it('a revoked token during sign-out takes no refresh road and shows no expired toast', async () => {
    upsertAccountSession(alice, { accessToken: tokA, refreshToken: 'rA' })
    const svc = use(() => ({ status: 401, body: { message: 'token revoked' } }))
    const store = useUserStore()
    store.setTokens(tokA, 'rA')
    store.setUser(alice)
    await store.logout()
    expect(svc.count('/auth/refresh')).toBe(0)
    expect(toastError).not.toHaveBeenCalled()
    expect(nav.replaced).toEqual([])
    expect(listAccountSessions()).toEqual([])
  })

  it('an unreachable service still removes the account and clears locally', async () => {
    upsertAccountSession(alice, { accessToken: tokA, refreshToken: 'rA' })
    service.defaults.adapter = async (config) => {
      throw new AxiosError('Network Error', 'ERR_NETWORK', config)
    }
    const store = useUserStore()
    store.setTokens(tokA, 'rA')
    store.setUser(alice)
    await store.logout()
    expect(getAccountSession('1')).toBeNull()
    expect(getToken()).toBeNull()
    expect(getRefreshToken()).toBeNull()
  })
})

describe('enterprise switch and account deletion', () => {
  it('a 2xx reply with neither code nor success passes the envelope test and counts as done, whatever its text', async () => {
    const svc = use((c) =>
      c.url === '/users/current-enterprise' && c.method === 'put'
        ? { status: 200, body: { message: 'switched' } }
        : c.url === '/users/current-enterprise'
          ? ok({ id: 'e2', name: 'E2' })
          : ok({ ...alice, currentEnterpriseId: 'e2' }),
    )
    const store = useUserStore()
    store.setTokens(tokA, 'rA')
    store.setUser(alice)
    const r = await store.switchCurrentEnterprise('e2')
    expect(r).toMatchObject({ success: true, message: 'switched' })
    expect(store.currentEnterprise).toEqual({ id: 'e2', name: 'E2' })
    expect(store.user?.currentEnterpriseId).toBe('e2')
    expect(svc.calls.find((c) => c.method === 'PUT')!.data).toEqual({ enterpriseId: 'e2' })
  })

  it('a refused enterprise switch throws the service text', async () => {
    use(() => ({ status: 200, body: { success: false, message: '无权切换' } }))
    await expect(useUserStore().switchCurrentEnterprise('e3')).rejects.toThrow('无权切换')
  })

  it('account deletion sends purgeMessages as text, "true" unless told otherwise', async () => {
    const { authAPI } = await import('./api')
    const svc = use(() => ok())
    await authAPI.deleteAccount('pw123456')
    await authAPI.deleteAccount('pw123456', 'op-1', { purgeMessages: false })
    expect(svc.calls[0].data).toEqual({ password: hashPassword('pw123456'), purgeMessages: 'true' })
    expect(svc.calls[1].data).toEqual({ password: hashPassword('pw123456'), operationToken: 'op-1', purgeMessages: 'false' })
  })
})

describe('the session as the request layer sees it', () => {
  it('sends the install id with every call except sign-in calls', async () => {
    const svc = use(() => ok())
    const { request } = await import('@/core/request')
    await request({ url: '/users/me' })
    await request({ url: '/auth/login', method: 'POST' })
    expect(svc.calls[0].headers['x-account-install-id']).toMatch(/^[0-9a-f]{32}$/)
    expect(svc.calls[1].headers['x-account-install-id']).toBeUndefined()
  })

  it('a token the store holds but storage lost is sent and written back', async () => {
    const svc = use(() => ok())
    const store = useUserStore()
    store.setTokens(tokA, 'rA')
    sessionStorage.clear()
    const { request } = await import('@/core/request')
    await request({ url: '/users/me' })
    expect(svc.calls[0].headers.authorization).toBe(`Bearer ${tokA}`)
    expect(getToken()).toBe(tokA)
  })
})
