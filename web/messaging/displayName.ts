// Which name a person is shown under in which context. The rules are pure; the contacts, the
// group members and the signed-in user come from sources that their owners register, so this
// module never imports those features (they import it).

import { recordDisplayName, type AvatarUserRecord } from '@/ui/avatarIdentity'

type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const t = (v: unknown): string => (typeof v === 'string' ? v.trim() : '')
const first = (...values: unknown[]): string => {
  for (const v of values) {
    const s = t(v)
    if (s) return s
  }
  return ''
}

export interface UserInfo {
  remark?: string
  nickname?: string
  username?: string
  name?: string
  enterpriseDisplayName?: string
  groupNickname?: string
}

export interface ContactLike extends Rec {
  remark?: unknown
  nickname?: unknown
  username?: unknown
  enterpriseDisplayName?: unknown
  relationship?: unknown
  profile?: unknown
}

export interface CurrentUserLike {
  id?: unknown
  username?: unknown
  nickname?: unknown
  profile?: { nickname?: unknown } | null
}

export interface DisplayNameSources {
  /** A known contact (friend or colleague) by user id. */
  getContact: (userId: string) => ContactLike | null | undefined
  /** A member of a group as the group store holds it. */
  getGroupMember: (groupId: string, userId: string) => Rec | null | undefined
  /** The signed-in user, or none. */
  getCurrentUser: () => CurrentUserLike | null | undefined
}

export const GENERIC_USER_PLACEHOLDERS = ['对方', '用户', '未知用户', 'User', 'Unknown User', 'Other'] as const

export function isGenericUserPlaceholder(name: unknown, extra: ReadonlyArray<string> = []): boolean {
  const s = t(name)
  return !s || (GENERIC_USER_PLACEHOLDERS as readonly string[]).includes(s) || extra.includes(s)
}

/** The naming fields of any user-like record; nickname falls back to the profile's. */
export function buildUserInfoFromRecord(record: unknown): UserInfo {
  if (!isRec(record)) return {}
  const profile = isRec(record.profile) ? record.profile : {}
  return {
    remark: t(record.remark),
    nickname: first(record.nickname, profile.nickname),
    username: t(record.username),
    name: t(record.name),
    enterpriseDisplayName: t(record.enterpriseDisplayName),
    groupNickname: t(record.groupNickname),
  }
}

/** As the record rule's input, also taking `displayName` as the enterprise display name. */
export function toUserInfoWithEnterpriseDisplay(record: unknown): UserInfo {
  const info = buildUserInfoFromRecord(record)
  if (!info.enterpriseDisplayName && isRec(record)) info.enterpriseDisplayName = t(record.displayName)
  return info
}

/** The naming fields of a message's sender block, else its `senderName`; none otherwise. */
export function buildUserInfoFromMessage(message: unknown): UserInfo | undefined {
  if (!isRec(message)) return undefined
  const sender = message.sender
  if (isRec(sender)) {
    const profile = isRec(sender.profile) ? sender.profile : {}
    return {
      remark: t(sender.remark),
      nickname: first(sender.nickname, profile.nickname, sender.name),
      username: t(sender.username),
      name: first(sender.name, message.senderName),
      enterpriseDisplayName: first(sender.enterpriseDisplayName, profile.enterpriseDisplayName),
      groupNickname: t(sender.groupNickname),
    }
  }
  const senderName = t(message.senderName)
  return senderName ? { nickname: senderName, name: senderName } : undefined
}

/** The record rule: remark, enterprise display name, group nickname, nickname, username, name. */
export function recordRuleName(info: UserInfo | Rec | null | undefined, fallback = ''): string {
  return recordDisplayName(info as AvatarUserRecord | null | undefined, fallback)
}

/** Colleague rule: remark, enterprise display name, nickname, username. */
export function getContactDisplayName(contact: unknown, fallback = ''): string {
  const c = buildUserInfoFromRecord(contact)
  return first(c.remark, c.enterpriseDisplayName, c.nickname, c.username) || t(fallback)
}

