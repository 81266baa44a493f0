// Whether the peer of a private chat is a contact, and if not, where a friend request stands.
import { chatActionServices } from './services'

type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const idOf = (v: unknown): string => (typeof v === 'string' || typeof v === 'number' ? String(v) : '')

export type ContactState = 'sent_pending' | 'received_pending' | 'none'

export interface ContactCheck {
  isContact: boolean
  state: ContactState
  friendshipId: string
}

function itemsOf(data: unknown): Rec[] {
  const items = isRec(data) ? data.items : undefined
  return Array.isArray(items) ? items.filter(isRec) : []
}

function pendingFrom(list: Rec[], peer: string): Rec | undefined {
  return list.find((r) => r.status === 'pending' && idOf(r.userId ?? r.id) === peer)
}

/**
 * The contact state of `peer`; `previous` stands when the contacts cannot be read. An empty peer
 * (groups, conversations without a target) counts as a contact.
 */
export async function checkContact(peer: string, previous: ContactCheck): Promise<ContactCheck> {
  if (!peer) return { isContact: true, state: previous.state, friendshipId: '' }
  const svc = chatActionServices()
  try {
    const reply = await svc.getContacts()
    if (!reply.success) return previous
    const data = isRec(reply.data) ? reply.data : {}
    const people = [...(Array.isArray(data.friends) ? data.friends : []), ...(Array.isArray(data.colleagues) ? data.colleagues : [])]
    if (people.some((p) => isRec(p) && idOf(p.userId) === peer)) return { isContact: true, state: 'none', friendshipId: '' }
  } catch {
    return { isContact: true, state: previous.state, friendshipId: '' }
  }
  try {
    const [sent, received] = await Promise.all([
      svc.getFriendRequests({ type: 'sent', page: 1, limit: 50 }),
      svc.getFriendRequests({ type: 'received', page: 1, limit: 50 }),
    ])
    if (pendingFrom(itemsOf(sent.data), peer)) return { isContact: false, state: 'sent_pending', friendshipId: '' }
    const incoming = pendingFrom(itemsOf(received.data), peer)
    if (incoming) return { isContact: false, state: 'received_pending', friendshipId: idOf(incoming.friendshipId ?? incoming.id) }
  } catch {
    // Unknown requests: offer the request again.
  }
  return { isContact: false, state: 'none', friendshipId: '' }
}
