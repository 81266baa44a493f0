// The members panel's rules: who is the owner or me, which actions a card offers, the names in
// confirmations and the bodies of the edit and resign calls.
import type { Rec } from '../listReading'

const s = (v: unknown) => (v === null || v === undefined ? '' : String(v))

export const userIdOf = (m: Rec): string => s(m.userId) || s((m.user as Rec | undefined)?.id) || s((m.user as Rec | undefined)?._id)

export function memberName(m: Rec): string {
  const u = (m.user ?? {}) as Rec
  return s(m.displayName) || s(u.nickname) || s(m.nickname) || s(u.username) || s(m.username)
}

/** The name in a confirmation, else the caller's fallback text. */
export function confirmName(m: Rec, fallback: string): string {
  const u = (m.user ?? {}) as Rec
  return memberName(m) || s(u.email) || s(m.employeeNumber) || fallback
}

export function isOwnerMember(m: Rec, enterprise: Rec | null): boolean {
  return m.isOwner === true || (!!enterprise?.createdBy && s(enterprise.createdBy) === userIdOf(m))
}

export interface MemberRights {
  update: boolean
  delete: boolean
  create: boolean
  owner: boolean // the caller owns the enterprise
}

export function memberActions(m: Rec, enterprise: Rec | null, me: string, r: MemberRights) {
  const owner = isOwnerMember(m, enterprise)
  const status = s(m.status)
  return {
    edit: status === 'active' && r.update && (!owner || r.owner),
    remove: status === 'active' && r.delete && !owner && userIdOf(m) !== me && m.role !== 'owner',
    decide: status === 'applying' && r.create,
    cancelInvite: status === 'pending' && r.delete,
  }
}

export interface MemberForm {
  displayName: string
  employeeNumber: string
  departmentId: string | null
  rankId: string | null
  role: string
}

/** The edit body: trimmed name, empty fields left out; no role when the owner edits themselves. */
export function memberBody(f: MemberForm, roleLocked: boolean): Rec {
  const out: Rec = {}
  const name = f.displayName.trim()
  if (name) out.displayName = name
  if (f.employeeNumber) out.employeeNumber = f.employeeNumber
  if (f.departmentId) out.departmentId = f.departmentId
  if (f.rankId) out.rankId = f.rankId
  if (!roleLocked) out.role = f.role || 'employee'
  return out
}

/** The resign body: the day's local midnight as ISO; the trimmed description, else the reason code. */
export function resignBody(reason: string, date: string, description: string): { resignDate: string; reason: string } | 'reason' | 'date' {
  if (!reason) return 'reason'
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date)
  const d = m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : null
  if (!d || d.getMonth() !== Number(m![2]) - 1 || d.getDate() !== Number(m![3])) return 'date'
  return { resignDate: d.toISOString(), reason: description.trim() || reason }
}

export const FORM_ROLES = ['employee', 'manager', 'dept_admin', 'dept_manager', 'admin']
export const RESIGN_REASONS: [string, string][] = [
  ['personal', 'personal'],
  ['transfer', 'transfer'],
  ['contract_end', 'contractEnd'],
  ['layoff', 'layoff'],
  ['other', 'other'],
]