/** Friend rule: remark, nickname, username. */
export function getFriendDisplayName(contact: unknown, fallback = ''): string {
  const c = buildUserInfoFromRecord(contact)
  return first(c.remark, c.nickname, c.username) || t(fallback)
}

const sameId = (a: unknown, b: unknown): boolean => {
  const x = a === null || a === undefined ? '' : String(a).trim().toLowerCase()
  const y = b === null || b === undefined ? '' : String(b).trim().toLowerCase()
  return !!x && x === y
}

export interface ResolveOptions {
  userId?: unknown
  groupId?: unknown
  userInfo?: UserInfo | Rec | null
  contact?: ContactLike | null
  fallback?: string
  friendScope?: boolean
  anonymousNickname?: unknown
  hideGenericPlaceholder?: boolean
  genericPlaceholderExtra?: ReadonlyArray<string>
}

export interface ConversationLike {
  conversationType?: unknown
  type?: unknown
  name?: unknown
  targetId?: unknown
  participants?: unknown
}

/** The naming rules bound to their sources. */
export function createDisplayNameResolver(sources: DisplayNameSources) {
  const safe = <T>(fn: () => T): T | undefined => {
    try {
      return fn()
    } catch {
      return undefined
    }
  }
  const contactOf = (userId: string) => (userId ? safe(() => sources.getContact(userId)) ?? undefined : undefined)
  const memberOf = (groupId: string, userId: string) => (groupId && userId ? safe(() => sources.getGroupMember(groupId, userId)) ?? undefined : undefined)
  const me = () => safe(() => sources.getCurrentUser()) ?? undefined
  const ownNames = (userId: string): string => {
    const user = me()
    if (!user || !sameId(user.id, userId)) return ''
    return first(user.profile?.nickname, user.nickname, user.username)
  }

  function getCurrentUserDisplayName(fallback = ''): string {
    const user = me()
    return (user && first(user.profile?.nickname, user.nickname, user.username)) || t(fallback)
  }

  function getDisplayName(userId: unknown, fallback = '', userInfo?: UserInfo | Rec | null, options: { friendScope?: boolean } = {}): string {
    const id = userId === null || userId === undefined ? '' : String(userId).trim()
    const contact = contactOf(id)
    const c = contact ? buildUserInfoFromRecord(contact) : undefined
    const info = userInfo ? buildUserInfoFromRecord(userInfo) : undefined
    const remark = first(c?.remark, info?.remark)
    if (remark) return remark
    if (c) {
      if (options.friendScope) {
        const friend = first(c.nickname, c.username)
        if (friend) return friend
      }
      const colleague = first(c.enterpriseDisplayName, c.nickname, c.username)
      if (colleague) return colleague
    }
    return ownNames(id) || (userInfo ? recordRuleName(userInfo) : '') || t(fallback)
  }

  function getDisplayNameWithGroupContext(userId: unknown, options: { groupId?: unknown; userInfo?: UserInfo | Rec | null; fallback?: string } = {}): string {
    const id = userId === null || userId === undefined ? '' : String(userId).trim()
    const groupId = options.groupId === null || options.groupId === undefined ? '' : String(options.groupId).trim()
    const contact = contactOf(id)
    const c = contact ? buildUserInfoFromRecord(contact) : undefined
    const info = options.userInfo ? buildUserInfoFromRecord(options.userInfo) : undefined
    const remark = first(c?.remark, info?.remark)
    if (remark) return remark
    if (groupId) {
      const member = memberOf(groupId, id)
      const m = member ? buildUserInfoFromRecord(member) : undefined
      const inGroup = first(m?.groupNickname, info?.groupNickname, m?.enterpriseDisplayName, c?.enterpriseDisplayName, info?.enterpriseDisplayName, m?.nickname, m?.username)
      if (inGroup) return inGroup
    }
    const outside = first(c?.enterpriseDisplayName, info?.enterpriseDisplayName, c?.nickname, c?.username)
    if (outside) return outside
    return ownNames(id) || (options.userInfo ? recordRuleName(options.userInfo) : '') || t(options.fallback)
  }

  function getConversationDisplayName(conversation: ConversationLike | null | undefined): string {
    if (!conversation) return ''
    const name = t(conversation.name)
    const oneToOne = conversation.conversationType === 'user' || (conversation.conversationType === undefined && (conversation.type === 'private' || conversation.type === 'user'))
    const targetId = conversation.targetId === null || conversation.targetId === undefined ? '' : String(conversation.targetId).trim()
    if (!oneToOne || !targetId) return name
    let participantInfo: UserInfo | undefined
    if (Array.isArray(conversation.participants)) {
      for (const p of conversation.participants) {
        if (!isRec(p)) continue
        const user = isRec(p.userId) ? p.userId : isRec(p.user) ? p.user : undefined
        const pid = user ? (user._id ?? user.id) : p.userId
        if (!sameId(pid, targetId)) continue
        const u = user ? buildUserInfoFromRecord(user) : {}
        participantInfo = { name: t(p.name), enterpriseDisplayName: u.enterpriseDisplayName, nickname: u.nickname, username: u.username }
        break
      }
    }
    return getDisplayName(targetId, name, participantInfo, { friendScope: true })
  }

  function resolveUserDisplayName(options: ResolveOptions = {}): string {
    const anonymous = t(options.anonymousNickname)
    let result: string
    if (anonymous) result = anonymous
    else {
      const userId = options.userId === null || options.userId === undefined ? '' : String(options.userId).trim()
      const groupId = options.groupId === null || options.groupId === undefined ? '' : String(options.groupId).trim()
      const fallback = options.fallback ?? ''
      if (groupId && userId) result = getDisplayNameWithGroupContext(userId, { groupId, userInfo: options.userInfo, fallback })
      else if (userId) result = getDisplayName(userId, fallback, options.userInfo, { friendScope: options.friendScope })
      else if (options.contact) {
        const friend = options.friendScope || options.contact.relationship === 'friend'
        result = friend ? getFriendDisplayName(options.contact, fallback) : getContactDisplayName(options.contact, fallback)
      } else result = recordRuleName(options.userInfo, fallback)
    }
    result = result.trim()
    if (options.hideGenericPlaceholder && isGenericUserPlaceholder(result, options.genericPlaceholderExtra)) return ''
    return result
  }

  function resolvePeerUserDisplayName(userInfo: UserInfo | Rec | null | undefined, userId: unknown, fallback = ''): string {
    return resolveUserDisplayName({ userInfo, userId, fallback, friendScope: true })
  }

  /** A message sender in a group: the anonymous name first, then the group rule, then the block. */
  function senderDisplayName(message: unknown, groupId?: unknown): string {
    if (!isRec(message)) return '用户'
    const meta = isRec(message.metadata) ? message.metadata : {}
    const anonymous = meta.isAnonymous && isRec(meta.anonymousProfile) ? t(meta.anonymousProfile.nickname) : ''
    if (anonymous) return anonymous
    const block = isRec(message.sender) ? message.sender : {}
    const fallback = first(block.name, block.enterpriseDisplayName, block.nickname, block.username) || '用户'
    const senderId = first(message.senderId, block.id)
    return getDisplayNameWithGroupContext(senderId, { groupId, userInfo: buildUserInfoFromMessage(message), fallback }) || fallback
  }

  return {
    getDisplayName,
    getDisplayNameWithGroupContext,
    getConversationDisplayName,
    getContactDisplayName,
    getFriendDisplayName,
    resolveUserDisplayName,
    resolvePeerUserDisplayName,
    getCurrentUserDisplayName,
    senderDisplayName,
  }
}

export type DisplayNameResolver = ReturnType<typeof createDisplayNameResolver>
