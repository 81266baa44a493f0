// The service's contact operations: contacts, the user search, friend requests (sending,
// listing, answering), friends (remarks, deleting), other users' cards and blocking. Replies come
// back as the service's envelopes; a failed call rejects silently (the callers decide what the
// user sees). Every id put in a path is encoded.
import type { ApiEnvelope } from '@/core/apiResult'
import { request, silentRequest } from '@/core/request'

type Rec = Record<string, unknown>
const seg = (v: string) => encodeURIComponent(v)

export type FriendRequestType = 'all' | 'received' | 'sent'
export type SearchType = 'username' | 'email' | 'phone'

export interface FriendRequestPage {
  items?: Rec[]
  pagination?: { page?: number; pages?: number; total?: number; limit?: number }
}

export const contactAPI = {
  getContacts(): Promise<ApiEnvelope<{ friends?: Rec[]; colleagues?: Rec[] }>> {
    return silentRequest({ url: '/users/contacts', method: 'GET' })
  },
  searchUsers(keyword: string, type: SearchType = 'username', paging: { page?: number; limit?: number } = {}): Promise<ApiEnvelope<Rec[]>> {
    const { page = 1, limit = 20 } = paging
    return silentRequest({ url: '/users/contacts/search', method: 'GET', params: { keyword, type, page, limit } })
  },
  /** Silent unless the caller asks for the request layer's toast (`silentErrorMessage: false`). */
  addFriend(
    record: { friendId: string; requestMessage?: string; source?: string; groupId?: string },
    options: { silentErrorMessage?: boolean } = {},
  ): Promise<ApiEnvelope<{ status: string; reason?: string }>> {
    const data: Rec = { friendId: record.friendId, source: record.source ?? 'search' }
    if (record.requestMessage) data.requestMessage = record.requestMessage
    if (record.groupId) data.groupId = record.groupId
    return request({ url: '/users/contacts/friends', method: 'POST', data, silentErrorMessage: options.silentErrorMessage ?? true })
  },
  handleFriendRequest(friendshipId: string, action: 'accept' | 'reject'): Promise<ApiEnvelope> {
    return silentRequest({ url: `/users/contacts/friends/${seg(friendshipId)}`, method: 'PUT', data: { action } })
  },
  deleteFriend(userId: string): Promise<ApiEnvelope> {
    return silentRequest({ url: `/users/contacts/friends/${seg(userId)}`, method: 'DELETE' })
  },
  getFriendRequests(params: { type?: FriendRequestType; page?: number; limit?: number } = {}): Promise<ApiEnvelope<FriendRequestPage>> {
    const { type = 'all', page = 1, limit = 20 } = params
    return silentRequest({ url: '/users/contacts/friend-requests', method: 'GET', params: { type, page, limit } })
  },
  updateFriendRemark(userId: string, remark: string): Promise<ApiEnvelope> {
    return silentRequest({ url: `/users/contacts/friends/${seg(userId)}/remark`, method: 'PUT', data: { remark } })
  },
  getContactDetail(userId: string): Promise<ApiEnvelope<Rec>> {
    return silentRequest({ url: `/users/${seg(userId)}`, method: 'GET' })
  },
  blockUser(userId: string, reason?: string): Promise<ApiEnvelope> {
    return silentRequest({ url: '/users/block', method: 'POST', data: { userId, ...(reason ? { reason } : {}) } })
  },
  getBlockedUsers(): Promise<ApiEnvelope<Rec[] | { items?: Rec[]; list?: Rec[] }>> {
    return silentRequest({ url: '/users/block', method: 'GET' })
  },
  /** Marks the open friend-request notices of the inbox read (the inbox's contacts badge). */
  markFriendRequestNoticesRead(): Promise<ApiEnvelope> {
    return silentRequest({ url: '/notifications/inbox/mark-all-read', method: 'POST', data: { bucket: 'contacts', type: 'friend.request', status: 'open' } })
  },
  unblockUser(userId: string): Promise<ApiEnvelope> {
    return silentRequest({ url: `/users/block/${seg(userId)}`, method: 'DELETE' })
  },
}
