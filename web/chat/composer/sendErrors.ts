// What a refused send means to the composer: a text to show and, for removal or a block, a
// reason that keeps the input shut until the conversation changes.

export const TEXT_REMOVED_FROM_GROUP = '您已被移出群聊，无法发送消息'
export const TEXT_BLOCKED = '对方已将你拉黑，无法发送消息'
export const TEXT_CONTENT_FILTERED = '消息包含违规内容，无法发送'
export const TEXT_SEND_RETRY = '发送失败，请重试'

export interface ComposerSendFailure {
  text: string
  blockReason: string | null
}

export function classifyComposerFailure(error: unknown): ComposerSendFailure {
  const e = (error && typeof error === 'object' ? error : {}) as {
    message?: unknown
    statusCode?: unknown
    status?: unknown
    contentFiltered?: unknown
    reason?: unknown
  }
  const message = typeof e.message === 'string' ? e.message : ''
  const status = typeof e.statusCode === 'number' ? e.statusCode : typeof e.status === 'number' ? e.status : undefined
  const is403 = status === 403
  if ((is403 || e.reason === 'removed') && /已不在该群聊中|被移出|removed_from_conversation|removed/i.test(message)) {
    return { text: TEXT_REMOVED_FROM_GROUP, blockReason: TEXT_REMOVED_FROM_GROUP }
  }
  if ((is403 || message.includes('拉黑') || e.reason === 'blocked') && /拉黑|对方已将你拉黑|blocked/i.test(message)) {
    return { text: TEXT_BLOCKED, blockReason: TEXT_BLOCKED }
  }
  if (e.contentFiltered === true) return { text: message || TEXT_CONTENT_FILTERED, blockReason: null }
  return { text: message || TEXT_SEND_RETRY, blockReason: null }
}
