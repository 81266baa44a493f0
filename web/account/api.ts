// The account feature's service operations: authentication (`authAPI`), the user operations
// several pages share (`userAPI`) and the user's settings record (`settingsAPI`). Every operation
// is silent and returns an ApiResult; pages show their own texts. The signed-in user has one
// road, `authAPI.getUserInfo`.
import { errorBody, failureResult, isEnvelopeSuccess, replyText, type ApiEnvelope, type ApiResult } from '@/core/apiResult'
import { callApi, silentRequest } from '@/core/request'
import { hashPassword } from './passwordHash'
import type { UserSettings } from './settingsDefaults'

export interface AuthTokens {
  accessToken: string
  refreshToken?: string
}

export interface LoginData {
  tokens?: AuthTokens
  user?: Record<string, unknown>
  needLoginVerification?: boolean
  pendingId?: string
  maskedEmail?: string
  maskedTarget?: string
  channel?: string
  message?: string
}

export interface LoginResult extends ApiResult<LoginData> {
  needLoginVerification?: boolean
  pendingId?: string
  maskedEmail?: string
  maskedTarget?: string
  channel?: string
  errorCode?: string
}

/** First non-empty trimmed text among the places services put an error message. */
export function operationErrorText(error: unknown, fallback: string): string {
  const body = errorBody(error) as Record<string, unknown> | undefined
  const pick = (v: unknown) => (typeof v === 'string' && v.trim() ? v.trim() : '')
  const get = (o: unknown, ...path: string[]) =>
    path.reduce<unknown>((acc, k) => (acc && typeof acc === 'object' ? (acc as Record<string, unknown>)[k] : undefined), o)
  if (body) {
    const firstOf = (list: unknown) => (Array.isArray(list) && list.length ? get(list[0], 'message') : undefined)
    const candidates = [
      get(body, 'message'),
      get(body, 'message', 'message'),
      get(body, 'error'),
      get(body, 'error', 'message'),
      get(body, 'error', 'message', 'message'),
      firstOf(get(body, 'error', 'details')),
      firstOf(get(body, 'details')),
    ]
    for (const c of candidates) {
      const t = pick(c)
      if (t) return t
    }
  }
  return fallback
}

// Calls made before anyone is signed in: a 401 here is the service refusing the request
// (wrong password, bad code), never an expired session, so the refresh road is not taken.
const PUBLIC = { skipAuthRefresh: true } as const

