// The console shell's rules as pure functions: which page a path is, which navigation entries a
// member sees, which path a member may not open, where "back" leads, and the phone and website
// forms the settings pages share.
import type { Rec } from '../listReading'

export type PageKey = 'overview' | 'members' | 'departments' | 'ranks' | 'settings' | 'invite' | 'transfer' | 'cancel'

export function pageKeyOf(path: string): PageKey {
  if (path.endsWith('/cancel')) return 'cancel'
  if (path.includes('/transfer')) return 'transfer'
  if (path.includes('/invite-member')) return 'invite'
  for (const k of ['members', 'departments', 'ranks', 'settings'] as const) if (path.includes(`/${k}`)) return k
  return 'overview'
}

/** Pages without the shell's header: transfer, cancel and the settings' sub-pages. */
export function hidesHeader(path: string): boolean {
  const k = pageKeyOf(path)
  return k === 'transfer' || k === 'cancel' || /\/settings\/(edit|advanced|transfer-cancel)/.test(path)
}

export interface Rights {
  members: boolean // canManageEnterpriseMembers
  departmentsView: boolean // canViewEnterpriseDepartments
  departmentsManage: boolean // canManageEnterpriseDepartments
  settingsView: boolean // canViewEnterpriseSettings
  invite: boolean // employee.create
}

/** The first guarded prefix that holds the path and fails gives where to go and what to say. */
export function guardOf(path: string, r: Rights): { to: string; text: string } | null {
  const rules: [string, boolean][] = [
    ['/enterprise/invite-member', r.invite],
    ['/enterprise/members', r.members],
    ['/enterprise/departments', r.departmentsView],
    ['/enterprise/ranks', r.departmentsManage],
    ['/enterprise/settings', r.settingsView],
  ]
  for (const [prefix, ok] of rules) {
    if (path.startsWith(prefix) && !ok) return { to: '/enterprise/overview', text: 'enterprise.manage.noPermissionAccess' }
  }
  return null
}

export function backTarget(path: string): string {
  const k = pageKeyOf(path)
  if (k === 'overview') return '/me'
  if (k === 'invite') return '/enterprise/members'
  return '/enterprise/overview'
}

export interface NavEntry {
  key: PageKey
  label: string
  path: string
  badge?: number
}

export function navEntries(r: Rights, e: Rec | null, stats: Rec | null): NavEntry[] {
  const n = (v: unknown) => (typeof v === 'number' && v > 0 ? v : undefined)
  const out: NavEntry[] = [{ key: 'overview', label: 'enterprise.manage.overview', path: '/enterprise/overview' }]
  if (r.members) out.push({ key: 'members', label: 'enterprise.manage.members', path: '/enterprise/members', badge: n(e?.memberCount) })
  if (r.departmentsView) out.push({ key: 'departments', label: 'enterprise.manage.departments', path: '/enterprise/departments', badge: n(e?.departmentCount) })
  if (r.departmentsManage) out.push({ key: 'ranks', label: 'enterprise.manage.ranks', path: '/enterprise/ranks', badge: n(stats?.rankCount) ?? n(e?.rankCount) })
  if (r.settingsView) out.push({ key: 'settings', label: 'enterprise.manage.enterpriseSettings', path: '/enterprise/settings' })
  return out
}

/**
 * The shared phone form "<dialling code> <number>" with only digits kept; eleven digits starting
 * with 1 get the dialling code 86; anything else gives `otherwise` (empty on reapply, the typed
 * value on the edit page).
 */
export function normalisePhone(value: string, otherwise: 'empty' | 'keep' = 'empty'): string {
  const v = value.trim()
  const m = /^\+?([\d-]+)\s+([\d\s-]+)$/.exec(v)
  if (m) {
    const code = m[1].replace(/\D/g, '')
    const number = m[2].replace(/\D/g, '')
    if (code && number) return `${code} ${number}`
  }
  const digits = v.replace(/\D/g, '')
  if (digits.length === 11 && digits.startsWith('1') && !v.startsWith('+')) return `86 ${digits}`
  return otherwise === 'keep' ? value : ''
}

/** A phone shown with one leading "+" when it is digits, blank, digits. */
export function displayPhone(value: unknown): string {
  const v = String(value ?? '').trim()
  return /^\+?\d+\s+\d+$/.test(v) ? `+${v.replace(/^\+/, '')}` : v
}

/** Whether a website may be shown as a link: an absolute http(s) URL with a host. */
export function isHttpUrl(value: unknown): boolean {
  try {
    const u = new URL(String(value ?? ''))
    return (u.protocol === 'http:' || u.protocol === 'https:') && !!u.hostname
  } catch {
    return false
  }
}

/** `maxMembers` check: a whole number 1–1000, not below the member count; gives the refusal key. */
export function maxMembersProblem(value: unknown, memberCount: number): string {
  const n = typeof value === 'number' ? value : Number(String(value ?? '').trim())
  if (String(value ?? '').trim() === '' || !Number.isInteger(n) || n < 1 || n > 1000) return 'enterprise.settings.maxMembersRange'
  if (n < memberCount) return 'enterprise.settings.maxMembersLessThanCurrent'
  return ''
}

/** "ab***@x.com" unless the local part has at most 3 characters. */
export function maskEmail(email: string): string {
  const at = email.indexOf('@')
  if (at < 0) return email
  const local = email.slice(0, at)
  return local.length <= 3 ? email : `${local.slice(0, 2)}***@${email.slice(at + 1)}`
}
