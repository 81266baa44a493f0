// Which tools the agent bar of a visitor chat offers, from the chat's block, my id, my role in
// its domain and the domain's assignment strategy, and the chat's related ticket.
type Rec = Record<string, unknown>

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '')
const SERVING = new Set(['active', 'transferred', 'reopened'])

export interface BarInput {
  block: Rec
  me: string
  /** My role in the block's domain, '' when I am no member. */
  role: string
  /** The domain's assignment strategy, '' when unknown. */
  assignStrategy: string
  relatedTicket: Rec | null
}

export interface BarTools {
  visitor: boolean
  escalate: boolean
  ticketChip: boolean
  join: boolean
  rate: boolean
  claim: boolean
  transfer: boolean
  close: boolean
  pin: boolean
}

export function chatBarTools({ block, me, role, assignStrategy, relatedTicket }: BarInput): BarTools {
  const status = text(block.status) || 'pending'
  const mine = !!me && text(block.currentAgentId) === me
  const serving = SERVING.has(status)
  const open = status !== 'closed' && status !== 'pending'
  const satisfaction = text(block.satisfactionStatus)
  return {
    visitor: !!text(block.visitorId),
    escalate: serving && mine && (!relatedTicket || relatedTicket.status === 'closed'),
    ticketChip: !!relatedTicket,
    join: open && !mine && (role === 'admin' || role === 'owner'),
    rate: serving && mine && satisfaction !== 'submitted' && satisfaction !== 'pending',
    claim: status === 'pending' && (!text(block.domainId) || assignStrategy !== 'roundRobin'),
    transfer: serving && mine,
    close: status !== 'closed' && mine,
    pin: open && mine,
  }
}

/** Why the composer of a visitor chat is shut, as a catalogue key; '' when I may send. */
export function visitorSendBlockKey(block: Rec, me: string): string {
  const status = text(block.status)
  if (status === 'closed') return 'chat.customerService.sessionClosed'
  if (status === 'pending') return 'chat.customerService.claimToSend'
  const agent = text(block.currentAgentId)
  if (agent && agent !== me) return 'chat.customerService.onlyCurrentAgentCanSend'
  return ''
}

/** The first open ticket that names the chat as its source or among its related chats. */
export function relatedTicketOf(tickets: readonly Rec[], conversationId: string): Rec | null {
  return (
    tickets.find(
      (t) => text(t.sourceConversationId) === conversationId || (Array.isArray(t.relatedConversationIds) && t.relatedConversationIds.map(text).includes(conversationId)),
    ) ?? null
  )
}
