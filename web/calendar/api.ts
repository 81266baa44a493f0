// Calendar and attendance service calls. `calendarAPI` goes through the request layer with its
// error toasts and resolves a failed reply as {success: false}; it rejects only when no reply
// came, which ends a flush of queued edits. `checkInAPI` is silent and never rejects.
import type { ApiResult } from '@/core/apiResult'
import { ApiError } from '@/core/apiResult'
import { callApi, request } from '@/core/request'
import type { CalendarPayload } from './model'

type Rec = Record<string, unknown>
const seg = (v: string) => encodeURIComponent(v)

async function calendarCall<T>(options: Parameters<typeof request>[0]): Promise<ApiResult<T>> {
  try {
    const reply = (await request<Rec>(options)) ?? {}
    const success = reply.success === true || Number(reply.code) === 200 || (reply.success === undefined && reply.code === undefined)
    return { success, data: reply.data as T, message: typeof reply.message === 'string' ? reply.message : '' }
  } catch (error) {
    // A reply that came is a refusal of this call; no reply at all is thrown on.
    if (error instanceof ApiError && typeof error.status === 'number') {
      return { success: false, message: error.message, status: error.status, errorCode: error.errorCode }
    }
    throw error
  }
}

export interface EventRange {
  start: string
  end: string
  page: number
  limit: number
}

export const calendarAPI = {
  getEvents(params: EventRange): Promise<ApiResult<{ events?: unknown[] }>> {
    return calendarCall({ url: '/calendar/events', method: 'GET', params })
  },
  getEvent(id: string): Promise<ApiResult<Rec>> {
    return calendarCall({ url: `/calendar/events/${seg(id)}`, method: 'GET' })
  },
  createEvent(payload: CalendarPayload): Promise<ApiResult<Rec>> {
    return calendarCall({ url: '/calendar/events', method: 'POST', data: payload })
  },
  updateEvent(id: string, payload: CalendarPayload): Promise<ApiResult<Rec>> {
    return calendarCall({ url: `/calendar/events/${seg(id)}`, method: 'PUT', data: payload })
  },
  deleteEvent(id: string): Promise<ApiResult<unknown>> {
    return calendarCall({ url: `/calendar/events/${seg(id)}`, method: 'DELETE' })
  },
}

export interface ServerTime {
  serverNowMs?: number
  settings?: { crossDayMinutes?: number }
}
export interface PunchReply {
  type?: string
  checkedAt?: string
  isNew?: boolean
}

export const checkInAPI = {
  getServerTime(): Promise<ApiResult<ServerTime>> {
    return callApi({ url: '/attendance/time', method: 'GET' }, '', '')
  },
  checkIn(enterpriseId: string, type: 'in' | 'out'): Promise<ApiResult<PunchReply>> {
    return callApi({ url: '/attendance/check-in', method: 'POST', data: { enterpriseId, type, source: 'app' } }, '', '')
  },
  getMyRecords(params: { enterpriseId: string; start?: string; end?: string }): Promise<ApiResult<{ records?: unknown[]; daily?: unknown[] }>> {
    return callApi({ url: '/attendance/check-in/my', method: 'GET', params }, '', '')
  },
  getMyStats(enterpriseId: string): Promise<ApiResult<Rec>> {
    return callApi({ url: '/attendance/check-in/my/stats', method: 'GET', params: { enterpriseId } }, '', '')
  },
}
