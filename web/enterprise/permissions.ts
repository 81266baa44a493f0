// The permission test every enterprise page uses, as pure functions over the held records.
import type { Rec } from './listReading'

export const PERMISSION_CODES = [
  'employee.view',
  'employee.create',
  'employee.update',
  'employee.delete',
  'department.view',
  'department.manage',
  'enterprise.view',
  'enterprise.manage',
] as const
export type PermissionCode = (typeof PERMISSION_CODES)[number]

export const MEMBER_CODES: PermissionCode[] = ['employee.view', 'employee.create', 'employee.update', 'employee.delete']
export const DEPARTMENT_VIEW_CODES: PermissionCode[] = ['department.view', 'department.manage']
export const SETTINGS_VIEW_CODES: PermissionCode[] = ['enterprise.view', 'enterprise.manage']

export const idOf = (e: Rec | null | undefined): string => (e && e.id !== undefined && e.id !== null ? String(e.id) : '')

/** The enterprise of that id: the list entry, else the current one when it matches. */
export function findEnterprise(list: readonly Rec[], current: Rec | null, id: string): Rec | null {
  if (!id) return null
  return list.find((e) => idOf(e) === id) ?? (idOf(current) === id ? current : null)
}

export function hasPermissionIn(e: Rec | null, code: string): boolean {
  if (!e) return false
  if (e.status === 'disabled') return false
  if (e.role === 'owner') return true
  return Array.isArray(e.permissions) && e.permissions.includes(code)
}

export function hasAnyPermissionIn(e: Rec | null, codes: readonly string[]): boolean {
  return codes.some((c) => hasPermissionIn(e, c))
}

/** Enterprises the switcher may offer: the current one, or one that is not switched off. */
export function isSelectableEnterprise(e: Rec, currentId: string | null): boolean {
  if (currentId && idOf(e) === currentId) return true
  return ['active', 'approved', 'pending', 'rejected'].includes(String(e.status ?? 'active'))
}
