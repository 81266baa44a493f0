// The session roads of the user store: sign-in, loading the user, account switch, token refresh
// and sign-out. Each announces its steps on the lifecycle (core/lifecycle.ts), so the features
// that hold per-account state (socket, badges, stores) take part without being named here.
import type { Ref } from 'vue'
import { identifyUser, resetIdentity } from '@/core/analytics'
import { type ApiResult } from '@/core/apiResult'
import { translate } from '@/core/i18n'
import { runPhase, runPhaseNow } from '@/core/lifecycle'
import { currentRoute, replaceRoute } from '@/core/navigation'
import { normalizeUser, str, type User } from '@/models/user'
import { ensureAccountLinkReady, forgetAccountLink, tokenUserId, unlinkAccountOnServer } from './accountLink'
import {
  applyAccountSession,
  getAccountSession,
  isAccountListSupported,
  removeAccountSession,
  sessionToUser,
  upsertAccountSession,
} from './accountSessions'
import { authAPI, type AuthTokens, type LoginData, type LoginResult } from './api'
import { takeEarlyUser } from './earlyUser'
import {
  getLastLoginUsername,
  getRefreshToken,
  getToken,
  removeLastLoginUsername,
  removeRefreshToken,
  removeToken,
  setLastLoginUsername,
  setRefreshToken,
  setToken,
} from './tokens'

/** Why fetching the user failed: the guard signs out only for `auth`. */
export type FetchFailureKind = 'auth' | 'network' | 'server'

export interface FetchUserResult extends ApiResult<User> {
  failure?: FetchFailureKind
}

/** The store state the roads work on. */
export interface HeldSession {
  token: Ref<string>
  refreshToken: Ref<string>
  user: Ref<User | null>
  currentEnterprise: Ref<Record<string, unknown> | null>
  /** Set whenever the store writes a token itself, so it ignores its own change announcement. */
  skipNextTokenChange: { value: boolean }
}

function failureKind(status: number | undefined): FetchFailureKind {
  if (status === undefined) return 'network'
  if (status === 401 || status === 403) return 'auth'
  return 'server'
}

