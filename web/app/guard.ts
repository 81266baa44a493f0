import type { RouteLocationNormalized, RouteLocationRaw } from 'vue-router'
import { errorStatus } from '@/core/apiResult'
import { safeRedirectPath } from '@/core/navigation'

export { safeRedirectPath }

export interface GuardUser {
  requiresApproval?: boolean
  needsInitialSetup?: boolean
  featureFlags?: { customerService?: boolean } | null
}

export interface FetchUserResult {
  success: boolean
  [extra: string]: unknown
}

/** What the guard needs from the account layer; the router wires the real user store. */
export interface GuardDeps {
  storeToken(): string | null | undefined
  storedToken(): string | null | undefined
  adoptToken(token: string): void
  currentUser(): GuardUser | null | undefined
  /** Loads the user; the first navigation of a restored session does not wait for the signed-in steps. */
  fetchUserInfo(opts?: { signedInSteps?: 'await' | 'background' }): Promise<FetchUserResult>
  /** Starts loading a page's code (and texts) while the navigation still waits for the user. */
  preloadPage?(to: RouteLocationNormalized): void
  logout(): Promise<void>
  isAddAccountAuthMode(query: Record<string, unknown>): boolean
  getCachedTextKey(): string
  fetchTextKey(): Promise<string>
  /** Shows (true) or clears (false) that the user could not be loaded for lack of the service. */
  showNetworkTrouble(on: boolean): void
  /** Resolves when the next attempt to load the user is due (attempt counts from 0). */
  waitToRetry(attempt: number): Promise<void>
}

type Outcome = true | RouteLocationRaw

/**
 * A failed user load ends the session only when the service refused the account itself: 401
 * (after the shared refresh failed) or 403 (disabled account). Network trouble and server errors
 * keep it.
 */
export function isAuthFailure(outcome: unknown): boolean {
  if (outcome && typeof outcome === 'object' && 'failure' in outcome) {
    return (outcome as { failure?: string }).failure === 'auth'
  }
  const status = errorStatus(outcome)
  return status === 401 || status === 403
}

/** Loading the user of a held token: the user, the session ended, or kept for the next check. */
type LoadOutcome = { user: GuardUser | null } | 'signed-out' | 'kept'

async function loadUser(deps: GuardDeps, token: string): Promise<LoadOutcome> {
  if (!deps.storeToken()) deps.adoptToken(token)
  let outcome: unknown
  try {
    outcome = await deps.fetchUserInfo({ signedInSteps: 'background' })
    if ((outcome as FetchUserResult)?.success === true) return { user: deps.currentUser() ?? null }
  } catch (error) {
    outcome = error
  }
  if (isAuthFailure(outcome)) {
    await deps.logout()
    return 'signed-out'
  }
  return 'kept'
}

/**
 * Loading the user for a guarded page: network trouble or a server error holds the navigation and
 * tries again (showing the network state meanwhile), since letting it through would skip the
 * approval and set-up checks. Navigations that wait at the same time share one attempt.
 */
function createHeldLoader(deps: GuardDeps) {
  let holding: Promise<{ user: GuardUser | null } | 'signed-out'> | null = null
  async function run(): Promise<{ user: GuardUser | null } | 'signed-out'> {
    let troubled = false
    try {
      for (let attempt = 0; ; attempt++) {
        const token = deps.storeToken() || deps.storedToken() || ''
        if (!token) return 'signed-out'
        // Another road (the root view's sign-in check) may have loaded the user meanwhile.
        const known = attempt > 0 ? deps.currentUser() : null
        if (known) return { user: known }
        const loaded = await loadUser(deps, token)
        if (loaded !== 'kept') return loaded
        if (!troubled) deps.showNetworkTrouble(true)
        troubled = true
        await deps.waitToRetry(attempt)
      }
    } finally {
      if (troubled) deps.showNetworkTrouble(false)
    }
  }
  return () => {
    holding ??= run().finally(() => {
      holding = null
    })
    return holding
  }
}

const SIGN_IN_NAMES = new Set(['Login', 'Register'])

function accountChecks(to: RouteLocationNormalized, user: GuardUser): Outcome {
  const A = user.requiresApproval === true
  const S = user.needsInitialSetup === true
  const meta = to.meta as Record<string, unknown>
  // An account awaiting approval belongs on the approval page and nowhere else; the set-up rule
  // must not send it on from there, or the two redirects would chase each other forever.
  if (A) return meta.pendingApprovalPage ? true : '/pending-approval'
  if (S && !meta.initialSetupPage) return '/auth/initial-setup'
  if (!A && meta.pendingApprovalPage) return { path: '/profile/avatar', query: { setup: '1' } }
  if (!S && meta.initialSetupPage) return '/messages'
  if (meta.requireCustomerServiceFeature && user.featureFlags?.customerService !== true) return '/messages'
  return true
}

const toLogin = (to: RouteLocationNormalized): RouteLocationRaw => ({ name: 'Login', query: { redirect: to.fullPath } })

export function createAuthGuard(deps: GuardDeps) {
  const loadHeld = createHeldLoader(deps)
  return async function authGuard(to: RouteLocationNormalized): Promise<Outcome> {
    const name = typeof to.name === 'string' ? to.name : ''
    const token = deps.storeToken() || deps.storedToken() || ''

    // A return path handed over in the query is kept only when it stays inside the app, so no
    // page that honours it can be sent to another host.
    const asked = to.query.redirect
    if (asked !== undefined && asked !== null) {
      const safe = safeRedirectPath(asked)
      if (safe !== asked) return { path: to.path, query: { ...to.query, redirect: safe }, hash: to.hash, replace: true }
    }

    // 1. Text key in the background; never blocks the navigation.
    if (token && !deps.getCachedTextKey() && !SIGN_IN_NAMES.has(name) && !to.path.startsWith('/auth/')) {
      void deps.fetchTextKey().catch(() => '')
    }

    if (to.meta.requiresAuth === true) {
      if (!token) return toLogin(to)
      if (!deps.storeToken()) deps.adoptToken(token)
      const user = deps.currentUser()
      if (user) return accountChecks(to, user)
      // The page's code loads while the user does (asked after it, so the user's request goes
      // first); the checks below still decide where the navigation goes.
      const loading = loadHeld()
      deps.preloadPage?.(to)
      const loaded = await loading
      if (loaded === 'signed-out') return toLogin(to)
      return loaded.user ? accountChecks(to, loaded.user) : true
    }

    // A signed-in user has no business on the sign-in pages, unless adding another account. On a
    // fresh page load nothing has loaded the user yet: load it for this decision too.
    if (SIGN_IN_NAMES.has(name) && token) {
      if (deps.isAddAccountAuthMode(to.query as Record<string, unknown>)) return true
      let user = deps.storeToken() ? deps.currentUser() : null
      if (!user) {
        const loaded = await loadUser(deps, token)
        if (typeof loaded === 'string') return true
        user = loaded.user
      }
      if (user) return user.requiresApproval === true ? '/pending-approval' : { name: 'Messages' }
    }
    return true
  }
}
