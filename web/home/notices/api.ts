// The service's inbox of notices. Silent calls: pages show their own failure texts.
import { silentRequest } from '@/core/request'
import type { ApiEnvelope } from '@/core/apiResult'

export interface InboxNotification {
  id: string
  type: string
  bucket?: string
  title?: string
  body?: string
  subtitle?: string
  payload?: Record<string, unknown> & { metadata?: Record<string, unknown> }
  status?: 'open' | 'closed' | string
  readAt?: string | null
  createdAt?: string | null
  updatedAt?: string | null
  lastEventAt?: string | null
}

export interface InboxQuery {
  page?: number
  limit?: number
  bucket?: string
  type?: string
  status?: string
  unreadOnly?: boolean
}

export interface InboxPage {
  items?: InboxNotification[]
  notifications?: InboxNotification[]
  pagination?: { total?: number; page?: number }
}

const QUERY_KEYS: (keyof InboxQuery)[] = ['page', 'limit', 'bucket', 'type', 'status', 'unreadOnly']

export const inboxNotificationsAPI = {
  list(query: InboxQuery = {}): Promise<ApiEnvelope<InboxPage>> {
    const params: Record<string, unknown> = {}
    for (const key of QUERY_KEYS) if (query[key] !== undefined) params[key] = query[key]
    return silentRequest<ApiEnvelope<InboxPage>>({ url: '/notifications/inbox', method: 'GET', params })
  },
  markRead(id: string): Promise<ApiEnvelope<InboxNotification>> {
    return silentRequest({ url: `/notifications/inbox/${encodeURIComponent(id)}/read`, method: 'POST' })
  },
  markAllRead(body: { bucket?: string; type?: string; status?: string } = {}): Promise<ApiEnvelope<{ updated?: number }>> {
    return silentRequest({ url: '/notifications/inbox/mark-all-read', method: 'POST', data: { ...body, status: body.status ?? 'open' } })
  },
}

/** The items of a list reply (`items`, else `notifications`). */
export function itemsOf(reply: ApiEnvelope<InboxPage> | null | undefined): InboxNotification[] {
  const d = reply?.data
  const list = d?.items ?? d?.notifications
  return Array.isArray(list) ? list : []
}
