// The contact list's pure rules: display names, the A–Z letter and sort key (pinyin computed once
// per name, never inside a comparison), grouping, the add-friend search's kind, ranking and the
// friendship status of a result. Until the converter is loaded, Chinese names sort by their
// characters under "#" (see pinyin.ts; the contact list brings it in its own chunk).
import { pinyinConverter } from './pinyin'

type Rec = Record<string, unknown>

const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '')
const firstOf = (...vals: unknown[]): string => {
  for (const v of vals) {
    const s = text(v)
    if (s) return s
  }
  return ''
}

export function contactIdOf(c: { userId?: unknown; id?: unknown } | null | undefined): string {
  return text(c?.userId) || text(c?.id)
}

/** Friends: remark, nickname, user name. Colleagues: remark, enterprise name, nickname, user name. */
export function contactDisplayName(c: Rec | null | undefined): string {
  if (!c) return ''
  const profile = c.profile && typeof c.profile === 'object' ? (c.profile as Rec) : {}
  const nickname = firstOf(c.nickname, profile.nickname)
  if (c.relationship === 'friend') return firstOf(c.remark, nickname, c.username)
  return firstOf(c.remark, c.enterpriseDisplayName, nickname, c.username)
}

const isHan = (ch: string) => {
  const code = ch.codePointAt(0) ?? 0
  return code >= 0x4e00 && code <= 0x9fff
}

/** "A"–"Z" or "#": ASCII letters by themselves, Chinese characters by their pinyin initial. */
export function indexLetter(name: unknown): string {
  const s = typeof name === 'string' ? name.trim() : ''
  if (!s) return '#'
  const ch = String.fromCodePoint(s.codePointAt(0) ?? 0)
  if (/^[A-Za-z]$/.test(ch)) return ch.toUpperCase()
  if (!isHan(ch)) return '#'
  const pinyin = pinyinConverter()
  if (!pinyin) return '#'
  try {
    const initial = pinyin(ch, { pattern: 'initial', toneType: 'none' }) || pinyin(ch, { toneType: 'none' })
    const letter = initial.charAt(0).toUpperCase()
    return /^[A-Z]$/.test(letter) ? letter : '#'
  } catch {
    return '#'
  }
}

/** Toneless pinyin of the whole name without spaces; Latin and other characters pass through. */
export function sortKey(name: unknown): string {
  const s = typeof name === 'string' ? name.trim() : ''
  if (!s) return ''
  const pinyin = pinyinConverter()
  if (!pinyin) return s
  try {
    const key = pinyin(s, { toneType: 'none', nonZh: 'consecutive' }).replace(/\s+/g, '')
    return key || s
  } catch {
    return s
  }
}

export interface ContactGroup<T> {
  letter: string
  contacts: T[]
}

const collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true })

/** Groups by letter ("#" last) and sorts each group by its key; each name is converted once. */
export function groupContacts<T extends Rec>(list: readonly T[], nameOf: (c: T) => string = contactDisplayName): ContactGroup<T>[] {
  const keyed = list.map((c) => {
    const name = nameOf(c)
    return { c, letter: indexLetter(name), key: sortKey(name) }
  })
  const byLetter = new Map<string, typeof keyed>()
  for (const k of keyed) {
    const bucket = byLetter.get(k.letter)
    if (bucket) bucket.push(k)
    else byLetter.set(k.letter, [k])
  }
  const letters = [...byLetter.keys()].sort((a, b) => (a === '#' ? 1 : b === '#' ? -1 : collator.compare(a, b)))
  return letters.map((letter) => ({
    letter,
    contacts: byLetter
      .get(letter)!
      .sort((a, b) => collator.compare(a.key, b.key))
      .map((k) => k.c),
  }))
}

/** Friends first; colleagues who are also friends are listed once, as the friend. */
export function mergeContacts<T extends Rec>(friends: readonly T[], colleagues: readonly T[], hidden: (id: string) => boolean): T[] {
  const friendIds = new Set(friends.map((f) => text(f.userId)).filter(Boolean))
  const merged = [
    ...friends.map((f) => (f.relationship ? f : { ...f, relationship: 'friend' as const })),
    ...colleagues.filter((c) => !friendIds.has(text(c.userId))).map((c) => (c.relationship ? c : { ...c, relationship: 'colleague' as const })),
  ]
  return merged.filter((c) => !hidden(contactIdOf(c)))
}

