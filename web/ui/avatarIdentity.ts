// Names, images and colours of people as avatars show them. The messaging layer owns the
// full naming rules (contacts, groups, remarks); these are the record-level forms.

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
  return typeof v === 'string' ? v.replace(/^`+|`+$/g, '').trim() : ''
}

/** Where "uploads/" paths live; empty when no content host can be derived. */
export function contentHost(): string {
  const env = import.meta.env as unknown as Record<string, string | undefined>
  const cdn = clean(env.S3_CDN_URL ?? '')
  if (cdn) return cdn.replace(/\/+$/, '')
  const api = clean(env.API_URL ?? '')
  if (!api) return ''
  try {
    const u = new URL(api)
    if (!u.hostname.startsWith('api.')) return ''
    return `${u.protocol}//cdn.${u.hostname.slice(4)}${u.port ? `:${u.port}` : ''}`
  } catch {
    return ''
  }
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

/** The record rule: remark, enterprise name, group nickname, nickname, username, name. */
export function recordDisplayName(user: AvatarUserRecord | null | undefined, fallback = ''): string {
  if (!user) return fallback
  for (const v of [user.remark, user.enterpriseDisplayName, user.groupNickname, user.nickname, user.username, user.name]) {
    const t = typeof v === 'string' ? v.trim() : ''
    if (t) return t
  }
  return fallback
}

export function avatarSeed(user: AvatarUserRecord | null | undefined): string {
  if (!user) return ''
  for (const v of [user.id, user._id, user.username, user.nickname, user.name]) {
    if (v !== null && v !== undefined && String(v) !== '') return String(v)
  }
  return ''
}
