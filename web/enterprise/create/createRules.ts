// The creation wizard's checks and body: a name of at least 2 characters, a valid phone and
// e-mail, a website that is an http(s) URL with a host; empty optional fields are left out.
import { phoneIssue, readPhoneValue } from '@/account'

export interface CreateForm {
  name: string
  description: string
  industry: string
  scale: string
  contactPerson: string
  contactPhone: string
  contactEmail: string
  address: string
  website: string
}

export const emptyForm = (): CreateForm => ({ name: '', description: '', industry: '', scale: '', contactPerson: '', contactPhone: '', contactEmail: '', address: '', website: '' })

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/

/** Refusal keys by field (empty when every check passes). */
export function createProblems(f: CreateForm): Partial<Record<keyof CreateForm, string>> {
  const out: Partial<Record<keyof CreateForm, string>> = {}
  const name = f.name.trim()
  if (!name) out.name = 'enterprise.create.nameRequired'
  else if (name.length < 2) out.name = 'enterprise.create.nameMinLength'
  const phone = f.contactPhone.trim()
  if (!phone) out.contactPhone = 'enterprise.create.contactPhoneRequired'
  else {
    const p = readPhoneValue(phone)
    if (!p.phoneNumber || phoneIssue(p.areaCode, p.phoneNumber)) out.contactPhone = 'enterprise.create.contactPhoneFormat'
  }
  const email = f.contactEmail.trim()
  if (!email) out.contactEmail = 'enterprise.create.contactEmailRequired'
  else if (!EMAIL.test(email)) out.contactEmail = 'enterprise.create.contactEmailFormat'
  const site = websiteProblem(f.website)
  if (site) out.website = site
  return out
}

export function websiteProblem(value: string): string {
  const v = value.trim()
  if (!v) return ''
  if (!/^https?:\/\//i.test(v)) return 'enterprise.create.websiteError'
  try {
    const u = new URL(v)
    if ((u.protocol === 'http:' || u.protocol === 'https:') && u.hostname) return ''
  } catch {
    /* refused below */
  }
  return 'enterprise.create.websiteFormatError'
}

export function createBody(f: CreateForm): Record<string, string> {
  const body: Record<string, string> = { name: f.name.trim() }
  const opt = (k: 'description' | 'industry' | 'scale' | 'contactPerson' | 'address' | 'website') => {
    const v = f[k].trim()
    if (v) body[k] = v
  }
  opt('description')
  opt('industry')
  opt('scale')
  opt('contactPerson')
  body.contactPhone = body.phone = f.contactPhone.trim()
  body.contactEmail = body.email = f.contactEmail.trim()
  opt('address')
  opt('website')
  return body
}

/** The wizard's progress: step ÷ 5 of the whole, never past it. */
export const progressOf = (step: number) => `${Math.min(100, (step / 5) * 100)}%`
