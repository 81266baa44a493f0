// The group rules in one place: how a group and its members are read, what each role may do,
// and the texts the rules produce. The pages show an action only where a predicate here allows
// it; the service decides again on its side.

type Rec = Record<string, unknown>

export type GroupRole = 'owner' | 'admin' | 'member'
export type GroupType = 'normal' | 'enterprise' | 'department'

export interface GroupRecord {
  id: string
  groupId?: string
  _id?: string
  conversationId?: string
  name?: string
  description?: string
  avatar?: string
  announcement?: { content?: string; isActive?: boolean }
  groupType?: string
  type?: string
  enterpriseId?: string
  ownerId?: string
  userRole?: string | null
  role?: string | null
  memberCount?: number
  stats?: { memberCount?: number }
  settings?: Rec
  lastMessage?: { type?: string; content?: unknown }
  lastActiveAt?: unknown
  [k: string]: unknown
}

export interface GroupMember {
  id: string
  userId: string
  role: GroupRole
  memberStatus: string
  muteUntil: string | null
  nickname?: string
  username?: string
  name?: string
  avatar?: string
  email?: string
  bio?: string
  groupNickname?: string
  enterpriseDisplayName?: string
  joinedAt?: unknown
  [k: string]: unknown
}

const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const str = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '')

/** A group's id: `id`, then `groupId`, then `_id`. */
export function groupIdOf(g: unknown): string {
  if (!isRec(g)) return ''
  return str(g.id) || str(g.groupId) || str(g._id)
}

export function groupTypeOf(g: unknown): GroupType {
  const t = isRec(g) ? str(g.groupType) || str(g.type) : ''
  return t === 'enterprise' || t === 'department' ? t : 'normal'
}

/** The signed-in user's role, or '' for a non-member. */
export function myRole(g: unknown, myId: string): GroupRole | '' {
  if (!isRec(g)) return ''
  const r = g.userRole ?? g.role
  if (r === 'owner' || r === 'admin' || r === 'member') return r
  if ((r === undefined || r === null) && myId && str(g.ownerId) === myId) return 'owner'
  return ''
}

// ---- settings ----

export interface GroupSettings {
  muteAll: boolean
  allowAnonymousChat: boolean
  allowAnonymousIdentityChange: boolean
  allowMemberSearch: boolean
  allowMemberInvite: boolean
  showHistoryToNewMembers: boolean
  memberPermissions: { sendMessages: boolean; addMembers: boolean; changeGroupInfo: boolean }
}

// True-by-default counts as false only when exactly false; false-by-default true only when exactly true.
const onUnlessFalse = (v: unknown) => v !== false
const offUnlessTrue = (v: unknown) => v === true

export function readSettings(g: unknown): GroupSettings {
  const s = isRec(g) && isRec(g.settings) ? g.settings : {}
  const p = isRec(s.memberPermissions) ? s.memberPermissions : {}
  return {
    muteAll: offUnlessTrue(s.muteAll),
    allowAnonymousChat: offUnlessTrue(s.allowAnonymousChat),
    allowAnonymousIdentityChange: onUnlessFalse(s.allowAnonymousIdentityChange),
    allowMemberSearch: offUnlessTrue(s.allowMemberSearch),
    allowMemberInvite: onUnlessFalse(s.allowMemberInvite),
    showHistoryToNewMembers: onUnlessFalse(s.showHistoryToNewMembers),
    memberPermissions: {
      sendMessages: onUnlessFalse(p.sendMessages),
      addMembers: onUnlessFalse(p.addMembers),
      changeGroupInfo: offUnlessTrue(p.changeGroupInfo),
    },
  }
}

// ---- members ----

function roleOf(v: unknown): GroupRole {
  return v === 'owner' || v === 'admin' ? v : 'member'
}

