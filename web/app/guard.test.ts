import { describe, it, expect, vi } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { buildRoutes, hasPageModule, pageModuleMap, routes, PLACEHOLDER_PAGE, PLACEHOLDER_LAYOUT, NOT_FOUND_MODULE } from './routes'

// Navigation tests run over stand-in pages so that no feature page (and its stores) loads.
const stub = { render: () => null }
const stubRoutes = buildRoutes({
  [PLACEHOLDER_PAGE]: async () => ({ default: stub }),
  [PLACEHOLDER_LAYOUT]: async () => ({ default: stub }),
})
import { createAuthGuard, isAuthFailure, safeRedirectPath, type GuardDeps, type GuardUser } from './guard'
import { ApiError } from '@/core/apiResult'

interface Account {
  storeToken?: string
  storedToken?: string
  user?: GuardUser | null
  fetchResult?: { success: boolean; failure?: string; user?: GuardUser }
  fetchThrows?: unknown
  /** Answers of the first fetches, before `fetchResult`/`fetchThrows` take over. */
  firstAnswers?: Array<{ success: boolean; failure?: string; user?: GuardUser } | Error>
  wait?: () => Promise<void>
}

function setup(account: Account) {
  const state = { storeToken: account.storeToken ?? '', stored: account.storedToken ?? null, user: account.user ?? null, loggedOut: false }
  const calls = { fetch: 0, textKey: 0, waits: [] as number[], trouble: [] as boolean[] }
  const answers = [...(account.firstAnswers ?? [])]
  const deps: GuardDeps = {
    storeToken: () => state.storeToken,
    storedToken: () => state.stored,
    adoptToken: (t) => {
      state.storeToken = t
    },
    currentUser: () => state.user,
    fetchUserInfo: async () => {
      calls.fetch++
      const early = answers.shift()
      if (early instanceof Error) throw early
      if (early) {
        if (early.success) state.user = early.user ?? {}
        return early
      }
      if (account.fetchThrows) throw account.fetchThrows
      const r = account.fetchResult ?? { success: false, failure: 'network' }
      if (r.success) state.user = r.user ?? {}
      return r
    },
    logout: async () => {
      state.loggedOut = true
      state.storeToken = ''
      state.stored = null
      state.user = null
    },
    isAddAccountAuthMode: (q) => q.mode === 'add-account',
    getCachedTextKey: () => '',
    fetchTextKey: async () => {
      calls.textKey++
      return ''
    },
    showNetworkTrouble: (on) => void calls.trouble.push(on),
    waitToRetry: async (attempt) => {
      calls.waits.push(attempt)
      await account.wait?.()
    },
  }
  const router = createRouter({ history: createMemoryHistory(), routes: stubRoutes })
  router.beforeEach(createAuthGuard(deps))
  return { router, state, calls, deps }
}

const depsOf = (env: ReturnType<typeof setup>): GuardDeps => env.deps

async function land(account: Account, start: string) {
  const env = setup(account)
  await env.router.push(start)
  return { path: env.router.currentRoute.value.fullPath, name: env.router.currentRoute.value.name, ...env }
}

const signed = (user: GuardUser = {}): Account => ({ storeToken: 'tok', storedToken: 'tok', user })

