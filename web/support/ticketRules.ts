// Which actions the ticket page offers, from the ticket's status, its assignee and me.
type Rec = Record<string, unknown>

export type TicketAction = 'claim' | 'transfer' | 'pendingCustomer' | 'resolve' | 'close' | 'reopen'

const text = (v: unknown): string => (v === null || v === undefined ? '' : String(v))

export function ticketActions(ticket: Rec, me: string): TicketAction[] {
  const status = text(ticket.status)
  const assignee = text(ticket.assigneeId)
  const mine = !!me && assignee === me
  const out: TicketAction[] = []
  if ((status === 'open' || status === 'reopened') && (!assignee || mine)) out.push('claim')
  if (status !== 'closed' && mine) out.push('transfer')
  if (mine && status === 'in_progress') out.push('pendingCustomer')
  if (mine && ['in_progress', 'pending_customer', 'reopened'].includes(status)) out.push('resolve')
  if (mine && ['in_progress', 'pending_customer', 'resolved', 'open', 'reopened'].includes(status)) out.push('close')
  if (status === 'closed' || status === 'resolved') out.push('reopen')
  return out
}

/** The comment box shows on an open ticket for its assignee or its creator. */
export function canComment(ticket: Rec, me: string): boolean {
  if (!me || text(ticket.status) === 'closed') return false
  return text(ticket.assigneeId) === me || text(ticket.creatorId) === me
}