/** One member record from whatever the service sent; null without a user id. */
export function readMember(r: unknown): GroupMember | null {
  if (!isRec(r)) return null
  const user = isRec(r.userId) ? r.userId : isRec(r.user) ? r.user : null
  const userId = user ? str(user._id) || str(user.id) : str(r.userId)
  if (!userId) return null
  const mute = isRec(r.muteInfo) ? r.muteInfo.muteUntil : r.muteUntil
  const pick = (k: string) => str(r[k]) || (user ? str(user[k]) : '')
  return {
    ...(user ?? {}),
    ...r,
    id: str(r.id) || str(r._id) || userId,
    userId,
    role: roleOf(r.role ?? r.memberRole ?? r.groupRole),
    memberStatus: str(r.memberStatus) || str(r.status) || 'active',
    muteUntil: typeof mute === 'string' && mute ? mute : null,
    nickname: pick('nickname'),
    username: pick('username'),
    name: pick('name'),
    avatar: pick('avatar'),
    bio: pick('bio'),
    email: pick('email'),
    groupNickname: typeof r.groupNickname === 'string' && r.groupNickname ? r.groupNickname : undefined,
    joinedAt: r.joinedAt ?? r.createdAt,
  }
}

/** The member list in whichever shape the reply gave it. */
export function membersOf(data: unknown): Rec[] {
  if (Array.isArray(data)) return data.filter(isRec)
  if (!isRec(data)) return []
  const inner = isRec(data.data) ? data.data : null
  const list = data.members ?? inner?.members ?? data.list
  return Array.isArray(list) ? list.filter(isRec) : []
}

export function readMembers(data: unknown): GroupMember[] {
  return membersOf(data)
    .map(readMember)
    .filter((m): m is GroupMember => !!m)
}

/**
 * The list with the person's new nickname and avatar laid over their entry; the same list when
 * they are not in it or nothing differs (a group nickname stays: it is the group's, not theirs).
 */
export function withMemberProfile<T extends GroupMember>(list: readonly T[], userId: string, fields: { nickname?: string; avatar?: string }): readonly T[] {
  let changed = false
  const next = list.map((m) => {
    if (m.userId !== userId) return m
    const patch: Partial<GroupMember> = {}
    if (fields.nickname !== undefined && fields.nickname !== m.nickname) patch.nickname = fields.nickname
    if (fields.avatar !== undefined && fields.avatar !== m.avatar) patch.avatar = fields.avatar
    if (!Object.keys(patch).length) return m
    changed = true
    return { ...m, ...patch }
  })
  return changed ? next : list
}

/** Muted: status "muted" and the end absent, not a time, or still ahead. */
export function isMemberMuted(m: Pick<GroupMember, 'memberStatus' | 'muteUntil'> | null | undefined, now = Date.now()): boolean {
  if (!m || m.memberStatus !== 'muted') return false
  if (!m.muteUntil) return true
  const end = Date.parse(m.muteUntil)
  return Number.isNaN(end) || end > now
}

/** Owner, admins, the signed-in user, everyone else; the service's order within each. */
export function sortMembers<T extends { role: string; userId: string }>(list: readonly T[], myId: string): T[] {
  const rank = (m: T) => (m.role === 'owner' ? 0 : m.role === 'admin' ? 1 : m.userId === myId ? 2 : 3)
  return list
    .map((m, i) => [m, i] as const)
    .sort((a, b) => rank(a[0]) - rank(b[0]) || a[1] - b[1])
    .map(([m]) => m)
}

/** `memberCount`, else `stats.memberCount`, else the list's total, else its length. */
export function memberCountOf(g: unknown, total?: number, length = 0): number {
  if (isRec(g)) {
    if (typeof g.memberCount === 'number') return g.memberCount
    if (isRec(g.stats) && typeof g.stats.memberCount === 'number') return g.stats.memberCount
  }
  return typeof total === 'number' ? total : length
}

// ---- names ----

export function personName(p: unknown): string {
  if (!isRec(p)) return ''
  return str(p.name) || str(p.nickname) || str(p.username)
}

/** The default name of a new group from the people picked (`fallback` when none). */
export function defaultGroupName(picked: readonly unknown[], fallback: string): string {
  if (!picked.length) return fallback
  const names = picked.slice(0, 5).map(personName)
  return names.join('、') + (picked.length > 5 ? '等' : '')
}

// ---- audit texts ----

