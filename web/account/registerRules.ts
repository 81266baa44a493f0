// The checks of the sign-up form, where a refusal of the service belongs, and where a new
// account lands.

export const USERNAME_MAX = 20

/** The catalogue key of the first failing user-name check, or empty. */
export function usernameIssue(name: string): string {
  if (!name) return 'register.errUsernameRequired'
  const length = Array.from(name).length
  if (length < 3 || length > USERNAME_MAX) return 'register.errUsernameLength'
  if (!/^[A-Za-z0-9_]+$/.test(name)) return 'register.errUsernameFormat'
  if (/^[0-9]+$/.test(name)) return 'register.errUsernameAllDigits'
  return ''
}

/** Three runs without spaces or at signs: the first two joined by "@", the last two by ".". */
export const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/

export function emailIssue(email: string): string {
  if (!email) return 'register.errEmailRequired'
  if (!EMAIL_PATTERN.test(email)) return 'register.errEmailFormat'
  return ''
}

export type RefusalField = 'username' | 'email' | 'password' | 'captcha'

export interface RoutedRefusal {
  /** The field the text goes under; none → a toast only. */
  field: RefusalField | null
  /** A catalogue key that replaces the service's text, or empty to show the text. */
  replaceKey: string
  /** The step the wizard returns to, when it moves. */
  step: number | null
  toast: boolean
  resetSlider: boolean
}

/** Where the service's refusal of a sign-up goes, by the words it uses. */
export function routeRegisterRefusal(text: string): RoutedRefusal {
  const lower = text.toLowerCase()
  if (text.includes('用户名') || lower.includes('username')) {
    return { field: 'username', replaceKey: text.includes('已存在') ? 'register.errUsernameExists' : '', step: 0, toast: false, resetSlider: false }
  }
  if (text.includes('邮箱') || lower.includes('email')) {
    return { field: 'email', replaceKey: text.includes('已被') ? 'register.errEmailExists' : '', step: 0, toast: false, resetSlider: false }
  }
  if (text.includes('密码') || lower.includes('password')) {
    return { field: 'password', replaceKey: '', step: 1, toast: true, resetSlider: false }
  }
  if (text.includes('验证码') || lower.includes('captcha')) {
    return { field: 'captcha', replaceKey: '', step: null, toast: true, resetSlider: true }
  }
  return { field: null, replaceKey: '', step: null, toast: true, resetSlider: false }
}

/** A thrown validation error goes under the e-mail when it is about the e-mail. */
export function validationErrorField(text: string): 'username' | 'email' {
  return text.includes('邮箱') || text.toLowerCase().includes('email') ? 'email' : 'username'
}

export interface Landing {
  toastKey: string
  to: string | { path: string; query: Record<string, string> }
}

/** Where a new account goes once it is stored. */
export function registerLanding(opts: {
  allowPendingUserLogin: unknown
  user: { status?: unknown; needsInitialSetup?: unknown } | null | undefined
  addAccount: boolean
}): Landing {
  if (opts.allowPendingUserLogin === false && opts.user?.status === 'pending') {
    return { toastKey: 'register.successPending', to: '/pending-approval' }
  }
  if (opts.addAccount) {
    return { toastKey: 'login.addAccountSuccess', to: opts.user?.needsInitialSetup ? '/auth/initial-setup' : '/me' }
  }
  return { toastKey: 'register.successSetupAvatar', to: { path: '/profile/avatar', query: { setup: '1' } } }
}