export function createSession(held: HeldSession) {
  const { token, refreshToken, user, currentEnterprise } = held

  function heldUserId(): string {
    return user.value?.id || (token.value ? tokenUserId(token.value) : '')
  }

  function storeTokens(access: string, refresh?: string | null): void {
    held.skipNextTokenChange.value = true
    token.value = access
    setToken(access)
    if (refresh) {
      refreshToken.value = refresh
      setRefreshToken(refresh)
    }
  }

  function forgetHeldAccount(): void {
    user.value = null
    currentEnterprise.value = null
  }

  /** Leaves the current account for another: its state saved, its socket closed, its stores emptied. */
  function leaveCurrentAccount(reason: 'signIn' | 'switch'): void {
    const id = heldUserId()
    if (id) runPhaseNow('accountLeaving', { userId: id, reason })
    runPhaseNow('sessionClosing', undefined)
    runPhaseNow('accountChanged', undefined)
  }

  function identify(u: User): void {
    identifyUser({ id: u.id, email: u.email, name: u.nickname || u.username })
  }

  function linkInBackground(force: boolean): void {
    if (!isAccountListSupported()) return
    void ensureAccountLinkReady({ force }).catch(() => false)
  }

  /**
   * Makes a freshly signed-in account the active one. When another account is held, it is
   * left first so nothing of it reaches the new one.
   */
  function installAccount(tokens: AuthTokens, rawUser?: Record<string, unknown> | null): void {
    const incomingId = str(rawUser?.id) || tokenUserId(tokens.accessToken)
    const previousId = heldUserId()
    if ((user.value || token.value) && previousId && incomingId && previousId !== incomingId) {
      leaveCurrentAccount('signIn')
      forgetHeldAccount()
    }
    storeTokens(tokens.accessToken, tokens.refreshToken)
    if (rawUser) {
      user.value = normalizeUser(rawUser)
      identify(user.value)
      // The sign-in has settled whether its name is remembered (see login and the second step).
      upsertAccountSession(
        user.value,
        { accessToken: tokens.accessToken, refreshToken: tokens.refreshToken },
        { lastLoginUsername: getLastLoginUsername() },
      )
    }
    linkInBackground(true)
  }

  /** `rememberMe`: the name is remembered for the sign-in form (and with the saved account), else forgotten. */
  async function login(username: string, password: string, rememberMe = false): Promise<LoginResult> {
    try {
      const result = await authAPI.login({ username, password, rememberMe })
      if (result.needLoginVerification) {
        return {
          ...result,
          success: false,
          needLoginVerification: true,
          channel: result.channel || 'email',
          message: result.message || translate('common.auth.loginVerify', '请查收验证码完成登录'),
        }
      }
      if (!result.success) return result
      const data = (result.data ?? {}) as LoginData
      const tokens = data.tokens
      if (!tokens?.accessToken) return { success: false, message: translate('common.auth.loginFailed', '登录失败') }
      // The sign-in form is pre-filled later only for someone who asked for it.
      if (rememberMe) setLastLoginUsername(username)
      else removeLastLoginUsername()
      installAccount(tokens, data.user)
      return { success: true, message: result.message, data }
    } catch (e) {
      const text = e instanceof Error && e.message ? e.message : ''
      return { success: false, message: text || translate('common.auth.loginFailed', '登录失败') }
    }
  }

  /**
   * The second sign-in step succeeded: install its account like a one-step sign-in. The sign-in
   * page settled the remembered name before it asked for the code.
   */
  function completeLoginVerification(data: LoginData): boolean {
    if (!data?.tokens?.accessToken) return false
    installAccount(data.tokens, data.user ?? null)
    return true
  }

  /** A new account was created and signed in by the service: hold it like a sign-in. */
  function completeRegistration(data: LoginData): boolean {
    return completeLoginVerification(data)
  }

  /**
   * Loads the signed-in user. With `signedInSteps: 'background'` it resolves once the user is
   * loaded and past the approval gate, and the signed-in steps (connection, badges, settings)
   * run after it: a restored session's first page needs the user, not them.
   */
  async function fetchUserInfo(opts: { signedInSteps?: 'await' | 'background' } = {}): Promise<FetchUserResult> {
    const reply = (await takeEarlyUser(token.value || getToken() || '')) ?? (await authAPI.getUserInfo())
    if (!reply.success) return { ...reply, data: undefined, failure: failureKind(reply.status) }
    try {
      const raw = reply.data
      if (!raw || typeof raw !== 'object') {
        return { success: false, message: '获取用户信息失败', failure: 'server' }
      }
      const u = normalizeUser(raw)
      user.value = u
      await runPhase('userLoaded', { user: u })
      if (u.requiresApproval && u.status === 'pending') {
        const route = await currentRoute()
        if (!route || route.path !== '/pending-approval') await replaceRoute('/pending-approval')
        return { success: true, data: u, message: '获取成功' }
      }
      const signedIn = async () => {
        await runPhase('signedIn', { user: u })
        identify(u)
        upsertAccountSession(u, { accessToken: token.value || getToken() || '', refreshToken: refreshToken.value || getRefreshToken() || '' })
        linkInBackground(false)
      }
      if (opts.signedInSteps === 'background') {
        void signedIn().catch((e: unknown) => console.warn('[user] signed-in steps failed:', e instanceof Error ? e.message : String(e)))
      } else {
        await signedIn()
      }
      return { success: true, data: u, message: '获取成功' }
    } catch (e) {
      console.warn('[user] loading the user failed:', e instanceof Error ? e.message : String(e))
      return { success: false, message: translate('common.auth.fetchUserFailed', '获取用户信息失败'), failure: 'server' }
    }
  }

  function clearLocalSession(opts: { resetStores?: boolean } = {}): void {
    runPhaseNow('sessionClosing', undefined)
    token.value = ''
    refreshToken.value = ''
    forgetHeldAccount()
    removeToken()
    removeRefreshToken()
    try {
      sessionStorage.removeItem('avatarSetupPromptShown')
    } catch {
      /* best effort */
    }
    resetIdentity()
    if (opts.resetStores !== false) runPhaseNow('accountChanged', undefined)
  }

  function resetSessionData(): void {
    runPhaseNow('accountChanged', undefined)
  }

  /**
   * Signs out: the departing account unlinks itself from this install with its own token, then
   * the service ends the session, then everything local is cleared. None of these calls takes
   * the refresh road, so a normal sign-out never reports an expired sign-in.
   */
  async function logout(): Promise<void> {
    const departingToken = token.value || getToken() || ''
    const departingId = user.value?.id || (departingToken ? tokenUserId(departingToken) : '')
    await runPhase('signingOut', { userId: departingId })
    if (isAccountListSupported() && departingId && departingToken) {
      await unlinkAccountOnServer(departingId, departingToken)
    }
    if (departingToken) {
      const r = await authAPI.logout(departingToken)
      if (!r.success) console.warn('[user] service sign-out failed:', r.message)
    }
    if (isAccountListSupported() && departingId) {
      removeAccountSession(departingId, { unlink: false })
      runPhaseNow('signedOut', { userId: departingId })
    }
    clearLocalSession({ resetStores: true })
  }

  /**
   * The service deleted the held account: its tokens are dead, so nothing more is sent with
   * them (no service sign-out, no push-token removal, no refresh). The service dropped the
   * account's install links with it; here it leaves the device's account list and everything
   * local is cleared.
   */
  function closeDeletedAccount(): void {
    const departingToken = token.value || getToken() || ''
    const departingId = user.value?.id || (departingToken ? tokenUserId(departingToken) : '')
    runPhaseNow('sessionClosing', undefined)
    if (isAccountListSupported() && departingId) {
      removeAccountSession(departingId, { unlink: false })
      forgetAccountLink(departingId)
      runPhaseNow('signedOut', { userId: departingId })
    }
    clearLocalSession({ resetStores: true })
  }

  /** Saves the held account in the account list, with the per-account state of its features. */
  function persistCurrentAccountSession(): void {
    if (!isAccountListSupported() || !user.value || !token.value) return
    runPhaseNow('accountLeaving', { userId: user.value.id, reason: 'switch' })
    upsertAccountSession(user.value, { accessToken: token.value, refreshToken: refreshToken.value })
  }

  async function switchAccount(userId: string): Promise<ApiResult> {
    if (!isAccountListSupported()) {
      return { success: false, message: translate('settings.switchAccountUnavailable', '当前环境不支持多账号') }
    }
    const failed = translate('settings.switchAccountFailed', '切换账号失败，请重新登录该账号')
    const target = userId ? getAccountSession(String(userId)) : null
    if (!userId || !target) return { success: false, message: failed }
    if (user.value && user.value.id === String(userId)) return { success: true, message: '' }
    persistCurrentAccountSession()
    runPhaseNow('sessionClosing', undefined)
    runPhaseNow('accountChanged', undefined)
    forgetHeldAccount()
    held.skipNextTokenChange.value = true
    applyAccountSession(target)
    token.value = target.accessToken
    refreshToken.value = target.refreshToken || ''
    runPhaseNow('accountEntering', { userId: target.userId })
    const fetched = await fetchUserInfo()
    if (!fetched.success) return { success: false, message: fetched.message || failed }
    await runPhase('accountSwitched', { userId: target.userId }, [
      { order: 15, name: 'account link', run: () => ensureAccountLinkReady({ force: true }).catch(() => false) },
    ])
    return { success: true, message: '' }
  }

  async function refreshAccessToken(): Promise<ApiResult<AuthTokens>> {
    const stored = getRefreshToken() || refreshToken.value
    if (!stored) return { success: false, message: translate('common.auth.tokenRefreshFailed', 'Token刷新失败') }
    const r = await authAPI.refreshToken(stored)
    const access = r.data?.accessToken
    if (!r.success || !access) {
      return { success: false, message: r.message || translate('common.auth.tokenRefreshFailed', 'Token刷新失败') }
    }
    held.skipNextTokenChange.value = true
    token.value = access
    if (r.data?.refreshToken) {
      refreshToken.value = r.data.refreshToken
      setRefreshToken(r.data.refreshToken)
    }
    setToken(access)
    // Keep the saved account current, so a restart restores a valid session.
    const tokens = { accessToken: access, refreshToken: refreshToken.value || getRefreshToken() || '' }
    if (user.value) upsertAccountSession(user.value, tokens)
    else {
      const saved = getAccountSession(tokenUserId(access))
      if (saved) upsertAccountSession(sessionToUser(saved), tokens)
    }
    return { success: true, data: r.data, message: r.message }
  }

  /** Follows an access-token change made by another window. */
  function followTokenChange(next: string | null): void {
    if (held.skipNextTokenChange.value) {
      held.skipNextTokenChange.value = false
      return
    }
    if (next) {
      if (next !== token.value) {
        token.value = next
        refreshToken.value = getRefreshToken() || ''
        void fetchUserInfo()
      }
    } else if (token.value) {
      token.value = ''
      refreshToken.value = ''
      forgetHeldAccount()
      runPhaseNow('sessionClosing', undefined)
      runPhaseNow('accountChanged', undefined)
    }
  }

  return {
    storeTokens,
    login,
    completeLoginVerification,
    completeRegistration,
    fetchUserInfo,
    clearLocalSession,
    resetSessionData,
    logout,
    closeDeletedAccount,
    persistCurrentAccountSession,
    switchAccount,
    refreshAccessToken,
    followTokenChange,
  }
}