export const ACTION_CODES = [
  'join', 'leave', 'kick', 'admin_add', 'admin_remove', 'owner_transfer',
  'mute', 'unmute', 'settings_change', 'invite_create', 'invite_revoke', 'announcement_update',
] as const

type Translate = (key: string, params?: Record<string, unknown>) => string

export function actionText(a: { action?: unknown; operatorName?: unknown; targetName?: unknown }, t: Translate): string {
  const unknown = t('groupRecentActions.unknownUser')
  const operator = str(a.operatorName) || unknown
  const target = str(a.targetName) || unknown
  const code = str(a.action)
  if ((ACTION_CODES as readonly string[]).includes(code)) return t(`groupRecentActions.actions.${code}`, { operator, target })
  return `${operator}: ${code}`
}

export function actionTone(code: unknown): 'danger' | 'primary' | '' {
  if (code === 'kick' || code === 'mute' || code === 'invite_revoke') return 'danger'
  if (code === 'admin_add' || code === 'owner_transfer' || code === 'invite_create') return 'primary'
  return ''
}

// ---- who may do what ----

export interface RuleContext {
  role: GroupRole | ''
  type: GroupType
  settings: GroupSettings
  /** The public configuration's anonymous chat mode. */
  anonymousChatMode?: string
}

const isManager = (c: RuleContext) => c.role === 'owner' || c.role === 'admin'
const isMember = (c: RuleContext) => c.role !== ''

export function ruleContext(g: unknown, myId: string, anonymousChatMode?: string): RuleContext {
  return { role: myRole(g, myId), type: groupTypeOf(g), settings: readSettings(g), anonymousChatMode }
}

export const can = {
  memberSettings: (c: RuleContext) => isMember(c),
  editInfo: (c: RuleContext) => isManager(c) || (c.role === 'member' && c.settings.memberPermissions.changeGroupInfo),
  editName: (c: RuleContext) => can.editInfo(c) && c.type !== 'enterprise',
  manageSettings: (c: RuleContext) => isManager(c),
  switchPublic: (c: RuleContext) => isManager(c) && c.type === 'normal',
  switchAnonymous: (c: RuleContext) => c.role === 'owner' && c.anonymousChatMode !== 'disabled',
  manageInvites: (c: RuleContext) => isManager(c) && c.type === 'normal',
  addMembers: (c: RuleContext) =>
    c.type === 'normal' &&
    (isManager(c) || (c.role === 'member' && c.settings.allowMemberInvite && c.settings.memberPermissions.addMembers)),
  promoteFromAdminList: (c: RuleContext) => isManager(c),
  clearHistory: (c: RuleContext) => isManager(c),
  decideJoinRequests: (c: RuleContext) => isManager(c),
  transferOwner: (c: RuleContext) => c.role === 'owner' && c.type === 'normal',
  leave: (c: RuleContext) => isMember(c) && c.role !== 'owner' && c.type === 'normal',
  dismiss: (c: RuleContext) => c.role === 'owner' && c.type === 'normal',
  apply: (c: RuleContext) => !isMember(c) && c.type === 'normal' && c.settings.allowMemberSearch,
}

/** Rights over one member as seen from the viewer's role. */
export function memberRights(c: RuleContext, target: { role: string; userId: string }, myId: string) {
  const self = target.userId === myId
  const onOwner = target.role === 'owner'
  const mute = !self && !onOwner && isManager(c) && (target.role !== 'admin' || c.role === 'owner')
  const remove = mute && c.type !== 'department'
  return {
    setAdmin: c.role === 'owner' && !self && !onOwner,
    mute,
    remove,
    // The group blacklist exists in normal groups only.
    removeAndBlacklist: remove && c.type === 'normal',
  }
}

/** Enterprise groups show only under the current enterprise; without one they are hidden. */
export function visibleInEnterprise(g: unknown, currentEnterpriseId: string | null | undefined): boolean {
  const type = groupTypeOf(g)
  if (type === 'normal') return true
  const eid = isRec(g) ? str(g.enterpriseId) : ''
  if (!eid) return true
  return !!currentEnterpriseId && eid === currentEnterpriseId
}

// ---- inputs ----

