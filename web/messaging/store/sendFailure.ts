// What a refused or lost send means for its bubble and for the resend queue.
//
//   dropped: the service will never take this message (muted, removed, blocked, filtered, group
//            gone); the bubble goes away and a queued copy leaves the queue for good.
//   failed:  the bubble stays as "failed" for a manual retry.
//   queued:  failed, and also queued for the next flush, because the service was unreachable or
//            broken (no reply, or 5xx). Resends themselves are never queued again.

export type SendFailureClass = 'dropped' | 'failed' | 'queued'

export type DropReason = 'groupGone' | 'removed' | 'muted' | 'blocked' | 'filtered'

export interface SendFailure {
  kind: SendFailureClass
  /** The text the caller shows. */
  text: string
  reason?: DropReason
  contentFiltered: boolean
}

export const TEXT_SEND_FAILED = '发送失败'
export const TEXT_MUTED = '您已被禁言，无法发送消息'
export const TEXT_BLOCKED_BY_PEER = '对方已将你拉黑，无法发送消息'
export const TEXT_NO_CONVERSATION = '会话不存在'
export const TEXT_NO_RECEIVER = '无法确定消息接收者'
export const TEXT_PEER_BLACKLISTED = '对方在黑名单中，无法发送消息'

interface Rule {
  status: number
  pattern: RegExp
  reason: DropReason
  text: (message: string) => string
}

// Checked in this order; the first match wins.
const DROP_RULES: Rule[] = [
  { status: 403, pattern: /该群已被禁用|该群组已解散/, reason: 'groupGone', text: (m) => m },
  {
    status: 403,
    pattern: /已不在该群聊中|被移出|removed_from_conversation|removed/i,
    reason: 'removed',
    text: (m) => m,
  },
  { status: 403, pattern: /禁言|muted|mute/i, reason: 'muted', text: (m) => m || TEXT_MUTED },
  { status: 403, pattern: /拉黑|blocked/i, reason: 'blocked', text: () => TEXT_BLOCKED_BY_PEER },
  { status: 400, pattern: /违规|content_filtered|objectionable/i, reason: 'filtered', text: (m) => m },
]

/**
 * Classifies a send that reached the request stage and did not succeed. `statusCode` is absent
 * when no HTTP reply came back.
 */
export function classifySendFailure(
  reply: { statusCode?: number | null; message?: string | null },
  opts: { isResend: boolean },
): SendFailure {
  const message = typeof reply.message === 'string' ? reply.message : ''
  const status = typeof reply.statusCode === 'number' ? reply.statusCode : undefined
  for (const rule of DROP_RULES) {
    if (status === rule.status && rule.pattern.test(message)) {
      return { kind: 'dropped', text: rule.text(message), reason: rule.reason, contentFiltered: rule.reason === 'filtered' }
    }
  }
  const unreachable = status === undefined || status >= 500
  return {
    kind: unreachable && !opts.isResend ? 'queued' : 'failed',
    text: message || TEXT_SEND_FAILED,
    contentFiltered: false,
  }
}

export type PreSendProblem = 'noConversation' | 'noReceiver' | 'peerBlacklisted'

/**
 * Classifies a send that stopped before its request. The conversation may simply not be loaded
 * yet, so those are queued; a blacklisted peer is the user's own choice and is never sent later
 * behind their back.
 */
export function classifyPreSendFailure(problem: PreSendProblem, opts: { isResend: boolean }): SendFailure {
  if (problem === 'peerBlacklisted') {
    return { kind: 'dropped', text: TEXT_PEER_BLACKLISTED, reason: 'blocked', contentFiltered: false }
  }
  const text = problem === 'noConversation' ? TEXT_NO_CONVERSATION : TEXT_NO_RECEIVER
  return { kind: opts.isResend ? 'failed' : 'queued', text, contentFiltered: false }
}

/** The error a failed send throws; callers show `message`, the composer reads `contentFiltered`. */
export class SendMessageError extends Error {
  readonly kind: SendFailureClass
  readonly reason?: DropReason
  readonly contentFiltered: boolean
  readonly statusCode?: number
  /**
   * For a send the store kept (failed or queued): takes that copy back from the list, the offline
   * cache and the resend queue, for a caller that keeps the text itself and sends it again later.
   */
  withdraw?: () => Promise<void>

  constructor(failure: SendFailure, statusCode?: number) {
    super(failure.text)
    this.name = 'SendMessageError'
    this.kind = failure.kind
    this.reason = failure.reason
    this.contentFiltered = failure.contentFiltered
    this.statusCode = statusCode
  }

  /** The service will never accept this message: a queued copy must not be resent. */
  get permanent(): boolean {
    return this.kind === 'dropped'
  }
}
