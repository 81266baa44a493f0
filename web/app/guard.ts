import type { RouteLocationNormalized, RouteLocationRaw } from 'vue-router'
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
  fetchUserInfo(): Promise<FetchUserResult>
  logout(): Promise<void>
  /** True only for failures that end the session (401 after the shared refresh failed, disabled account). */
  isAuthFailure(outcome: unknown): boolean
  isAddAccountAuthMode(query: Record<string, unknown>): boolean
  getCachedTextKey(): string
  fetchTextKey(): Promise<string>
}

type Outcome = true | RouteLocationRaw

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
      let outcome: unknown
      try {
        outcome = await deps.fetchUserInfo()
        if ((outcome as FetchUserResult)?.success === true) {
          const fetched = deps.currentUser()
          return fetched ? accountChecks(to, fetched) : true
        }
      } catch (error) {
        outcome = error
      }
      if (deps.isAuthFailure(outcome)) {
        await deps.logout()
        return toLogin(to)
      }
      // Network trouble or a server error: keep the session; the next guarded navigation checks again.
      return true
    }

    if (SIGN_IN_NAMES.has(name)) {
      const user = deps.currentUser()
      if (deps.storeToken() && user) {
        if (deps.isAddAccountAuthMode(to.query as Record<string, unknown>)) return true
        return user.requiresApproval === true ? '/pending-approval' : { name: 'Messages' }
      }
    }
    return true
  }
}
