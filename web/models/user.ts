// The signed-in user record and the rules that build it from what the service sends.

export interface UserProfile {
  nickname?: string
  avatar?: string
  phone?: string
  bio?: string
  location?: unknown
  momentsCover: string
  momentsCoverRaw: string
  [key: string]: unknown
}

export interface User {
  id: string
  username: string
  nickname: string
  email: string
  avatar: string
  phone: string
  status: string
  signature: string
  profile: UserProfile
  currentEnterpriseId?: string | null
  requiresApproval?: boolean
  needsInitialSetup?: boolean
  featureFlags?: { customerService?: boolean; [k: string]: unknown }
  verification?: {
    email?: { verified?: boolean }
    phone?: { verified?: boolean; status?: 0 | 1 | 2 }
  }
  settings?: Record<string, unknown>
  [key: string]: unknown
}

export const str = (v: unknown): string => (typeof v === 'string' ? v : v == null ? '' : String(v))

const record = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' ? (v as Record<string, unknown>) : {})

/** Builds the held user record from the service's user. */
export function normalizeUser(raw: Record<string, unknown>): User {
  const profileIn = record(raw.profile)
  const momentsCover = str(profileIn.momentsCover)
  const profile: UserProfile = {
    ...profileIn,
    momentsCover,
    momentsCoverRaw: str(profileIn.momentsCoverRaw) || momentsCover,
  }
  return {
    ...raw,
    id: str(raw.id),
    username: str(raw.username),
    nickname: str(profileIn.nickname) || str(raw.nickname) || str(raw.username),
    email: str(raw.email),
    avatar: str(raw.avatar) || str(profileIn.avatar),
    phone: str(profileIn.phone),
    status: str(raw.status),
    signature: str(profileIn.bio),
    profile,
    needsInitialSetup: !!raw.needsInitialSetup,
  }
}

/** A user record handed over whole (a copy, with empty texts and the username as nickname by default). */
export function userFromRecord(u: Record<string, unknown>): User {
  const username = str(u.username)
  return {
    ...(u as object),
    id: str(u.id),
    username,
    email: str(u.email),
    avatar: str(u.avatar),
    status: str(u.status),
    nickname: str(u.nickname) || username,
    phone: str(u.phone),
    signature: str(u.signature),
    profile: { momentsCover: '', momentsCoverRaw: '', ...record(u.profile) },
  } as User
}

/** The held user after a profile update: what was sent, overlaid by what the service answered. */
export function applyProfileUpdate(u: User, partial: Record<string, unknown>, reply: Record<string, unknown>): User {
  const replyProfile = record(reply.profile)
  const profile: UserProfile = { ...u.profile }
  const next: User = { ...u, profile }
  if ('avatar' in partial || reply.avatar || replyProfile.avatar) {
    const avatar = str(reply.avatar) || str(replyProfile.avatar) || str(partial.avatar)
    if (avatar || 'avatar' in partial) {
      next.avatar = avatar
      profile.avatar = avatar
    }
  }
  if ('nickname' in partial) next.nickname = str(partial.nickname)
  if ('phone' in partial) next.phone = str(partial.phone)
  if ('signature' in partial) next.signature = str(partial.signature)
  if ('email' in partial) next.email = str(partial.email)
  if ('momentsCover' in partial || reply.momentsCover || replyProfile.momentsCover) {
    const cover = str(reply.momentsCover) || str(replyProfile.momentsCover) || str(partial.momentsCover)
    const replyRaw = str(reply.momentsCoverRaw) || str(replyProfile.momentsCoverRaw)
    profile.momentsCover = cover
    profile.momentsCoverRaw = replyRaw || str(partial.momentsCoverRaw) || cover
  }
  if ('location' in partial) profile.location = partial.location
  if (partial.profile && typeof partial.profile === 'object') Object.assign(profile, partial.profile)
  Object.assign(profile, replyProfile)
  return next
}