export function matchesContact(c: Rec, keyword: string): boolean {
  const q = keyword.trim().toLowerCase()
  if (!q) return true
  return [contactDisplayName(c), c.username, c.department, c.position].some((v) => text(v).toLowerCase().includes(q))
}

// ---- add-friend search ----

export type SearchKind = 'email' | 'phone' | 'username'

export function searchKindOf(input: string): SearchKind {
  if (input.includes('@')) return 'email'
  return /^\d{5,}$/.test(input.replace(/[\s+\-()]/g, '')) ? 'phone' : 'username'
}

export const sourceOfKind = (kind: SearchKind): 'email' | 'phone' | 'search' => (kind === 'username' ? 'search' : kind)

function fieldScore(field: unknown, q: string, weight: number): number {
  const f = text(field).toLowerCase()
  if (!f) return 0
  const extra = Math.max(0, f.length - q.length)
  if (f === q) return 2000 * weight
  if (f.startsWith(q)) return (1500 - Math.min(300, 8 * extra)) * weight
  const p = f.indexOf(q)
  if (p > 0) return (900 - Math.min(700, 20 * p) - Math.min(220, 6 * extra)) * weight
  return 0
}

export function rankScore(row: object, query: string): number {
  const r = row as Rec
  const q = query.trim().toLowerCase()
  if (!q) return 0
  const username = text(r.username)
  return (
    fieldScore(username, q, 1) +
    fieldScore(firstOf(r.nickname, r.name), q, 0.9) +
    fieldScore(r.email, q, 0.25) +
    Math.max(0, 120 - username.length)
  )
}

/** Highest score first; equal scores keep the service's order. */
export function rankResults<T extends object>(rows: readonly T[], query: string): T[] {
  return rows
    .map((row, i) => ({ row, i, score: rankScore(row, query) }))
    .sort((a, b) => b.score - a.score || a.i - b.i)
    .map((x) => x.row)
}

export type FriendshipStatus = 'none' | 'pending' | 'pending_received' | 'rejected' | 'accepted'

export interface UserSearchResult {
  id: string
  userId: string
  name: string
  username: string
  nickname: string
  email: string
  avatar: string
  department: string
  bio: string
  isFriend: boolean
  friendshipStatus: FriendshipStatus
  isBot: boolean
}

interface RequestLike {
  userId: string
  status: string
  direction: string
}

export function toSearchResult(raw: Rec, received: readonly RequestLike[], sent: readonly RequestLike[]): UserSearchResult {
  const profile = raw.profile && typeof raw.profile === 'object' ? (raw.profile as Rec) : {}
  const userId = text(raw.userId) || text(raw.id)
  const nickname = firstOf(raw.nickname, profile.nickname)
  const replyStatus = (['none', 'pending', 'pending_received', 'rejected', 'accepted'].includes(text(raw.friendshipStatus))
    ? text(raw.friendshipStatus)
    : 'none') as FriendshipStatus
  let status: FriendshipStatus = replyStatus
  if (userId) {
    const sentTo = sent.find((r) => r.userId === userId && r.direction === 'sent')
    if (raw.isFriend === true || replyStatus === 'accepted') status = 'accepted'
    else if (received.some((r) => r.userId === userId && r.direction === 'received' && r.status === 'pending')) status = 'pending_received'
    else if (sentTo && ['rejected', 'pending', 'accepted'].includes(sentTo.status)) status = sentTo.status as FriendshipStatus
  }
  return {
    id: userId,
    userId,
    name: nickname || text(raw.username),
    username: text(raw.username),
    nickname,
    email: text(raw.email),
    avatar: text(raw.avatar) || text(profile.avatar),
    department: text(raw.department),
    bio: text(raw.bio) || text(profile.bio),
    isFriend: status === 'accepted',
    friendshipStatus: status,
    isBot: raw.isBot === true,
  }
}
