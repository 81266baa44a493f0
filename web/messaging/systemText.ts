// System messages (joins, removals, group changes, service-desk and ticket events) as sentences.
// The result is plain text: views show it as text, never as HTML.

import { currentLocale, text } from './texts'
import { formatTime } from '@/core/formatTime'

type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const trimmed = (v: unknown): string => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '')

export interface SystemTextOptions {
  locale?: string
  timeZone?: string
}

function validTime(value: unknown): boolean {
  if (value === null || value === undefined || value === '') return false
  const d = value instanceof Date ? value : new Date(typeof value === 'string' && /^\d+$/.test(value) ? Number(value) : (value as string | number))
  return Number.isFinite(d.getTime())
}

/** The sentence of a system message; the default system text for anything it cannot read. */
export function getSystemMessageText(message: { content?: unknown } | null | undefined, options: SystemTextOptions = {}): string {
  const locale = options.locale || currentLocale()
  const k = (key: string, params?: Rec) => text(`chat.system.${key}`, params, locale)
  const raw = message?.content
  try {
    let content: unknown = raw
    if (typeof raw === 'string') {
      try {
        content = JSON.parse(raw)
      } catch {
        return raw || k('default')
      }
    }
    const system = isRec(content) && isRec(content.system) ? content.system : undefined
    const action = system && typeof system.action === 'string' ? system.action : ''
    if (!system || !action) return k('default')
    const data: Rec = isRec(system.data) ? system.data : {}

    const operator = trimmed(data.operatorName) || k('default')
    const names = Array.isArray(data.targetNames) ? data.targetNames.map(trimmed).filter(Boolean) : []
    const target = names.length ? names.join(locale.toLowerCase().startsWith('zh') ? '、' : ', ') : k('newMember')
    const firstTarget = names[0] || k('unknownUser')
    const code = trimmed(data.ticketCode) || trimmed(data.code)
    const dash = (v: unknown) => trimmed(v) || '—'

    switch (action) {
      case 'user_join': {
        const targetIds = Array.isArray(data.targetIds) ? data.targetIds.map((v) => String(v)) : []
        const invited = !!data.inviterId && !!data.operatorId && String(data.operatorId) !== targetIds[0]
        return invited ? k('userJoin', { operator, target }) : k('userJoinSelf', { target })
      }
      case 'user_leave':
        return k('userLeave', { target })
      case 'user_kick':
        return k('userKick', { operator, target })
      case 'group_create':
        return k('groupCreate', { name: trimmed(data.groupName) || k('groupCreateUnnamed') })
      case 'group_update':
        if (data.field === 'name') return k('updateGroupName', { operator, name: trimmed(data.newValue) })
        if (data.field === 'avatar') return k('updateGroupAvatar', { operator })
        if (data.field === 'announcement') return k('updateGroupAnnouncement', { operator })
        return k('updateGroupInfo', { operator })
      case 'group_dissolve':
        return k('groupDissolve', { operator })
      case 'admin_add':
        return k('adminAdd', { operator, target })
      case 'admin_remove':
        return k('adminRemove', { operator, target })
      case 'owner_transfer':
        return k('ownerTransfer', { operator, target: firstTarget })
      case 'user_mute':
        if (validTime(data.muteUntil)) {
          const time = formatTime(data.muteUntil, { style: 'datetime', locale, timeZone: options.timeZone })
          return k('userMuteUntil', { operator, target, time })
        }
        return k('userMute', { operator, target })
      case 'user_unmute':
        return k('userUnmute', { operator, target })
      case 'mute_all_on':
        return k('muteAllOn', { operator })
      case 'mute_all_off':
        return k('muteAllOff', { operator })
      case 'anonymous_chat_on':
        return k('anonymousChatOn', { operator })
      case 'anonymous_chat_off':
        return k('anonymousChatOff', { operator })
      case 'cs_visitor_join':
        return trimmed(data.nickname) ? k('csVisitorJoin', { nickname: trimmed(data.nickname) }) : k('csVisitorJoinAnonymous')
      case 'cs_visitor_leave':
        return k('csVisitorLeave')
      case 'cs_assigned':
        return trimmed(data.agentName) ? k('csAssignedNamed', { agent: trimmed(data.agentName) }) : k('csAssigned')
      case 'cs_transferred':
        return trimmed(data.fromAgentName) && trimmed(data.toAgentName)
          ? k('csTransferredNamed', { fromAgent: trimmed(data.fromAgentName), toAgent: trimmed(data.toAgentName) })
          : k('csTransferred')
      case 'cs_closed': {
        const reason = data.reason ?? data.closeReason
        if (reason === 'visitor_leave') return k('csClosedByVisitor')
        return data.closedBy ? k('csClosedByAgent') : k('csClosed')
      }
      case 'cs_reopened':
        return data.reopenedBy === 'visitor' ? k('csReopenedByVisitor') : k('csReopened')
      case 'cs_satisfaction_invite':
        return k('csSatisfactionInvite')
      case 'cs_satisfaction_submitted':
        return k('csSatisfactionSubmitted', { score: dash(data.score), comment: trimmed(data.comment) })
      case 'cs_unassigned':
        return k('csUnassigned')
      case 'cs_label_change':
        return k('csLabelChange')
      case 'cs_remark_change':
        return k('csRemarkChange')
      case 'cs_agent_no_reply_reassign_offer':
        return k('csAgentNoReplyReassignOffer')
      case 'cs_visitor_no_reply_close_offer':
        return k('csVisitorNoReplyCloseOffer')
      case 'cs_ticket_created':
        return k('csTicketCreated', { code, title: dash(data.title) })
      case 'cs_ticket_assigned':
        return k('csTicketAssigned', { code })
      case 'cs_ticket_status_changed':
        return k('csTicketStatusChanged', { code, from: dash(data.from), to: dash(data.to) })
      case 'cs_ticket_replied':
        return k('csTicketReplied', { code, snippet: dash(data.snippet) })
      case 'cs_ticket_resolved': {
        const summary = trimmed(data.summary)
        return k('csTicketResolved', { code, summary: summary ? `：${summary}` : '' })
      }
      case 'cs_ticket_closed':
        return k('csTicketClosed', { code })
      case 'cs_ticket_reopened':
        return k('csTicketReopened', { code })
      case 'cs_ticket_sla_breach':
        return k('csTicketSlaBreach', { code })
      case 'red_packet_claim':
        return k('redPacketClaim', {
          claimer: trimmed(data.claimerName) || k('unknownUser'),
          sender: trimmed(data.senderName) || k('unknownUser'),
        })
      case 'cs_agent_no_reply_auto_reassign':
        return k('csAgentNoReplyAutoReassign')
      case 'cs_visitor_no_reply_auto_close':
        return k('csVisitorNoReplyAutoClose')
      case 'cs_unattended_auto_reply':
        return trimmed(data.text) || k('csUnattendedAutoReply')
      case 'cs_escalated':
        return trimmed(data.reason) ? k('csEscalatedWithReason', { reason: trimmed(data.reason) }) : k('csEscalated')
      default:
        return k('default')
    }
  } catch {
    return (typeof raw === 'string' && raw) || k('default')
  }
}

/** The default system text in the current (or given) locale. */
export function defaultSystemText(locale?: string): string {
  return text('chat.system.default', undefined, locale || currentLocale())
}
