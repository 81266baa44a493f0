// The appeal against a moderation decision. Never throws: a result with the service's text,
// else the fixed one.
import { callApi } from '@/core/request'
import type { ApiResult } from '@/core/apiResult'

export function submitModerationAppeal(caseId: string, reason: string): Promise<ApiResult<{ caseId?: string; appealStatus?: string }>> {
  return callApi(
    { url: `/moderation/cases/${encodeURIComponent(caseId)}/appeal`, method: 'POST', data: { reason: reason.trim() } },
    '申诉提交成功',
    '提交申诉失败',
  )
}
