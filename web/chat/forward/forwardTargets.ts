// The conversations the forward dialog offers, and how each one is named and drawn. Pure: the
// dialog passes in the stores' lists and the naming rules.
import type { Translate } from './builders'

type Rec = Record<string, unknown>

export interface TargetRecord extends Rec {
  id: string
}

const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const str = (v: unknown): string => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '')
const set = (v: unknown): boolean => v !== undefined && v !== null && v !== ''

/**
 * The detail store's records with the list's entries added. A record already present keeps its own
 * keys but takes the list entry's under them; its own name and avatar win when set.
 */
export function mergeTargets(details: readonly Rec[], listEntries: readonly Rec[]): TargetRecord[] {
  const out = new Map<string, TargetRecord>()
  for (const d of details) {
    const id = str(d.id)
    if (id) out.set(id, { ...d, id })
  }
  for (const entry of listEntries) {
    const id = str(entry.id)
    if (!id) continue
    const own = out.get(id)
    if (!own) {
      // Most targets are list entries as they stand: no copy of each one.
      out.set(id, entry.id === id ? (entry as TargetRecord) : { ...entry, id })
      continue
    }
    const merged: TargetRecord = { ...entry, ...own, id }
    if (!set(own.name) && set(entry.name)) merged.name = entry.name
    if (!set(own.avatar) && set(entry.avatar)) merged.avatar = entry.avatar
    out.set(id, merged)
  }
  return [...out.values()]
}

export const isGroupTarget = (c: Rec): boolean => c.conversationType === 'group' || c.type === 'group'

/** The peer of a private target: its target id. */
export function peerIdOf(c: Rec): string {
  if (isGroupTarget(c)) return ''
  return str(c.targetId) || (isRec(c.targetUser) ? str(c.targetUser.id) || str(c.targetUser._id) : '')
}

/** The first participant or member who is not the user. */
function otherParticipant(c: Rec, me: string): Rec | null {
  for (const key of ['participants', 'members']) {
    const list = c[key]
    if (!Array.isArray(list)) continue
    for (const p of list) {
      if (!isRec(p)) continue
      const user = isRec(p.user) ? p.user : isRec(p.userId) ? p.userId : null
      const id = str(user?.id) || str(user?._id) || str(p.userId) || str(p.id)
      if (id && id === me) continue
      return { ...(user ?? {}), ...p, id }
    }
  }
  return null
}

export interface TargetNaming {
  t: Translate
  currentUserId: string
  /** The conversation display name (remarks, contacts, the peer's own names). */
  conversationName(c: Rec): string
  /** A user's name as the user's peer sees it. */
  peerName(user: Rec | null | undefined, userId: string): string
  /** A fetched user record, when one came back. */
  fetchedUser(userId: string): Rec | null | undefined
}

const personName = (p: Rec | null | undefined): string => (p ? str(p.name) || str(p.nickname) || str(p.username) : '')

/** The name a target shows; `loading` when a private target waits for its user record. */
export function targetName(c: Rec, n: TargetNaming): { name: string; loading: boolean } {
  const fallbacks = [n.t('common.fallback.unnamedConv'), n.t('common.fallback.unnamed')]
  const own = str(c.name)
  if (own && !fallbacks.includes(own)) return { name: own, loading: false }
  const display = str(c.displayName)
  if (display) return { name: display, loading: false }
  if (isGroupTarget(c)) return { name: str(c.groupName) || n.t('common.fallback.group'), loading: false }
  const peer = peerIdOf(c)
  const conv = str(n.conversationName(c))
  if (conv && !fallbacks.includes(conv)) return { name: conv, loading: false }
  if (isRec(c.targetUser)) {
    const name = str(n.peerName(c.targetUser, peer))
    if (name) return { name, loading: false }
  }
  const fetched = peer ? n.fetchedUser(peer) : null
  if (fetched) {
    const name = str(n.peerName(fetched, peer))
    if (name) return { name, loading: false }
  }
  const other = personName(otherParticipant(c, n.currentUserId))
  if (other) return { name: other, loading: false }
  const title = str(c.title)
  if (title) return { name: title, loading: false }
  if (peer && fetched === undefined) return { name: n.t('common.loading'), loading: true }
  return { name: n.t('common.fallback.conversation'), loading: false }
}

/** Whether a private target needs its user record fetched to be named. */
export function needsUserRecord(c: Rec, n: TargetNaming): boolean {
  return !!peerIdOf(c) && targetName(c, { ...n, fetchedUser: () => undefined }).loading
}

/** The avatar a target shows, and the seed the avatar rule uses without one. */
export function targetAvatar(c: Rec, currentUserId: string, fetched?: Rec | null): { src: string; seed: string } {
  const seed = peerIdOf(c) || str(c.id)
  const own = str(c.avatar)
  if (own) return { src: own, seed }
  if (isGroupTarget(c)) return { src: str(c.groupAvatar), seed }
  const target = isRec(c.targetUser) ? str(c.targetUser.avatar) : ''
  if (target) return { src: target, seed }
  const other = str(otherParticipant(c, currentUserId)?.avatar)
  if (other) return { src: other, seed }
  return { src: str(fetched?.avatar), seed }
}

/** Targets whose lowercased name holds the lowercased search text. */
export function filterTargets<T>(rows: readonly T[], search: string, nameOf: (row: T) => string): T[] {
  const q = search.trim().toLowerCase()
  if (!q) return [...rows]
  return rows.filter((r) => nameOf(r).toLowerCase().includes(q))
}
