// The signed-in user and the active tokens. The session roads (sign-in, switch, sign-out,
// refresh) live in session.ts; this store holds the state, the profile and enterprise updates,
// and follows token changes made elsewhere.
import { defineStore } from 'pinia'
import { computed, ref, watch } from 'vue'
import { failureText, isEnvelopeSuccess, type ApiEnvelope, type ApiResult } from '@/core/apiResult'
import { appEvents } from '@/core/events'
import { translate } from '@/core/i18n'
import { request } from '@/core/request'
import { applyProfileUpdate, userFromRecord, type User } from '@/models/user'
import { tokenUserId } from './accountLink'
import { upsertAccountSession } from './accountSessions'
import { createSession } from './session'
import { getRefreshToken, getToken, onTokenChange } from './tokens'

export type { User, UserProfile } from '@/models/user'
export { normalizeUser } from '@/models/user'
export type { FetchFailureKind, FetchUserResult } from './session'

let heldTokenReader: (() => string) | null = null

/** The token the store holds (for the request layer when storage lost it); empty before the store exists. */
export function storeHeldToken(): string {
  return heldTokenReader?.() ?? ''
}

export const useUserStore = defineStore('user', () => {
  const token = ref<string>(getToken() || '')
  const refreshToken = ref<string>(getRefreshToken() || '')
  const user = ref<User | null>(null)
  const currentEnterprise = ref<Record<string, unknown> | null>(null)
  const skipNextTokenChange = { value: false }
  const session = createSession({ token, refreshToken, user, currentEnterprise, skipNextTokenChange })

  const isLoggedIn = computed(() => !!token.value)
  const currentEnterpriseId = computed(() => user.value?.currentEnterpriseId ?? null)
  const hasRealAvatar = computed(() => {
    const a = user.value?.avatar || user.value?.profile?.avatar || ''
    return !!a && a !== 'null' && a !== 'undefined'
  })

  heldTokenReader = () => token.value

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
    user.value = applyProfileUpdate(user.value, partial, data)
    return { success: true, data, message: typeof reply?.message === 'string' && reply.message ? reply.message : translate('common.toast.saveSuccess', '保存成功') }
  }

  function checkLoginStatus(): void {
    const stored = getToken()
    if (stored) token.value = stored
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

  /** Throws with the display text when the service refuses; a reply counts by its envelope fields. */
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
    const inner = (reply?.data ?? {}) as { message?: string }
    // The request layer rejects every reply that fails the envelope test, so an object reply
    // that arrives here is the service's success.
    if (reply && typeof reply === 'object' && isEnvelopeSuccess(reply)) {
      if (user.value) user.value = { ...user.value, currentEnterpriseId: enterpriseId }
      await fetchCurrentEnterprise()
      await session.fetchUserInfo()
      return { success: true, message: text || translate('common.enterprise.switchSuccess', '切换社群成功') }
    }
    const failText =
      text || inner.message || (thrown ? failureText(thrown, '') : '') || translate('common.enterprise.switchFailed', '切换社群失败')
    throw new Error(failText)
  }

  function setUser(u: Record<string, unknown>): void {
    user.value = userFromRecord(u)
  }

  /** New tokens for the held account (e.g. after a password change); the saved account follows. */
  function setTokens(access: string, refresh?: string): void {
    session.storeTokens(access, refresh)
    if (user.value && tokenUserId(access) === user.value.id) {
      upsertAccountSession(user.value, { accessToken: access, refreshToken: refresh || refreshToken.value })
    }
  }

  // Token changes made by other windows (only where tokens are shared between windows).
  onTokenChange(session.followTokenChange)

  // Whoever follows the signed-in user (offline cache, read marks) hears of every change.
  watch(
    () => user.value?.id || null,
    (id, prev) => void appEvents.emit('currentUserChanged', { userId: id, previousId: prev ?? null }),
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
    login: session.login,
    logout: session.logout,
    closeDeletedAccount: session.closeDeletedAccount,
    clearLocalSession: session.clearLocalSession,
    resetSessionData: session.resetSessionData,
    fetchUserInfo: session.fetchUserInfo,
    switchAccount: session.switchAccount,
    persistCurrentAccountSession: session.persistCurrentAccountSession,
    updateUser,
    updateProfile,
    checkLoginStatus,
    refreshAccessToken: session.refreshAccessToken,
    fetchCurrentEnterprise,
    switchCurrentEnterprise,
    setUser,
    setTokens,
    completeLoginVerification: session.completeLoginVerification,
    completeRegistration: session.completeRegistration,
  }
})

export type UserStore = ReturnType<typeof useUserStore>
