// Adding a bot to one of the user's groups from its card: which groups the window offers, and
// what the service's answer to the add means.
type Rec = Record<string, unknown>

const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '')
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)

export interface BotGroupRow {
  id: string
  name: string
  avatar: string
  role: 'owner' | 'admin'
  memberCount: number
}

/** Groups the user owns or runs, of the ordinary kind, neither disbanded nor deleted; order kept. */
export function addableGroups(list: readonly unknown[]): BotGroupRow[] {
  const out: BotGroupRow[] = []
  for (const g of list) {
    if (!isRec(g)) continue
    const id = text(g.id) || text(g.groupId) || text(g._id)
    const role = text(g.role)
    const type = text(g.groupType)
    const status = text(g.status)
    if (!id || (role !== 'owner' && role !== 'admin')) continue
    if (type && type !== 'normal') continue
    if (status === 'disbanded' || status === 'deleted') continue
    const stats = isRec(g.stats) ? g.stats : {}
    const count = Number(g.memberCount ?? stats.memberCount ?? 0)
    out.push({ id, name: text(g.name), avatar: text(g.avatar), role, memberCount: Number.isFinite(count) && count > 0 ? count : 0 })
  }
  return out
}

export type AddBotOutcome = { kind: 'added' } | { kind: 'already' } | { kind: 'notAdded'; message: string } | { kind: 'failed'; message: string }

const alreadyText = (s: string) => s.includes('已经是') || /already/i.test(s)

/**
 * The add's answer: a refusal naming membership means the bot is there already; a success that
 * invited nobody added nothing (its text says why) and is never reported as added.
 */
export function addBotOutcome(reply: { success: boolean; message?: string; data?: unknown }): AddBotOutcome {
  const message = text(reply.message)
  if (!reply.success) return alreadyText(message) ? { kind: 'already' } : { kind: 'failed', message }
  const invited = isRec(reply.data) ? reply.data.invitedCount : undefined
  if (invited !== undefined && Number(invited) === 0) return alreadyText(message) ? { kind: 'already' } : { kind: 'notAdded', message }
  return { kind: 'added' }
}
