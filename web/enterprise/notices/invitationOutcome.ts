// What an invitation row becomes after the user answers it: handled or not, shown as joined or
// rejected, and the toast. "Already handled" refusals end neutral (shown as handled) and ask for a
// reload, never a claim of having joined.
export type Toast = 'success' | 'warning' | 'info' | 'error'
export interface Outcome {
  handled: boolean
  accepted: boolean
  reload: boolean
  toast: Toast
  /** A catalogue key (with `name`) or, when `raw`, the service's own text. */
  text: string
  raw?: boolean
}

const GONE = /邀请不存在|已处理/
const BARRED = ['无法加入圈子', '已停用', '已拒绝', '已暂停', '已禁用']

export function acceptOutcome(answer: { success: boolean; shouldReject?: boolean; message?: string }): Outcome {
  const msg = answer.message ?? ''
  if (answer.success) return { handled: true, accepted: true, reload: false, toast: 'success', text: 'enterpriseInvitations.joinSuccess' }
  if (answer.shouldReject) return msg ? { handled: true, accepted: false, reload: false, toast: 'warning', text: msg, raw: true } : { handled: true, accepted: false, reload: false, toast: 'warning', text: 'enterpriseInvitations.enterpriseStatusReject' }
  if (GONE.test(msg)) return { handled: true, accepted: false, reload: true, toast: 'info', text: msg, raw: true }
  return msg ? { handled: false, accepted: false, reload: false, toast: 'error', text: msg, raw: true } : { handled: false, accepted: false, reload: false, toast: 'error', text: 'enterpriseInvitations.errOperation' }
}

/** A thrown error: barred enterprises are declined by the caller; gone invitations end neutral. */
export function thrownOutcome(message: string): 'decline' | Outcome {
  if (BARRED.some((w) => message.includes(w))) return 'decline'
  if (GONE.test(message)) return { handled: true, accepted: false, reload: true, toast: 'info', text: message || 'enterpriseInvitations.invitationHandled', raw: !!message }
  return { handled: false, accepted: false, reload: false, toast: 'error', text: message || 'enterpriseInvitations.errOperation', raw: !!message }
}
