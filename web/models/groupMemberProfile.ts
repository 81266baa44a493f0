// Whether a group member's profile may be opened from a group: the service's public switch first,
// then the staff exception. Lives with the models so contacts and groups both reach it.

/** Reads a loose flag: true, "true", 1, "1" are on; false, "false", 0, "0" off; anything else is on. */
export function parseProfileFlag(value: unknown, fallback = true): boolean {
  if (value === true || value === 'true' || value === 1 || value === '1') return true
  if (value === false || value === 'false' || value === 0 || value === '0') return false
  return fallback
}

export interface GroupMemberProfileRule {
  allowViewGroupMemberProfile?: unknown
  allowGroupStaffViewMemberProfile?: unknown
  myGroupRole?: string | null
}

export function canViewGroupMemberProfile(rule: GroupMemberProfileRule): boolean {
  if (parseProfileFlag(rule.allowViewGroupMemberProfile)) return true
  if (!parseProfileFlag(rule.allowGroupStaffViewMemberProfile)) return false
  return rule.myGroupRole === 'owner' || rule.myGroupRole === 'admin'
}
