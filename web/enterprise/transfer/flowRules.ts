// The owner's two guarded flows (hand over, cancel) as pure rules: who may start them, where the
// operation code goes, what the reason and code fields accept; and the join QR's saved name.
import type { Rec } from '../listReading'

export interface Identity {
  emailVerified: boolean
  phoneVerified: boolean
  hasEmail: boolean
}

/** Cancellation needs a verified e-mail or phone; the transfer also takes an e-mail that is only present. */
export function identityReady(flow: 'transfer' | 'cancel', id: Identity): boolean {
  return id.emailVerified || id.phoneVerified || (flow === 'transfer' && id.hasEmail)
}

/**
 * Where the operation code goes: a verified channel first (e-mail, else phone); only then the
 * transfer's looser rule (an e-mail that is present). The service sends codes to verified
 * channels only, so a verified phone beats an unverified e-mail.
 */
export function codeChannel(id: Identity): 'email' | 'phone' {
  if (id.emailVerified) return 'email'
  if (id.phoneVerified) return 'phone'
  return 'email'
}

export const codeProblem = (code: string): string => (code.trim().length === 6 ? '' : 'codePlaceholder')

/** The cancellation reason of the application stage: trimmed length and whether it may be sent. */
export function reasonState(text: string): { count: number; ok: boolean; over: boolean } {
  const count = [...text.trim()].length
  return { count, ok: count >= 10 && count <= 500, over: [...text].length > 500 }
}

/** The detail page's application dialog: the refusal key, or '' when the reason may go. */
export function applicationReasonProblem(text: string): string {
  const n = [...text.trim()].length
  if (!n) return 'enterprise.detail.enterCancellationReason'
  if (n < 10) return 'enterprise.detail.cancellationReasonMinLength'
  if (n > 500) return 'enterprise.detail.cancellationReasonMaxLength'
  return ''
}

/** Administrators whose accounts are verified may become the owner. */
export const isEligibleAdmin = (a: Rec): boolean => a.accountStatus === 'verified'

/** A file name's part that every file system takes: no path or reserved characters, no control characters, no leading dots. */
export function safeFilePart(name: string): string {
  // eslint-disable-next-line no-control-regex
  return name.replace(/[/\\:*?"<>|\u0000-\u001f\u007f]/g, '').replace(/^[.\s]+/, '').trim()
}

/** "enterprise-join-" + the enterprise's name, else its id, else "qrcode". */
export function joinQrFileName(name: unknown, id: unknown): string {
  const part = safeFilePart(String(name ?? '')) || safeFilePart(String(id ?? '')) || 'qrcode'
  return `enterprise-join-${part}`
}

/** The transfer's `fromUserChoice`: leaving, or staying with an optional group and title. */
export function fromUserChoice(leave: boolean, departmentId: string | null, rankId: string | null): Rec {
  if (leave) return { leaveEnterprise: true }
  const out: Rec = { leaveEnterprise: false }
  if (departmentId) out.newDepartmentId = departmentId
  if (rankId) out.newRankId = rankId
  return out
}