export const authAPI = {
  async login(args: { username: string; password: string; rememberMe?: boolean; channel?: string }): Promise<LoginResult> {
    try {
      const reply = await silentRequest<ApiEnvelope<LoginData>>({
        url: '/auth/login',
        ...PUBLIC,
        method: 'POST',
        data: {
          username: args.username,
          password: hashPassword(args.password),
          rememberMe: !!args.rememberMe,
          channel: args.channel || 'email',
        },
      })
      const data = reply?.data
      if (data?.needLoginVerification && data.pendingId) {
        return {
          success: true,
          needLoginVerification: true,
          pendingId: data.pendingId,
          maskedEmail: data.maskedEmail || data.maskedTarget,
          maskedTarget: data.maskedTarget || data.maskedEmail,
          channel: data.channel,
          data,
          message: replyText(reply, '请查收验证码完成登录'),
        }
      }
      return { success: isEnvelopeSuccess(reply), data, message: replyText(reply, '登录成功') }
    } catch (error) {
      const body = errorBody(error)
      let message = ''
      if (body && typeof body.message === 'string' && body.message) message = body.message
      else if (body && typeof body.error === 'string' && body.error) message = body.error
      else if (error instanceof Error && error.message) message = error.message
      return failureResult(error, '登录失败', message || '登录失败')
    }
  },

  verifyLoginEmail(pendingId: string, code: string) {
    return callApi<LoginData>({ url: '/auth/verify-login-email', ...PUBLIC, method: 'POST', data: { pendingId, code } }, '登录成功', '验证失败')
  },

  resendLoginCode(pendingId: string, channel = 'email') {
    return callApi<{ maskedTarget?: string; maskedEmail?: string; channel?: string }>(
      { url: '/auth/resend-login-code', ...PUBLIC, method: 'POST', data: { pendingId, channel } },
      '验证码已重新发送',
      '发送失败',
    )
  },

  /** The signed-in user (GET /users/me): the one road to it. */
  getUserInfo() {
    return callApi<Record<string, unknown>>({ url: '/users/me', method: 'GET' }, '获取成功', '获取用户信息失败')
  },

  /** The same, asked before the stores exist: no refresh road; a failure is only an answer. */
  getUserInfoEarly() {
    return callApi<Record<string, unknown>>({ url: '/users/me', method: 'GET', skipAuthRefresh: true }, '获取成功', '获取用户信息失败')
  },

  /** Signs out on the service; `token` sends the departing account's token explicitly. */
  async logout(token?: string): Promise<ApiResult> {
    try {
      await silentRequest({
        url: '/auth/logout',
        method: 'POST',
        skipAuthRefresh: true,
        ...(token ? { headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' } } : {}),
      })
      return { success: true, message: '退出成功' }
    } catch (error) {
      return failureResult(error, '退出登录失败')
    }
  },

  async refreshToken(refreshToken: string): Promise<ApiResult<AuthTokens>> {
    try {
      const reply = await silentRequest<ApiEnvelope<AuthTokens>>({ url: '/auth/refresh', method: 'POST', data: { refreshToken } })
      return { success: true, data: reply?.data, message: '刷新成功' }
    } catch (error) {
      return failureResult(error, '刷新token失败')
    }
  },

  completeInitialSetup(args: { currentPassword: string; newUsername: string; newPassword: string }) {
    return callApi(
      {
        url: '/auth/complete-initial-setup',
        method: 'POST',
        data: {
          currentPassword: hashPassword(args.currentPassword),
          newUsername: args.newUsername.trim(),
          newPassword: hashPassword(args.newPassword),
        },
      },
      '设置成功',
      '设置失败',
    )
  },

  changePassword(args: { oldPassword: string; newPassword: string }) {
    return callApi<Partial<AuthTokens>>(
      {
        url: '/auth/change-password',
        method: 'POST',
        data: { currentPassword: hashPassword(args.oldPassword), newPassword: hashPassword(args.newPassword) },
      },
      'OK',
      '密码修改失败',
    )
  },

  deleteAccountCheck(password: string) {
    return callApi<{ requiresVerification?: boolean; availableChannels?: string[] }>(
      { url: '/auth/delete-account/check', method: 'POST', data: { password: hashPassword(password) } },
      '',
      '验证失败',
    )
  },

  deleteAccount(password: string, operationToken?: string, options?: { purgeMessages?: boolean }) {
    return callApi(
      {
        url: '/auth/delete-account',
        method: 'POST',
        data: {
          password: hashPassword(password),
          ...(operationToken ? { operationToken } : {}),
          purgeMessages: options?.purgeMessages === false ? 'false' : 'true',
        },
      },
      '账户已删除',
      '账户删除失败',
    )
  },

  register(record: {
    username: string
    email?: string
    password: string
    captchaId?: string
    captchaCode?: string
    agreeToTerms?: boolean
    agreeToPrivacy?: boolean
    nickname?: string
    phone?: string
    phoneCode?: string
    avatar?: string
  }) {
    return callApi(
      {
        url: '/auth/register',
        ...PUBLIC,
        method: 'POST',
        data: {
          username: record.username,
          email: record.email,
          password: hashPassword(record.password),
          captchaId: record.captchaId,
          captchaCode: record.captchaCode,
          agreeToTerms: record.agreeToTerms,
          agreeToPrivacy: record.agreeToPrivacy,
          nickname: record.nickname,
          phone: record.phone,
          phoneCode: record.phoneCode,
          avatar: record.avatar,
        },
      },
      '注册成功',
      '注册失败',
    )
  },

  sendRegisterPhoneCode(phone: string, captchaId: string, captchaCode: string) {
    return callApi({ url: '/auth/send-register-phone-code', ...PUBLIC, method: 'POST', data: { phone, captchaId, captchaCode } }, '验证码已发送', '发送验证码失败')
  },

  getCaptcha() {
    return callApi<{ captchaId: string }>({ url: '/auth/captcha', ...PUBLIC, method: 'GET' }, '获取成功', '获取验证码失败')
  },

  verifySliderCaptcha(captchaId: string, track: { t: number; x: number }[]) {
    return callApi({ url: '/auth/captcha/verify', ...PUBLIC, method: 'POST', data: { captchaId, track } }, '验证通过', '验证失败')
  },

  sendPasswordResetCode(email: string) {
    return callApi({ url: '/auth/forgot-password', ...PUBLIC, method: 'POST', data: { email } }, '验证码已发送', '发送验证码失败')
  },

  resetPassword(args: { email: string; code: string; password: string; confirmPassword: string }) {
    return callApi(
      {
        url: '/auth/reset-password',
        ...PUBLIC,
        method: 'POST',
        data: {
          email: args.email,
          code: args.code,
          password: hashPassword(args.password),
          confirmPassword: hashPassword(args.confirmPassword),
        },
      },
      '密码重置成功',
      '密码重置失败',
    )
  },

  async checkForgotPasswordUsername(username: string) {
    const r = await callApi<{ availableChannels?: string[]; contactSupport?: boolean; message?: string }>(
      { url: '/auth/forgot-password-check-username', ...PUBLIC, method: 'POST', data: { username: username.trim() } },
      '',
      '检查失败',
    )
    if (!r.success) r.data = { availableChannels: [], contactSupport: true }
    return r
  },

  sendPasswordResetCodeByUsername(username: string, channel = 'email', extra: { verifyEmail?: string; verifyPhone?: string } = {}) {
    return callApi<{ email?: string; phone?: string }>(
      {
        url: '/auth/forgot-password-by-username',
        ...PUBLIC,
        method: 'POST',
        data: {
          username,
          channel,
          ...(extra.verifyEmail ? { verifyEmail: extra.verifyEmail } : {}),
          ...(extra.verifyPhone ? { verifyPhone: extra.verifyPhone } : {}),
        },
      },
      '验证码已发送',
      '发送验证码失败',
    )
  },

  resetPasswordByUsername(args: { username: string; code: string; password: string; confirmPassword: string }) {
    return callApi(
      {
        url: '/auth/reset-password-by-username',
        ...PUBLIC,
        method: 'POST',
        data: {
          username: args.username,
          code: args.code,
          password: hashPassword(args.password),
          confirmPassword: hashPassword(args.confirmPassword),
        },
      },
      '密码重置成功',
      '密码重置失败',
    )
  },

  validateUsername(username: string) {
    return callApi({ url: '/auth/validate-username', ...PUBLIC, method: 'POST', data: { username } }, '验证成功', '验证失败')
  },

  validateEmail(email: string) {
    return callApi({ url: '/auth/validate-email', ...PUBLIC, method: 'POST', data: { email } }, '验证成功', '验证失败')
  },

  sendEmailVerificationCode(channel = 'email') {
    return callApi<{ maskedTarget?: string }>({ url: '/auth/send-email-verification-code', method: 'POST', data: { channel } }, '验证码已发送', '发送验证码失败')
  },

  sendPhoneVerificationCode() {
    return callApi({ url: '/auth/send-phone-verification-code', method: 'POST' }, '验证码已发送', '发送验证码失败')
  },

  verifyPhoneCode(code: string) {
    return callApi({ url: '/auth/verify-phone-code', method: 'POST', data: { code } }, '手机号验证成功', '验证失败')
  },

  verifyEmailCode(code: string) {
    return callApi({ url: '/auth/verify-email-code', method: 'POST', data: { code } }, '邮箱验证成功', '验证失败')
  },

  async sendOperationCode(action: string, channel = 'email'): Promise<ApiResult<{ maskedTarget?: string }>> {
    try {
      const reply = await silentRequest<ApiEnvelope<{ maskedTarget?: string }>>({
        url: '/auth/send-operation-code',
        method: 'POST',
        data: { action, channel },
      })
      return { success: isEnvelopeSuccess(reply), data: reply?.data, message: replyText(reply, '验证码已发送') }
    } catch (error) {
      return failureResult(error, '发送验证码失败', operationErrorText(error, '发送验证码失败'))
    }
  },

  verifyOperationCode(action: string, code: string) {
    return callApi<{ operationToken?: string }>({ url: '/auth/verify-operation-code', method: 'POST', data: { action, code } }, '验证成功', '验证失败')
  },

  sendChangeEmailCode(newEmail: string) {
    return callApi({ url: '/auth/send-change-email-code', method: 'POST', data: { newEmail } }, '验证码已发送', '发送验证码失败')
  },

  confirmChangeEmail(newEmail: string, code: string) {
    return callApi({ url: '/auth/confirm-change-email', method: 'POST', data: { newEmail, code } }, '邮箱修改成功', '修改失败')
  },

  sendChangePhoneCode(newPhone: string) {
    return callApi({ url: '/auth/send-change-phone-code', method: 'POST', data: { newPhone } }, '验证码已发送', '发送验证码失败')
  },

  confirmChangePhone(newPhone: string, code: string) {
    return callApi({ url: '/auth/confirm-change-phone', method: 'POST', data: { newPhone, code } }, '手机号修改成功', '修改失败')
  },

  submitAppeal(record: Record<string, unknown>) {
    return callApi({ url: '/auth/appeal', method: 'POST', data: record }, '申诉已提交', '申诉提交失败')
  },
}

export type AuthAPI = typeof authAPI

// ---- user operations shared by several pages -------------------------------------------------

export const userAPI = {
  getContacts(params?: Record<string, unknown>) {
    return callApi({ url: '/users/contacts', method: 'GET', params }, '', '获取联系人列表失败')
  },
  getDepartments() {
    return callApi({ url: '/users/departments', method: 'GET' }, '', '获取小组列表失败')
  },
  getUserInfo(userId: string) {
    return callApi<Record<string, unknown>>({ url: `/users/${encodeURIComponent(userId)}`, method: 'GET' }, '', '获取用户信息失败')
  },
  getUserBasicInfo(userId: string) {
    return callApi<Record<string, unknown>>({ url: `/users/${encodeURIComponent(userId)}/basic`, method: 'GET' }, '', '获取用户基础信息失败')
  },
  updateUserInfo(userId: string, record: Record<string, unknown>) {
    return callApi({ url: `/users/${encodeURIComponent(userId)}`, method: 'PUT', data: record }, '更新用户信息成功', '更新用户信息失败')
  },
  searchUsers(keyword: string, scope = 'all', options: { includeBots?: boolean } = {}) {
    return callApi(
      {
        url: '/users/search',
        method: 'GET',
        params: { q: keyword, keyword, scope, ...(options.includeBots ? { includeBots: 'true' } : {}) },
      },
      '',
      '搜索用户失败',
    )
  },
  getApprovalStatus() {
    return callApi<{ status?: string }>({ url: '/users/approval-status', method: 'GET' }, '', '获取审核状态失败')
  },
  getDevices() {
    return callApi<{ currentDevice?: unknown; otherDevices?: unknown[] }>({ url: '/users/devices', method: 'GET' }, '', '获取设备列表失败')
  },
  async logoutDevice(deviceId: unknown): Promise<ApiResult> {
    if (typeof deviceId !== 'string' || !deviceId) return { success: false, message: '设备ID不能为空' }
    return callApi({ url: `/users/devices/${encodeURIComponent(deviceId)}`, method: 'DELETE' }, '设备已下线', '下线设备失败')
  },
  logoutOtherDevices() {
    return callApi({ url: '/users/devices', method: 'DELETE' }, '所有其他设备已下线', '下线所有其他设备失败')
  },
}

export type UserAPI = typeof userAPI

// ---- the user's preferences, one record per user, written section by section ------------------

export interface SettingsReply extends ApiEnvelope<Partial<UserSettings>> {}

export const settingsAPI = {
  /** The settings section of the signed-in user. */
  async getSettings(): Promise<ApiResult<Partial<UserSettings>>> {
    const r = await authAPI.getUserInfo()
    const settings = r.data?.settings
    return { ...r, data: settings && typeof settings === 'object' ? (settings as Partial<UserSettings>) : {} }
  },
  /** Writes a part of the record; resolves the reply (its `data` is the stored record), throws on failure. */
  updateSettings(partial: Partial<UserSettings> | Record<string, unknown>): Promise<SettingsReply> {
    return silentRequest<SettingsReply>({ url: '/users/me/settings', method: 'PUT', data: partial })
  },
  updateChatSettings(fields: Record<string, unknown>) {
    return settingsAPI.updateSettings({ chat: fields })
  },
  updateStorageSettings(fields: Record<string, unknown>) {
    return settingsAPI.updateSettings({ storage: fields })
  },
  updateMomentsPrivacySettings(fields: Record<string, unknown>) {
    return settingsAPI.updateSettings({ moments: fields })
  },
  updateNotificationSettings(fields: Record<string, unknown>) {
    return settingsAPI.updateSettings({ notifications: fields })
  },
}