describe('route table', () => {
  const names: string[] = []
  const walk = (rs: typeof routes) =>
    rs.forEach((r) => {
      if (r.name) names.push(String(r.name))
      if (r.children) walk(r.children)
    })
  walk(routes)

  it('declares 142 unique names', () => {
    expect(names).toHaveLength(142)
    expect(new Set(names).size).toBe(142)
  })

  it.each([
    ['/', '/messages', 'Messages'],
    ['/enterprise', '/enterprise/overview', 'EnterpriseOverviewPage'],
    ['/moments/me', '/moments/me', 'MyMoments'],
    ['/moments/42', '/moments/42', 'MomentDetail'],
    ['/enterprise/create', '/enterprise/create', 'EnterpriseCreate'],
    ['/enterprise/7', '/enterprise/7', 'EnterpriseDetail'],
    ['/profile/edit/email', '/profile/edit/email', 'ProfileVerifyEmail'],
    ['/profile/edit/nickname', '/profile/edit/nickname', 'ProfileEdit'],
    ['/enterprise/settings/edit/name', '/enterprise/settings/edit/name', 'EnterpriseSettingsEdit'],
    ['/no/such/page', '/no/such/page', 'NotFound'],
  ])('%s resolves to %s (%s)', async (start, path, name) => {
    const r = await land(signed(), start)
    expect(r.path).toBe(path)
    expect(r.name).toBe(name)
  })

  it('merges meta down the tree and marks the tab pages', () => {
    const { router } = setup({})
    const cs = router.resolve('/cs-tickets/9')
    expect(cs.meta).toMatchObject({ requiresAuth: true, showTabBar: false, requireCustomerServiceFeature: true })
    expect(router.resolve('/messages').meta.showTabBar).toBe(true)
    expect(router.resolve('/enterprise/members').meta.requiresAuth).toBe(true)
    expect(router.resolve('/x/y').meta.requiresAuth).toBeUndefined()
  })

  it('pages not built yet fall back to the shared placeholder; the frame pages exist', () => {
    expect(hasPageModule(PLACEHOLDER_PAGE)).toBe(true)
    expect(hasPageModule(PLACEHOLDER_LAYOUT)).toBe(true)
    expect(hasPageModule(NOT_FOUND_MODULE)).toBe(true)
    expect(hasPageModule('nowhere/pages/Nothing.vue')).toBe(false)
  })

  it('names page modules by their path below web/, whatever folder the table lives in', () => {
    const f = async () => ({})
    expect(Object.keys(pageModuleMap({ '../home/pages/Home.vue': f, './pages/NotFound.vue': f }))).toEqual([
      'home/pages/Home.vue',
      'app/pages/NotFound.vue',
    ])
  })

  it('a route whose page exists loads that page, others load the placeholder', async () => {
    const own = { name: 'OwnMessages', render: () => null }
    const table = buildRoutes({
      'home/pages/Messages.vue': async () => ({ default: own }),
      [PLACEHOLDER_PAGE]: async () => ({ default: stub }),
      [PLACEHOLDER_LAYOUT]: async () => ({ default: stub }),
    })
    const router = createRouter({ history: createMemoryHistory(), routes: table })
    await router.push('/messages')
    expect(router.currentRoute.value.matched.at(-1)?.components?.default).toBe(own)
    await router.push('/contacts')
    expect(router.currentRoute.value.matched.at(-1)?.components?.default).toBe(stub)
  })
})

