// Feedback and moderation reports: silent calls that never throw, with fixed texts when the
// service gives none and, on failure, the reply's code (else the HTTP status).
import { failureText, isEnvelopeSuccess, type ApiEnvelope } from '@/core/apiResult'
import { silentRequest } from '@/core/request'
import { APP_VERSION } from '@/diagnostics'
import { submitModerationAppeal } from './moderationAPI'

type Rec = Record<string, unknown>

export interface FeedbackResult<T = Rec> {
  success: boolean
  data?: T
  message: string
  code?: number | string
}

async function call<T>(options: { url: string; method: string; data?: unknown; params?: Rec }, okText: string, failText: string): Promise<FeedbackResult<T>> {
  try {
    const reply = await silentRequest<ApiEnvelope<T>>(options)
    if (isEnvelopeSuccess(reply)) {
      const message = typeof reply?.message === 'string' && reply.message ? reply.message : okText
      return { success: true, data: reply?.data, message }
    }
    const message = typeof reply?.message === 'string' && reply.message ? reply.message : failText
    return { success: false, message, code: reply?.code }
  } catch (error) {
    const e = error as { status?: number; data?: { code?: number | string; message?: string } }
    const body = e?.data && typeof e.data === 'object' ? e.data : undefined
    return { success: false, code: body?.code ?? e?.status, message: (typeof body?.message === 'string' && body.message) || failureText(error, failText) }
  }
}

/** The application's version without its leading "v". */
export const clientVersion = (): string => APP_VERSION.replace(/^v/, '')

const id = encodeURIComponent

export const feedbackAPI = {
  createFeedback: (body: Rec) => call<Rec>({ url: '/feedback', method: 'POST', data: body }, '反馈提交成功', '提交反馈失败'),
  createModerationReport: (body: Rec) =>
    call<{ id?: string; autoBlocked?: boolean }>({ url: '/moderation/reports', method: 'POST', data: body }, '举报提交成功', '提交举报失败'),
  getMyFeedbacks: (params: { page: number; limit: number; status?: string; includeReports?: boolean; type?: string }) =>
    call<{ feedbacks?: Rec[]; pagination?: { pages?: number; total?: number } }>({ url: '/feedback', method: 'GET', params }, '获取反馈列表成功', '获取反馈列表失败'),
  getFeedbackById: (feedbackId: string) => call<Rec>({ url: `/feedback/${id(feedbackId)}`, method: 'GET' }, '获取反馈详情成功', '获取反馈详情失败'),
  supplementFeedback: (feedbackId: string, content: string, images?: string[]) =>
    call<Rec>({ url: `/feedback/${id(feedbackId)}/supplement`, method: 'POST', data: { content, images } }, '补充成功', '补充失败'),
  submitModerationAppeal,
}
