// The contact operations the client calls so far: the contact list, friend requests (listing and
// answering) and the blocked users. Replies come back as the service's envelopes; a failed call
// rejects (silently: the callers decide what the user sees).
import type { ApiEnvelope } from '@/core/apiResult'
import { silentRequest } from '@/core/request'

type Rec = Record<string, unknown>
const seg = (v: string) => encodeURIComponent(v)

export type FriendRequestType = 'all' | 'received' | 'sent'

export interface FriendRequestPage {
  items?: Rec[]
  pagination?: { page?: number; pages?: number; total?: number; limit?: number }
}

export const contactAPI = {
  getContacts(): Promise<ApiEnvelope<{ friends?: Rec[]; colleagues?: Rec[] }>> {
    return silentRequest({ url: '/users/contacts', method: 'GET' })
  },
  getFriendRequests(params: { type?: FriendRequestType; page?: number; limit?: number } = {}): Promise<ApiEnvelope<FriendRequestPage>> {
    const { type = 'all', page = 1, limit = 20 } = params
    return silentRequest({ url: '/users/contacts/friend-requests', method: 'GET', params: { type, page, limit } })
  },
  handleFriendRequest(friendshipId: string, action: 'accept' | 'reject'): Promise<ApiEnvelope> {
    return silentRequest({ url: `/users/contacts/friends/${seg(friendshipId)}`, method: 'PUT', data: { action } })
  },
  getBlockedUsers(): Promise<ApiEnvelope<Rec[] | { items?: Rec[]; list?: Rec[] }>> {
    return silentRequest({ url: '/users/block', method: 'GET' })
  },
}
