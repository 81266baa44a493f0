// The signed-in user and the active tokens; runs what must follow each sign-in and account
// change in a fixed order, switches between the accounts of this install, and signs out.
import { defineStore } from 'pinia'
import { computed, ref, watch } from 'vue'
import { ensureAccountLinkReady, tokenUserId, unlinkAccountOnServer } from './accountLink'
import {
  applyAccountSession,
  getAccountSession,
  isAccountListSupported,
  removeAccountSession,
  sessionToUser,
  upsertAccountSession,
} from './accountSessions'
import { errorStatus, failureText, type ApiResult } from './apiResult'
import { authAPI, type AuthTokens, type LoginData, type LoginResult } from './authApi'
import { registerStoreTokenReader, request, silentRequest, type ApiEnvelope } from './request'
import { currentRoute, replaceRoute, translate } from './requestUi'
import { runAccountScopedReset, sessionHooks } from './sessionHooks'
import { useSettingsStore } from './settingsStore'
import { getRefreshToken, getToken, onTokenChange, removeRefreshToken, removeToken, setRefreshToken, setToken } from './tokens'

export interface UserProfile {
  nickname?: string
  avatar?: string
  phone?: string
  bio?: string
  location?: unknown
  momentsCover: string
  momentsCoverRaw: string
  [key: string]: unknown
}

export interface User {
  id: string
  username: string
  nickname: string
  email: string
  avatar: string
  phone: string
  status: string
  signature: string
  profile: UserProfile
  currentEnterpriseId?: string | null
  requiresApproval?: boolean
  needsInitialSetup?: boolean
  featureFlags?: { customerService?: boolean; [k: string]: unknown }
  verification?: {
    email?: { verified?: boolean }
    phone?: { verified?: boolean; status?: 0 | 1 | 2 }
  }
  settings?: Record<string, unknown>
  [key: string]: unknown
}

/** Why fetching the user failed: the guard signs out only for `auth`. */
export type FetchFailureKind = 'auth' | 'network' | 'server'

export interface FetchUserResult extends ApiResult<User> {
  failure?: FetchFailureKind
}

const str = (v: unknown): string => (typeof v === 'string' ? v : v == null ? '' : String(v))

/** Builds the held user record from the service's user. */
export function normalizeUser(raw: Record<string, unknown>): User {
  const profileIn = (raw.profile && typeof raw.profile === 'object' ? raw.profile : {}) as Record<string, unknown>
  const momentsCover = str(profileIn.momentsCover)
  const profile: UserProfile = {
    ...profileIn,
    momentsCover,
    momentsCoverRaw: str(profileIn.momentsCoverRaw) || momentsCover,
  }
  return {
    ...raw,
    id: str(raw.id),
    username: str(raw.username),
    nickname: str(profileIn.nickname) || str(raw.nickname) || str(raw.username),
    email: str(raw.email),
    avatar: str(raw.avatar) || str(profileIn.avatar),
    phone: str(profileIn.phone),
    status: str(raw.status),
    signature: str(profileIn.bio),
    profile,
    needsInitialSetup: !!raw.needsInitialSetup,
  }
}

function failureKind(error: unknown): FetchFailureKind {
  const status = errorStatus(error)
  if (status === undefined) return 'network'
  if (status === 401 || status === 403) return 'auth'
  return 'server'
}

