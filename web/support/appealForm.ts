// The account appeal's field checks, all at once, as catalogue keys per field.
export interface AppealFields {
  email: string
  username: string
  reason: string
  description: string
  captchaId: string
  captchaCode: string
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/

export function appealErrors(f: AppealFields): Partial<Record<keyof AppealFields, string>> {
  const out: Partial<Record<keyof AppealFields, string>> = {}
  const email = f.email.trim()
  if (!email) out.email = 'appeal.validation.emailRequired'
  else if (!EMAIL.test(email)) out.email = 'appeal.validation.emailFormat'
  if (!f.username.trim()) out.username = 'appeal.validation.usernameRequired'
  const reason = f.reason.trim()
  if (!reason) out.reason = 'appeal.validation.reasonRequired'
  else if (reason.length < 10) out.reason = 'appeal.validation.reasonMinLength'
  if (!f.captchaId || !f.captchaCode) out.captchaCode = 'appeal.validation.captchaRequired'
  return out
}

export function appealRecord(f: AppealFields, images: string[]): Record<string, unknown> {
  const description = f.description.trim().slice(0, 2000)
  return {
    email: f.email.trim(),
    username: f.username.trim(),
    reason: f.reason.trim().slice(0, 1000),
    ...(description ? { description } : {}),
    ...(images.length ? { images: images.slice(0, 3) } : {}),
    captchaId: f.captchaId,
    captchaCode: f.captchaCode,
  }
}
