// Mention rules of the composer: who can be mentioned, when the panel opens, what an insertion
// writes, and the metadata each sent piece carries.
import { MENTION_DELIMITER } from './splitLongText'

export const MENTION_ALL_TEXT = '@所有人'
export const MENTION_ALL_NAME = '所有人'
export const TEXT_MENTION_ALL_FORBIDDEN = '仅群主和管理员可以@所有人'
export const MAX_MENTION_QUERY = 30

export interface MentionCandidate {
  type: 'all' | 'user'
  userId: string
  displayLabel: string
  insertName: string
  avatar: string
  username: string
}

export interface MentionMember {
  userId: string
  role?: string
  groupNickname?: string
  nickname?: string
  username?: string
  avatar?: string
}

export interface PendingMention {
  userId: string
  name: string
}

export interface MentionMetadata {
  mentions: PendingMention[]
  mentionAll: boolean
}

const nonEmpty = (...values: (string | undefined | null)[]): string => {
  for (const v of values) {
    const s = typeof v === 'string' ? v.trim() : ''
    if (s) return s
  }
  return ''
}

export const isManagerRole = (role: string | undefined | null): boolean => role === 'owner' || role === 'admin'

export function everyoneCandidate(): MentionCandidate {
  return { type: 'all', userId: 'all', displayLabel: MENTION_ALL_NAME, insertName: MENTION_ALL_NAME, avatar: '', username: '' }
}

/** The candidates shown in the panel, before filtering. */
export function buildMentionCandidates(opts: {
  members: MentionMember[]
  selfId: string
  isManager: boolean
  anonymous: boolean
  remarkOf?: (userId: string) => string | undefined
}): MentionCandidate[] {
  const list: MentionCandidate[] = opts.isManager ? [everyoneCandidate()] : []
  if (opts.anonymous) return list
  for (const m of opts.members) {
    const id = String(m.userId ?? '')
    if (!id || id === opts.selfId) continue
    list.push({
      type: 'user',
      userId: id,
      displayLabel: nonEmpty(opts.remarkOf?.(id), m.groupNickname, m.nickname, m.username, id),
      insertName: nonEmpty(m.groupNickname, m.nickname, m.username, id),
      avatar: m.avatar ?? '',
      username: m.username ?? '',
    })
  }
  return list
}

export interface MentionTrigger {
  /** Index of the at sign. */
  at: number
  query: string
}

/** The open mention before the caret, if the text there is one. */
export function findMentionTrigger(text: string, caret: number): MentionTrigger | null {
  const before = text.slice(0, caret)
  const at = before.lastIndexOf('@')
  if (at < 0) return null
  if (at > 0 && !MENTION_DELIMITER.test(before[at - 1]!)) return null
  const query = before.slice(at + 1)
  if (query.length > MAX_MENTION_QUERY || /[\s\u3000]/.test(query)) return null
  return { at, query }
}

export function filterMentionCandidates(list: MentionCandidate[], query: string): MentionCandidate[] {
  const q = query.toLowerCase()
  if (!q) return list
  return list.filter(
    (c) => c.displayLabel.toLowerCase().includes(q) || (c.type === 'user' && c.username.toLowerCase().includes(q)),
  )
}

export interface Insertion {
  text: string
  caret: number
}

/** Replaces the at sign and query before the caret by the candidate's name and a space. */
export function insertMention(text: string, trigger: MentionTrigger, caret: number, candidate: MentionCandidate): Insertion {
  const inserted = `@${candidate.insertName} `
  return { text: text.slice(0, trigger.at) + inserted + text.slice(caret), caret: trigger.at + inserted.length }
}

export function addPending(pending: PendingMention[], candidate: MentionCandidate): PendingMention[] {
  if (candidate.type !== 'user' || pending.some((p) => p.userId === candidate.userId)) return pending
  return [...pending, { userId: candidate.userId, name: candidate.insertName }]
}

/** Keeps the pending mentions whose text is still in the input. */
export function prunePending(pending: PendingMention[], text: string): PendingMention[] {
  return pending.filter((p) => text.includes(`@${p.name}`))
}

/** Mention metadata of one sent piece, or null when it mentions nobody. */
export function buildMentionMetadata(
  piece: string,
  state: { pending: PendingMention[]; mentionAll: boolean; isManager: boolean; anonymous: boolean },
): MentionMetadata | null {
  const all = (piece.includes(MENTION_ALL_TEXT) || state.mentionAll) && state.isManager
  if (state.anonymous) return all ? { mentions: [], mentionAll: true } : null
  const mentions = state.pending.filter((p) => piece.includes(`@${p.name}`))
  if (!mentions.length && !all) return null
  return { mentions, mentionAll: all }
}

/** The refusal text when this text may not be sent, else null. */
export function validateMentionText(text: string, opts: { isGroup: boolean; isManager: boolean }): string | null {
  if (opts.isGroup && !opts.isManager && text.includes(MENTION_ALL_TEXT)) return TEXT_MENTION_ALL_FORBIDDEN
  return null
}
