// The one place this feature reaches the request layer.

export { silentRequest, type RequestOptions } from '@/core/request'
export { errorStatus, failureText, isEnvelopeSuccess, replyText, type ApiEnvelope, type ApiResult } from '@/core/apiResult'
