// Names, images and colours of people as avatars show them. The messaging layer owns the
// full naming rules (contacts, groups, remarks); these are the record-level forms.

import { getApiOrigin } from '@/core/apiBase'

export interface AvatarUserRecord {
  id?: string | number | null
  _id?: string | number | null
  username?: string | null
  nickname?: string | null
  name?: string | null
  remark?: string | null
  enterpriseDisplayName?: string | null
  groupNickname?: string | null
  avatar?: string | null
  profile?: { avatar?: string | null; nickname?: string | null } | null
}

export const AVATAR_PALETTE = ['#6366f1', '#8b5cf6', '#ec4899', '#0ea5e9', '#10b981', '#f59e0b', '#64748b', '#94a3b8'] as const

/** One of the palette colours, stable for a seed (31-multiplier hash, wrapping at 32 bits). */
export function avatarColor(seed: string | number | null | undefined): string {
  const text = seed === null || seed === undefined ? '' : String(seed)
  if (!text) return AVATAR_PALETTE[0]
  let h = 0
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0
  return AVATAR_PALETTE[Math.abs(h) % AVATAR_PALETTE.length]
}

function clean(v: unknown): string {
  return typeof v === 'string' ? v.trim().replace(/^`+|`+$/g, '').trim() : ''
}

/**
 * Where "uploads/" paths live: the S3_CDN_URL build setting, else the API origin with a leading
 * "api." of its host name made "cdn."; empty when neither gives one.
 */
export function contentHost(): string {
  const env = import.meta.env as unknown as Record<string, string | undefined>
  const cdn = clean(env.S3_CDN_URL ?? '')
  if (cdn) return cdn.replace(/\/+$/, '')
  try {
    const u = new URL(getApiOrigin())
    if (!u.hostname.startsWith('api.')) return ''
    u.hostname = `cdn.${u.hostname.slice(4)}`
    return u.origin
  } catch {
    return ''
  }
}

/** A service path as an absolute address on the API origin; addresses and other texts as they are. */
export function toApiOriginUrl(path: string | null | undefined): string {
  if (!path) return ''
  if (path.startsWith('http')) return path
  if (path.startsWith('/')) return `${getApiOrigin()}${path}`
  return path
}

/** A group's avatar address, only when it is a full address. */
export function getGroupAvatarUrl(group: { avatar?: string | null } | null | undefined): string {
  const raw = clean(group?.avatar)
  return raw.startsWith('http') ? raw : ''
}

/** What a group avatar shows without an image: its name, else 群组; without a group 群. */
export function groupNameFallback(group: { name?: string | null } | null | undefined): string {
  if (!group) return '群'
  return clean(group.name) || '群组'
}

export function getAvatarUrl(user: AvatarUserRecord | null | undefined): string {
  if (!user) return ''
  const raw = clean(user.avatar) || clean(user.profile?.avatar)
  if (!raw) return ''
  if (raw.startsWith('http')) return raw
  if (raw.startsWith('uploads/')) {
    const host = contentHost()
    if (!host) {
      console.warn('[avatar] no content host for', raw)
      return ''
    }
    return `${host}/${raw}`
  }
  return ''
}

/** The record rule: remark, enterprise name, group nickname, nickname (else the profile's), username, name. */
export function recordDisplayName(user: AvatarUserRecord | null | undefined, fallback = ''): string {
  const fb = typeof fallback === 'string' ? fallback.trim() : ''
  if (!user) return fb
  for (const v of [user.remark, user.enterpriseDisplayName, user.groupNickname, user.nickname, user.profile?.nickname, user.username, user.name]) {
    const t = typeof v === 'string' ? v.trim() : ''
    if (t) return t
  }
  return fb
}

export function avatarSeed(user: AvatarUserRecord | null | undefined): string {
  if (!user) return ''
  for (const v of [user.id, user._id, user.username, user.nickname, user.name]) {
    if (v !== null && v !== undefined && String(v) !== '') return String(v)
  }
  return ''
}
