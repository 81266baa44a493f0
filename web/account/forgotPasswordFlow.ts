// The password-recovery wizard's header button: its label and when it may be pressed.

export const FORGOT_STEPS = 4
export const MIN_CODE_LENGTH = 4
export const CODE_MAX_LENGTH = 6

export type RecoveryChannel = 'email' | 'phone'

export interface ForgotState {
  step: number
  online: boolean
  busy: boolean
  username: string
  channel: RecoveryChannel | ''
  /** The account has a recovery road (the check did not send the user to support). */
  recoverable: boolean
  verifyInput: string
  code: string
  password: string
  confirmPassword: string
  rulesLoaded: boolean
  /** The published rules' text for the new password, empty when it passes. */
  passwordProblem: string
}

export function forgotActionLabel(s: Pick<ForgotState, 'step' | 'channel' | 'recoverable'>): string {
  if (s.step === 1 && s.channel && s.recoverable) return 'forgotPassword.sendCode'
  if (s.step === 3) return 'forgotPassword.finish'
  return 'forgotPassword.nextStep'
}

export function forgotActionEnabled(s: ForgotState): boolean {
  if (!s.online || s.busy) return false
  switch (s.step) {
    case 0:
      return !!s.username.trim()
    case 1:
      return !!s.channel && s.recoverable && !!s.verifyInput.trim()
    case 2:
      return s.code.trim().length >= MIN_CODE_LENGTH
    case 3:
      return !!s.password && !!s.confirmPassword && s.password === s.confirmPassword && s.rulesLoaded && !s.passwordProblem
    default:
      return false
  }
}
