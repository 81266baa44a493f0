// The one place this feature reaches the request layer.

export { isEnvelopeSuccess, silentRequest, type ApiEnvelope, type RequestOptions } from '@/account/request'
export { errorStatus, failureText, replyText, type ApiResult } from '@/account/apiResult'
