// The member picker's entries: read from GET /users/contacts (colleagues, friends, or both with
// colleagues first), searched by username, nickname, e-mail, phone or department, and described
// by department and role. Entries are told apart by username.
import { silentRequest } from '@/core/request'

export type ContactSource = 'colleagues' | 'friends' | 'all'
export type ApprovalType = 'sequential' | 'parallel'

export interface PickerEntry {
  id: string
  userId: string
  username: string
  nickname: string
  remark: string
  enterpriseDisplayName: string
  avatar: string
  email: string
  phone: string
  department: string
  role: string
  /** Which list of the reply the entry came from. */
  relationship: 'colleague' | 'friend'
}

type Rec = Record<string, unknown>
const s = (v: unknown) => (v === null || v === undefined ? '' : String(v))

export function toPickerEntry(r: Rec, relationship: 'colleague' | 'friend' = 'colleague'): PickerEntry {
  const userId = s(r.userId) || s(r.id)
  return {
    id: userId,
    userId,
    username: s(r.username),
    nickname: s(r.nickname),
    remark: s(r.remark),
    enterpriseDisplayName: s(r.enterpriseDisplayName),
    avatar: s(r.avatar),
    email: s(r.email),
    phone: s(r.phone),
    department: s(r.department),
    role: s(r.role) || s(r.position),
    relationship,
  }
}

/** The entries of one source from a /users/contacts reply's data. */
export function entriesOf(data: unknown, source: ContactSource): PickerEntry[] {
  const d = (data ?? {}) as Rec
  const list = (v: unknown) => (Array.isArray(v) ? (v as Rec[]) : [])
  const colleagues = source === 'friends' ? [] : list(d.colleagues).map((r) => toPickerEntry(r, 'colleague'))
  const friends = source === 'colleagues' ? [] : list(d.friends).map((r) => toPickerEntry(r, 'friend'))
  return [...colleagues, ...friends]
}

export function matchesSearch(e: PickerEntry, text: string): boolean {
  const q = text.trim().toLowerCase()
  if (!q) return true
  return [e.username, e.nickname, e.email, e.phone, e.department].some((v) => v.toLowerCase().includes(q))
}

export async function loadPickerEntries(source: ContactSource): Promise<PickerEntry[]> {
  const reply = await silentRequest<Rec>({ url: '/users/contacts', method: 'GET' })
  return entriesOf(reply?.data, source)
}

const CIRCLE_MEMBER = new Set(['圈子成员', 'Circle member'])
const ROLE_KEYS = new Set(['owner', 'admin', 'dept_manager', 'dept_admin', 'manager'])

/**
 * The line under a name: department and role joined by " · ", else one of them, else the
 * e-mail, else the friend or member label. `t` translates keys.
 */
export function entryLine(e: PickerEntry, t: (key: string) => string): string {
  const department = CIRCLE_MEMBER.has(e.department) ? t('approvalsNew.contactPicker.enterpriseMember') : e.department
  let role = e.role
  if (ROLE_KEYS.has(role)) role = t(`enterprise.members.role.${role}`)
  else if (role === 'employee' || role === 'member') role = t('enterprise.members.role.employee')
  const parts = [department, role].filter(Boolean)
  if (parts.length) return parts.join(' · ')
  if (e.email) return e.email
  return t(e.relationship === 'friend' ? 'approvalsNew.contactPicker.friendLabel' : 'approvalsNew.contactPicker.enterpriseMember')
}

/** A tap: toggles in multiple mode (selection order kept), replaces otherwise. */
export function toggleEntry(selected: readonly PickerEntry[], e: PickerEntry, multiple: boolean): PickerEntry[] {
  const has = selected.some((x) => x.username === e.username)
  if (!multiple) return [e]
  return has ? selected.filter((x) => x.username !== e.username) : [...selected, e]
}

/** Whether the entry is the signed-in user (same id or same username, compared as text). */
export function isMe(e: PickerEntry, me: { id: string; username: string }): boolean {
  return (!!me.id && (e.userId === me.id || e.id === me.id)) || (!!me.username && e.username === me.username)
}
