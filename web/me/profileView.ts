// How the me pages read the user record: names, the location's display name, the profile card's
// lines, and the field editor's value rules. Pure, so the pages stay thin.
import { getCountryByCode, getCountryByName, nicknameWidth, type User } from '@/account'

type Rec = Record<string, unknown>
const text = (v: unknown): string => (typeof v === 'string' ? v : v == null ? '' : String(v))
const rec = (v: unknown): Rec => (v && typeof v === 'object' ? (v as Rec) : {})

export function profileOf(user: User | null | undefined): Rec {
  return rec(user?.profile)
}

/** Profile nickname, else nickname, else username; empty when none. */
export function displayNameOf(user: User | null | undefined): string {
  if (!user) return ''
  return text(profileOf(user).nickname).trim() || text(user.nickname).trim() || text(user.username).trim()
}

/** A stored location, object or text, as the name the interface shows. */
export function locationDisplayName(location: unknown, locale: string): string {
  const zh = locale.startsWith('zh')
  const pick = (code: string, name: string): string => {
    const c = (code && getCountryByCode(code)) || (name && getCountryByName(name)) || undefined
    if (c) return zh ? c.name : c.nameEn
    return name || code
  }
  if (location && typeof location === 'object') {
    const l = location as Rec
    return pick(text(l.country).trim(), text(l.countryName).trim())
  }
  const s = text(location).trim()
  if (!s) return ''
  return /^[A-Za-z]{2}$/.test(s) ? pick(s, s) : pick('', s)
}

/** The card's second line: position (or the admin label) and department, joined by " · ". */
export function positionLine(user: User | null | undefined, adminLabel: string): string {
  if (!user) return ''
  const p = profileOf(user)
  const position = text(user.role) === 'admin' ? adminLabel : text(p.position).trim()
  return [position, text(p.department).trim()].filter(Boolean).join(' · ')
}

// ---- field editor ----

export const EDITABLE_FIELDS = ['name', 'username', 'gender', 'birthday', 'location', 'bio', 'phone'] as const
export type EditableField = (typeof EDITABLE_FIELDS)[number]
export const BIO_MAX = 200

export function isEditableField(v: unknown): v is EditableField {
  return (EDITABLE_FIELDS as readonly unknown[]).includes(v)
}

/** "<width>/20" for the nickname field. */
export function nicknameCounter(value: string): string {
  return `${nicknameWidth(value)}/20`
}

/**
 * The phone field: digits, white space, digits; stored as "<area code> <number>". Returns the
 * stored form or null when the shape is wrong.
 */
export function normalizePhoneEntry(value: string): string | null {
  const m = /^(\d+)\s+(\d+)$/.exec(value.trim())
  return m ? `${m[1]} ${m[2]}` : null
}

/** A birthday as "YYYY-MM-DD" (empty when unreadable). */
export function birthdayText(v: unknown): string {
  const s = text(v).trim()
  if (!s) return ''
  if (/^\d{4}-\d{2}-\d{2}$/.test(s)) return s
  const d = new Date(s)
  if (Number.isNaN(d.getTime())) return ''
  const pad = (n: number) => String(n).padStart(2, '0')
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
}

/** The location field's value: {code, name} from the table, else the stored text. */
export function locationEntry(location: unknown, locale: string): { code: string; name: string } | string {
  const zh = locale.startsWith('zh')
  const l = rec(location)
  const code = typeof location === 'string' ? location.trim() : text(l.country).trim()
  const name = typeof location === 'string' ? location.trim() : text(l.countryName).trim()
  const c = (code && getCountryByCode(code)) || (name && getCountryByName(name)) || undefined
  if (c) return { code: c.code, name: zh ? c.name : c.nameEn }
  return name
}

/** What saving the location sends. */
export function locationPayload(value: { code: string; name: string } | string | null | undefined): { country: string; countryName: string } {
  if (!value) return { country: '', countryName: '' }
  if (typeof value === 'string') {
    const t = value.trim()
    if (!t) return { country: '', countryName: '' }
    const c = getCountryByName(t)
    return c ? { country: c.code, countryName: c.name } : { country: '', countryName: t }
  }
  return { country: value.code, countryName: value.name }
}