describe('global guard', () => {
  const ok = (user: GuardUser = {}) => ({ success: true, user })

  const login = (redirect: string) => setup({}).router.resolve({ name: 'Login', query: { redirect } }).fullPath

  it.each<[string, string, Account, string]>([
    ['no token, guarded page', '/groups?x=1#h', {}, login('/groups?x=1#h')],
    ['no token, public page', '/terms', {}, '/terms'],
    ['no token, unknown page', '/nope', {}, '/nope'],
    ['no token, login', '/login', {}, '/login'],
    ['signed in, plain page', '/contacts', signed(), '/contacts'],
    ['awaiting approval, any page', '/contacts', signed({ requiresApproval: true }), '/pending-approval'],
    ['awaiting approval and set-up, set-up page', '/auth/initial-setup', signed({ requiresApproval: true, needsInitialSetup: true }), '/pending-approval'],
    ['awaiting approval and set-up, approval page', '/pending-approval', signed({ requiresApproval: true, needsInitialSetup: true }), '/pending-approval'],
    ['awaiting approval and set-up, any page', '/groups', signed({ requiresApproval: true, needsInitialSetup: true }), '/pending-approval'],
    ['needs set-up, any page', '/me', signed({ needsInitialSetup: true }), '/auth/initial-setup'],
    ['approved, approval page', '/pending-approval', signed(), '/profile/avatar?setup=1'],
    ['set up, set-up page', '/auth/initial-setup', signed(), '/messages'],
    ['no customer-service flag, ticket page', '/cs-tickets/3', signed({ featureFlags: { customerService: false } }), '/messages'],
    ['customer-service flag, ticket page', '/cs-tickets/3', signed({ featureFlags: { customerService: true } }), '/cs-tickets/3'],
    ['signed in, login', '/login', signed(), '/messages'],
    ['signed in, register', '/register', signed(), '/messages'],
    ['awaiting approval, login', '/login', signed({ requiresApproval: true }), '/pending-approval'],
    ['signed in, add-account login', '/login?mode=add-account', signed(), '/login?mode=add-account'],
    ['stored token only, fetch succeeds', '/groups', { storedToken: 'tok', fetchResult: ok() }, '/groups'],
    ['stored token only, fetch succeeds, awaiting approval', '/groups', { storedToken: 'tok', fetchResult: ok({ requiresApproval: true }) }, '/pending-approval'],
    ['fetch refused (auth)', '/groups', { storedToken: 'tok', fetchResult: { success: false, failure: 'auth' } }, login('/groups')],
    ['fetch throws 401', '/groups', { storedToken: 'tok', fetchThrows: new ApiError('x', { status: 401 }) }, login('/groups')],
    ['fetch throws 403 (disabled account)', '/groups', { storedToken: 'tok', fetchThrows: new ApiError('x', { status: 403 }) }, login('/groups')],
    // A fresh page load of a sign-in page: nothing has loaded the user yet.
    ['stored token only, login, fetch succeeds', '/login', { storedToken: 'tok', fetchResult: ok() }, '/messages'],
    ['stored token only, register, fetch succeeds', '/register', { storedToken: 'tok', fetchResult: ok() }, '/messages'],
    ['stored token only, login, awaiting approval', '/login', { storedToken: 'tok', fetchResult: ok({ requiresApproval: true }) }, '/pending-approval'],
    ['stored token only, login, fetch refused', '/login', { storedToken: 'tok', fetchResult: { success: false, failure: 'auth' } }, '/login'],
    ['stored token only, login, fetch fails on the network', '/login', { storedToken: 'tok', fetchResult: { success: false, failure: 'network' } }, '/login'],
    ['stored token only, add-account login', '/login?mode=add-account', { storedToken: 'tok', fetchResult: ok() }, '/login?mode=add-account'],
  ])('%s: %s lands on %s', async (_label, start, account, expected) => {
    const r = await land(account, start)
    expect(r.path).toBe(expected)
  })

  it('the sign-in redirect carries the full path, query and hash included', async () => {
    const r = await land({}, '/groups?x=1#h')
    expect(r.router.currentRoute.value.name).toBe('Login')
    expect(r.router.currentRoute.value.query.redirect).toBe('/groups?x=1#h')
  })

  it.each([
    ['/login?redirect=//evil.example/x', '/messages'],
    ['/login?redirect=https://evil.example', '/messages'],
    ['/login?redirect=%2F%5Cevil.example', '/messages'],
    ['/login?redirect=%2Fgroups%3Fx%3D1', '/groups?x=1'],
  ])('a return path in the query stays inside the app: %s', async (start, kept) => {
    const r = await land({}, start)
    expect(r.router.currentRoute.value.name).toBe('Login')
    expect(r.router.currentRoute.value.query.redirect).toBe(kept)
  })

  it('a fresh load of a sign-in page loads the user once, and not at all without a token or in add-account mode', async () => {
    const fresh = await land({ storedToken: 'tok', fetchResult: ok() }, '/login')
    expect(fresh.calls.fetch).toBe(1)
    expect(fresh.state.storeToken).toBe('tok')
    expect((await land({}, '/login')).calls.fetch).toBe(0)
    expect((await land({ storedToken: 'tok', fetchResult: ok() }, '/login?mode=add-account')).calls.fetch).toBe(0)
    expect((await land(signed(), '/login')).calls.fetch).toBe(0)
    const refused = await land({ storedToken: 'tok', fetchResult: { success: false, failure: 'auth' } }, '/login')
    expect(refused.state.loggedOut).toBe(true)
    const offline = await land({ storedToken: 'tok', fetchResult: { success: false, failure: 'network' } }, '/login')
    expect(offline.state.loggedOut).toBe(false)
  })

  it.each([
    [{ success: false, failure: 'auth' }, true],
    [{ success: false, failure: 'network' }, false],
    [{ success: false, failure: 'server' }, false],
    [new ApiError('x', { status: 401 }), true],
    [new ApiError('x', { status: 403 }), true],
    [new ApiError('x', { status: 404 }), false],
    [new ApiError('x', { response: { status: 403, data: {} } }), true],
    [new Error('Network Error'), false],
    [undefined, false],
  ])('the one sign-out rule: %o ends the session: %s', (outcome, ends) => {
    expect(isAuthFailure(outcome)).toBe(ends)
  })

  it('signs out only for authentication failures and keeps the session otherwise', async () => {
    const refused = await land({ storedToken: 'tok', fetchResult: { success: false, failure: 'auth' } }, '/groups')
    expect(refused.state.loggedOut).toBe(true)
    const network = await land({ storedToken: 'tok', firstAnswers: [{ success: false, failure: 'network' }], fetchResult: ok() }, '/groups')
    expect(network.state.loggedOut).toBe(false)
    expect(network.state.storeToken).toBe('tok')
  })

  it.each<[string, Array<{ success: boolean; failure?: string } | Error>]>([
    ['the network', [{ success: false, failure: 'network' }, { success: false, failure: 'network' }]],
    ['a server error', [{ success: false, failure: 'server' }]],
    ['a thrown 500', [new ApiError('x', { status: 500 })]],
    ['a thrown network error', [new Error('Network Error'), new Error('Network Error'), new Error('Network Error')]],
  ])('a user load failing on %s holds the navigation, shows the network state, retries and then runs the checks', async (_n, failures) => {
    const env = setup({ storedToken: 'tok', firstAnswers: failures, fetchResult: ok({ needsInitialSetup: true }) })
    await env.router.push('/groups')
    // Never let through to the asked page: the set-up check still sends the account on.
    expect(env.router.currentRoute.value.fullPath).toBe('/auth/initial-setup')
    expect(env.calls.fetch).toBe(failures.length + 1)
    expect(env.calls.waits).toEqual(failures.map((_f, i) => i))
    expect(env.calls.trouble).toEqual([true, false])
    expect(env.state.loggedOut).toBe(false)
  })

  it('navigations waiting at the same time share one attempt; a refusal while held signs out', async () => {
    let release!: () => void
    const gate = new Promise<void>((r) => (release = r))
    const env = setup({ storedToken: 'tok', firstAnswers: [{ success: false, failure: 'network' }], fetchResult: { success: false, failure: 'auth' }, wait: () => gate })
    const first = env.router.push('/groups')
    await vi.waitFor(() => expect(env.calls.waits).toEqual([0]))
    const second = env.router.push('/contacts')
    release()
    await Promise.allSettled([first, second])
    expect(env.calls.fetch).toBe(2)
    expect(env.calls.waits).toEqual([0])
    expect(env.state.loggedOut).toBe(true)
    expect(env.router.currentRoute.value.name).toBe('Login')
  })

  it('an unknown address renders NotFound without any account check', async () => {
    const r = await land({ storedToken: 'tok', fetchResult: { success: false, failure: 'auth' } }, '/definitely/unknown')
    expect(r.name).toBe('NotFound')
    expect(r.calls.fetch).toBe(0)
    expect(r.state.loggedOut).toBe(false)
  })

  it('starts the text-key fetch in the background only with a token and off the sign-in pages', async () => {
    expect((await land(signed(), '/contacts')).calls.textKey).toBeGreaterThan(0)
    expect((await land({}, '/terms')).calls.textKey).toBe(0)
    expect((await land({ storedToken: 'tok' }, '/login')).calls.textKey).toBe(0)
    expect((await land({ storedToken: 'tok' }, '/auth/login-verification')).calls.textKey).toBe(0)
  })

  it('the store adopts the stored token before fetching the user', async () => {
    const r = await land({ storedToken: 'stored-tok', fetchResult: ok() }, '/groups')
    expect(r.state.storeToken).toBe('stored-tok')
  })

  it('a restored session loads the page while the user loads, and waits only for the user', async () => {
    let answer: (r: { success: boolean }) => void = () => {}
    const order: string[] = []
    const env = setup({ storedToken: 'tok' })
    const deps = {
      ...depsOf(env),
      fetchUserInfo: (opts?: { signedInSteps?: 'await' | 'background' }) => {
        order.push(`user ${opts?.signedInSteps}`)
        return new Promise<{ success: boolean }>((r) => (answer = r))
      },
      preloadPage: (to: { path: string }) => void order.push(`preload ${to.path}`),
    }
    const router = createRouter({ history: createMemoryHistory(), routes: stubRoutes })
    router.beforeEach(createAuthGuard(deps))
    const landed = router.push('/groups')
    await vi.waitFor(() => expect(order).toEqual(['user background', 'preload /groups']))
    expect(router.currentRoute.value.fullPath).toBe('/')
    env.state.user = { needsInitialSetup: true }
    answer({ success: true })
    await landed
    // The checks still decide on the loaded user: the preloaded page is not where it lands.
    expect(router.currentRoute.value.fullPath).toBe('/auth/initial-setup')
  })

  it('a page module that fails to load aborts the navigation and keeps the current page', async () => {
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/a', component: { render: () => null } },
        { path: '/b', component: () => Promise.reject(new Error('chunk failed')) },
      ],
    })
    await router.push('/a')
    const onError = vi.fn()
    router.onError(onError)
    await router.push('/b').catch(() => {})
    expect(router.currentRoute.value.fullPath).toBe('/a')
  })
})

describe('safeRedirectPath', () => {
  it.each([
    ['/groups?x=1#h', '/groups?x=1#h'],
    ['/', '/'],
    ['//evil.example/x', '/messages'],
    ['/\\evil.example', '/messages'],
    ['https://evil.example', '/messages'],
    ['javascript:alert(1)', '/messages'],
    ['groups', '/messages'],
    ['/\t/evil.example', '/messages'],
    ['', '/messages'],
    [undefined, '/messages'],
    [['/contacts', '/x'], '/contacts'],
  ])('%j → %j', (input, expected) => {
    expect(safeRedirectPath(input)).toBe(expected)
  })
})