export const useUserStore = defineStore('user', () => {
  const token = ref<string>(getToken() || '')
  const refreshToken = ref<string>(getRefreshToken() || '')
  const user = ref<User | null>(null)
  const currentEnterprise = ref<Record<string, unknown> | null>(null)
  let skipNextTokenChange = false

  const isLoggedIn = computed(() => !!token.value)
  const currentEnterpriseId = computed(() => user.value?.currentEnterpriseId ?? null)
  const hasRealAvatar = computed(() => {
    const a = user.value?.avatar || user.value?.profile?.avatar || ''
    return !!a && a !== 'null' && a !== 'undefined'
  })

  registerStoreTokenReader(() => token.value)

  function hooks() {
    return sessionHooks()
  }

  function closeSocket(): void {
    try {
      hooks().closeSocket?.()
    } catch (e) {
      console.warn('[user] closing the socket failed:', e instanceof Error ? e.message : String(e))
    }
  }

  function heldUserId(): string {
    return user.value?.id || (token.value ? tokenUserId(token.value) : '')
  }

  function storeTokens(access: string, refresh?: string | null): void {
    skipNextTokenChange = true
    token.value = access
    setToken(access)
    if (refresh) {
      refreshToken.value = refresh
      setRefreshToken(refresh)
    }
  }

  /** Leaves the current account: socket closed and account-scoped stores emptied. */
  function leaveCurrentAccount(): void {
    const id = heldUserId()
    if (id) {
      try {
        hooks().rememberAccountState?.(id)
      } catch {
        /* best effort */
      }
    }
    closeSocket()
    runAccountScopedReset()
  }

  function identify(u: User): void {
    try {
      hooks().analyticsIdentify?.({ id: u.id, email: u.email, name: u.nickname || u.username })
    } catch {
      /* analytics is optional */
    }
  }

  function linkInBackground(force: boolean): void {
    if (!isAccountListSupported()) return
    void ensureAccountLinkReady({ force }).catch(() => false)
  }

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
      installAccount(tokens, data.user)
      return { success: true, message: result.message, data }
    } catch (e) {
      const text = e instanceof Error && e.message ? e.message : ''
      return { success: false, message: text || translate('common.auth.loginFailed', '登录失败') }
    }
  }

  /**
   * Makes a freshly signed-in account the active one. When another account is held, it is
   * left first (socket closed, stores reset) so nothing of it reaches the new one.
   */
  function installAccount(tokens: AuthTokens, rawUser?: Record<string, unknown> | null): void {
    const incomingId = str(rawUser?.id) || tokenUserId(tokens.accessToken)
    const previousId = heldUserId()
    if ((user.value || token.value) && previousId && incomingId && previousId !== incomingId) {
      leaveCurrentAccount()
      user.value = null
      currentEnterprise.value = null
    }
    storeTokens(tokens.accessToken, tokens.refreshToken)
    if (rawUser) {
      user.value = normalizeUser(rawUser)
      identify(user.value)
      upsertAccountSession(user.value, { accessToken: tokens.accessToken, refreshToken: tokens.refreshToken })
    }
    linkInBackground(true)
  }

  /** The second sign-in step succeeded: install its account like a one-step sign-in. */
  function completeLoginVerification(data: LoginData): boolean {
    if (!data?.tokens?.accessToken) return false
    installAccount(data.tokens, data.user ?? null)
    return true
  }

  async function fetchUserInfo(): Promise<FetchUserResult> {
    let reply: ApiEnvelope<Record<string, unknown>>
    try {
      reply = await silentRequest<ApiEnvelope<Record<string, unknown>>>({ url: '/users/me', method: 'GET' })
    } catch (error) {
      return { success: false, message: failureText(error, '获取用户信息失败'), failure: failureKind(error) }
    }
    try {
      const raw = reply?.data
      if (!raw || typeof raw !== 'object') {
        return { success: false, message: '获取用户信息失败', failure: 'server' }
      }
      const u = normalizeUser(raw)
      user.value = u
      const h = hooks()
      try {
        await h.loadBrowseHistory?.(u.id)
      } catch {
        /* history is best effort */
      }
      if (u.requiresApproval && u.status === 'pending') {
        const route = await currentRoute()
        if (!route || route.path !== '/pending-approval') await replaceRoute('/pending-approval')
        return { success: true, data: u, message: '获取成功' }
      }
      if (token.value && !(h.isSocketConnected?.() ?? false)) {
        try {
          await h.connectSocket?.()
        } catch (e) {
          console.warn('[user] connecting the socket failed:', e instanceof Error ? e.message : String(e))
        }
      }
      try {
        await h.fetchBadgeSummary?.({ force: true })
      } catch {
        /* badges are best effort */
      }
      try {
        await h.alignCustomerService?.({ userId: u.id, enabled: !!u.featureFlags?.customerService })
      } catch {
        /* best effort */
      }
      void useSettingsStore().loadSettings()
      identify(u)
      upsertAccountSession(u, { accessToken: token.value || getToken() || '', refreshToken: refreshToken.value || getRefreshToken() || '' })
      linkInBackground(false)
      return { success: true, data: u, message: '获取成功' }
    } catch (e) {
      console.warn('[user] loading the user failed:', e instanceof Error ? e.message : String(e))
      return { success: false, message: translate('common.auth.fetchUserFailed', '获取用户信息失败'), failure: 'server' }
    }
  }

  function clearLocalSession(opts: { resetStores?: boolean } = {}): void {
    const resetStores = opts.resetStores !== false
    closeSocket()
    token.value = ''
    refreshToken.value = ''
    user.value = null
    currentEnterprise.value = null
    removeToken()
    removeRefreshToken()
    try {
      sessionStorage.removeItem('avatarSetupPromptShown')
    } catch {
      /* best effort */
    }
    try {
      hooks().analyticsReset?.()
    } catch {
      /* optional */
    }
    if (resetStores) runAccountScopedReset()
  }

  function resetSessionData(): void {
    runAccountScopedReset()
  }

  /**
   * Signs out: the departing account unlinks itself from this install with its own token, then
   * the service ends the session, then everything local is cleared. None of these calls takes
   * the refresh road, so a normal sign-out never reports an expired sign-in.
   */
  async function logout(): Promise<void> {
    const departingToken = token.value || getToken() || ''
    const departingId = user.value?.id || (departingToken ? tokenUserId(departingToken) : '')
    try {
      await hooks().removePushToken?.()
    } catch (e) {
      console.warn('[user] removing the push token failed:', e instanceof Error ? e.message : String(e))
    }
    if (isAccountListSupported() && departingId && departingToken) {
      await unlinkAccountOnServer(departingId, departingToken)
    }
    if (departingToken) {
      const r = await authAPI.logout(departingToken)
      if (!r.success) console.warn('[user] service sign-out failed:', r.message)
    }
    if (isAccountListSupported() && departingId) {
      removeAccountSession(departingId, { unlink: false })
      try {
        hooks().clearAccountBadgeCache?.(departingId)
      } catch {
        /* best effort */
      }
    }
    clearLocalSession({ resetStores: true })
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
    const h = hooks()
    const doSwitch = async () => {
      closeSocket()
      runAccountScopedReset()
      user.value = null
      currentEnterprise.value = null
      skipNextTokenChange = true
      applyAccountSession(target)
      token.value = target.accessToken
      refreshToken.value = target.refreshToken || ''
      try {
        h.bindCustomerService?.(target.userId)
      } catch {
        /* best effort */
      }
    }
    if (h.holdBadgeSync) await h.holdBadgeSync(doSwitch)
    else await doSwitch()
    const fetched = await fetchUserInfo()
    if (!fetched.success) return { success: false, message: fetched.message || failed }
    if (!(h.isSocketConnected?.() ?? true)) {
      try {
        await h.connectSocket?.()
      } catch {
        /* reconnects on its own */
      }
    }
    await ensureAccountLinkReady({ force: true }).catch(() => false)
    try {
      await h.refreshOtherAccountBadges?.()
    } catch {
      /* best effort */
    }
    return { success: true, message: '' }
  }

  function persistCurrentAccountSession(): void {
    if (!isAccountListSupported() || !user.value || !token.value) return
    try {
      hooks().rememberAccountState?.(user.value.id)
    } catch {
      /* best effort */
    }
    upsertAccountSession(user.value, { accessToken: token.value, refreshToken: refreshToken.value })
  }

  function updateUser(partial: Partial<User>): void {
    if (!user.value) return
    user.value = { ...user.value, ...partial } as User
  }

  async function updateProfile(partial: Record<string, unknown>): Promise<ApiResult> {
    if (!user.value) throw new Error(translate('common.auth.notLoggedIn', '用户未登录'))
    let reply: ApiEnvelope<Record<string, unknown>>
    try {
      reply = await request<ApiEnvelope<Record<string, unknown>>>({
        url: '/users/profile',
        method: 'PUT',
        data: partial,
        silentErrorMessage: true,
      })
    } catch (error) {
      throw new Error(failureText(error, translate('common.toast.operationFailed', '操作失败')))
    }
    const data = (reply?.data ?? {}) as Record<string, unknown>
    const replyProfile = (data.profile && typeof data.profile === 'object' ? data.profile : {}) as Record<string, unknown>
    const u = user.value
    const profile: UserProfile = { ...u.profile }
    const next: User = { ...u, profile }
    if ('avatar' in partial || data.avatar || replyProfile.avatar) {
      const avatar = str(data.avatar) || str(replyProfile.avatar) || str(partial.avatar)
      if (avatar || 'avatar' in partial) {
        next.avatar = avatar
        profile.avatar = avatar
      }
    }
    if ('nickname' in partial) next.nickname = str(partial.nickname)
    if ('phone' in partial) next.phone = str(partial.phone)
    if ('signature' in partial) next.signature = str(partial.signature)
    if ('email' in partial) next.email = str(partial.email)
    if ('momentsCover' in partial || data.momentsCover || replyProfile.momentsCover) {
      const cover = str(data.momentsCover) || str(replyProfile.momentsCover) || str(partial.momentsCover)
      const replyRaw = str(data.momentsCoverRaw) || str(replyProfile.momentsCoverRaw)
      profile.momentsCover = cover
      profile.momentsCoverRaw = replyRaw || str(partial.momentsCoverRaw) || cover
    }
    if ('location' in partial) profile.location = partial.location
    if (partial.profile && typeof partial.profile === 'object') Object.assign(profile, partial.profile)
    Object.assign(profile, replyProfile)
    user.value = next
    return { success: true, data, message: typeof reply?.message === 'string' && reply.message ? reply.message : translate('common.toast.saveSuccess', '保存成功') }
  }

  function checkLoginStatus(): void {
    const stored = getToken()
    if (stored) token.value = stored
  }

  async function refreshAccessToken(): Promise<ApiResult<AuthTokens>> {
    const stored = getRefreshToken() || refreshToken.value
    if (!stored) return { success: false, message: translate('common.auth.tokenRefreshFailed', 'Token刷新失败') }
    const r = await authAPI.refreshToken(stored)
    const access = r.data?.accessToken
    if (!r.success || !access) {
      return { success: false, message: r.message || translate('common.auth.tokenRefreshFailed', 'Token刷新失败') }
    }
    skipNextTokenChange = true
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

  async function fetchCurrentEnterprise(): Promise<void> {
    try {
      const reply = await request<ApiEnvelope<Record<string, unknown>>>({ url: '/users/current-enterprise', method: 'GET' })
      currentEnterprise.value = (reply?.data as Record<string, unknown>) ?? null
    } catch (e) {
      currentEnterprise.value = null
      console.warn('[user] current enterprise unavailable:', e instanceof Error ? e.message : String(e))
    }
  }

  async function switchCurrentEnterprise(enterpriseId: string): Promise<ApiResult> {
    let reply: ApiEnvelope<Record<string, unknown>> | undefined
    let thrown: unknown
    try {
      reply = await request<ApiEnvelope<Record<string, unknown>>>({
        url: '/users/current-enterprise',
        method: 'PUT',
        data: { enterpriseId },
      })
    } catch (e) {
      thrown = e
    }
    const text = typeof reply?.message === 'string' ? reply.message : ''
    const inner = (reply?.data ?? {}) as { success?: boolean; code?: number; message?: string }
    const done =
      !!reply &&
      (reply.success === true ||
        Number(reply.code) === 200 ||
        (reply.code !== undefined && Number(reply.code) === 0) ||
        inner.success === true ||
        Number(inner.code) === 200 ||
        /成功|success/i.test(text))
    if (done) {
      if (user.value) user.value = { ...user.value, currentEnterpriseId: enterpriseId }
      await fetchCurrentEnterprise()
      await fetchUserInfo()
      return { success: true, message: text || translate('common.enterprise.switchSuccess', '切换社群成功') }
    }
    const failText =
      text || inner.message || (thrown ? failureText(thrown, '') : '') || translate('common.enterprise.switchFailed', '切换社群失败')
    throw new Error(failText)
  }

  function setUser(u: Record<string, unknown>): void {
    const username = str(u.username)
    user.value = {
      ...(u as object),
      id: str(u.id),
      username,
      email: str(u.email),
      avatar: str(u.avatar),
      status: str(u.status),
      nickname: str(u.nickname) || username,
      phone: str(u.phone),
      signature: str(u.signature),
      profile: { momentsCover: '', momentsCoverRaw: '', ...((u.profile as object) ?? {}) },
    } as User
  }

  /** New tokens for the held account (e.g. after a password change); the saved account follows. */
  function setTokens(access: string, refresh?: string): void {
    storeTokens(access, refresh)
    if (user.value && tokenUserId(access) === user.value.id) {
      upsertAccountSession(user.value, { accessToken: access, refreshToken: refresh || refreshToken.value })
    }
  }

  // Token changes made by other windows (only where tokens are shared between windows).
  onTokenChange((next) => {
    if (skipNextTokenChange) {
      skipNextTokenChange = false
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
      user.value = null
      currentEnterprise.value = null
      closeSocket()
      runAccountScopedReset()
    }
  })

  // The offline cache follows the signed-in user; read marks of other users are pruned.
  watch(
    () => user.value?.id || null,
    (id, prev) => {
      try {
        hooks().setOfflineCacheUser?.(id)
      } catch {
        /* best effort */
      }
      if (id && id !== prev) {
        try {
          void Promise.resolve(hooks().pruneReadMarksForOtherUsers?.(id)).catch(() => {})
        } catch {
          /* ignored */
        }
      }
    },
    { immediate: true },
  )

  return {
    token,
    refreshToken,
    user,
    currentEnterprise,
    isLoggedIn,
    currentEnterpriseId,
    hasRealAvatar,
    login,
    logout,
    clearLocalSession,
    resetSessionData,
    fetchUserInfo,
    switchAccount,
    persistCurrentAccountSession,
    updateUser,
    updateProfile,
    checkLoginStatus,
    refreshAccessToken,
    fetchCurrentEnterprise,
    switchCurrentEnterprise,
    setUser,
    setTokens,
    completeLoginVerification,
  }
})

export type UserStore = ReturnType<typeof useUserStore>