const HUNDRED_YEARS_MS = 100 * 365.25 * 24 * 3600 * 1000

/**
 * The end of a mute from the typed minutes: null for "until lifted", an ISO time, or an error
 * key. Only digits, above 0, ending within a hundred years, so the time is always a valid date.
 */
export function muteUntilFromMinutes(input: string, now = Date.now()): { ok: true; muteUntil: string | null } | { ok: false; error: 'errMinutesFormat' | 'errMinutesPositive' } {
  const text = input.trim()
  if (!text) return { ok: true, muteUntil: null }
  if (!/^\d+$/.test(text)) return { ok: false, error: 'errMinutesFormat' }
  const minutes = Number(text)
  if (minutes <= 0) return { ok: false, error: 'errMinutesPositive' }
  const ms = minutes * 60_000
  if (!Number.isFinite(ms) || ms > HUNDRED_YEARS_MS) return { ok: false, error: 'errMinutesFormat' }
  return { ok: true, muteUntil: new Date(now + ms).toISOString() }
}

/**
 * An invite-link number from a prompt: `empty` when left empty, a whole number ≥ 1 (rounded
 * down), or null when the text is not a finite number of at least 1 (0 allowed with `allowZero`).
 */
export function inviteNumber(input: string, allowZero: boolean): number | 'empty' | null {
  const text = input.trim()
  if (!text) return 'empty'
  const n = Number(text)
  if (!Number.isFinite(n)) return null
  const whole = Math.floor(n)
  if (whole === 0 && allowZero && n >= 0) return 0
  if (whole < 1 || !Number.isSafeInteger(whole)) return null
  return whole
}

// ---- failures ----

const NOT_IN_GROUP = [/已不在该群/, /无权限查看/, /not_in_group/i, /not_participant/i]

/** The reply says the user is no longer in the group (thrown errors only with HTTP 403). */
export function isNotInGroup(message: unknown, status?: number, thrown = false): boolean {
  if (thrown && status !== 403) return false
  const text = str(message)
  return !!text && NOT_IN_GROUP.some((re) => re.test(text))
}

export type AddOutcome = { kind: 'ok'; n: number } | { kind: 'warn'; message: string } | { kind: 'error'; message: string }

/** What adding members came to, with the member-limit texts. */
export function addMembersOutcome(
  result: { success: boolean; data?: unknown; message: string; status?: number; code?: unknown },
  t: Translate,
): AddOutcome {
  if (result.success) {
    const invited = isRec(result.data) ? Number(result.data.invitedCount) : NaN
    if (Number.isFinite(invited) && invited <= 0) {
      return { kind: 'warn', message: result.message || t('groupAddMember.errAddLimit') }
    }
    return { kind: 'ok', n: Number.isFinite(invited) ? invited : 0 }
  }
  const msg = result.message || ''
  if (/群人数|群成员数|上限|member limit/i.test(msg)) return { kind: 'error', message: msg }
  const bare = msg === '邀请成员失败' || msg === '添加成员失败'
  const code = Number(result.status ?? result.code)
  if (bare || ((code === 400 || code === 500) && !msg)) return { kind: 'error', message: t('groupAddMember.errMaxMembers') }
  return { kind: 'error', message: msg || t('groupAddMember.errAdd') }
}

/** A removal that failed because the member had already gone counts as done. */
export function isAlreadyGone(message: unknown): boolean {
  return str(message).includes('成员不存在或已离开群组')
}

/** Group pictures: image files of at most 10 MiB, cropped to 200 × 200 before upload. */
export const AVATAR_MAX_BYTES = 10 * 1024 * 1024
export const AVATAR_SIZE = 200

export function avatarFileProblem(file: Pick<File, 'type' | 'size'>): 'notImage' | 'tooLarge' | null {
  if (!String(file.type || '').startsWith('image/')) return 'notImage'
  if (file.size > AVATAR_MAX_BYTES) return 'tooLarge'
  return null
}

/** Only a stored picture's web address is kept as a group avatar. */
export function usableAvatarUrl(url: unknown): string {
  const s = typeof url === 'string' ? url.trim() : ''
  return /^https?:\/\//i.test(s) ? s : ''
}
