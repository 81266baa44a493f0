// What the incoming road asks of areas that own their own state: the badge summary, the notices
// of the notification area, and the device's attention (sound, vibration, system notification,
// title). They are published on the app event bus, so those areas subscribe from their own
// folders and the message store never imports them (the badge summary itself reads the store).
import { appEvents } from '@/core/events'
import type { BadgePort, ListenerServices, NoticePort, NotificationRequest } from './listeners/services'

export type NoticeKind =
  | { notice: 'friendRequest'; kind: 'created' | 'accepted' | 'rejected' }
  | { notice: 'groupRequestResult' }
  | { notice: 'enterpriseTransfer'; kind: 'accepted' | 'rejected' | 'cancelled' | 'ownership_changed' }
  | { notice: 'enterpriseInvitation' }
  | { notice: 'unified' }
  | { notice: 'serviceNotification'; type: string }

declare module '@/core/events' {
  interface AppEvents {
    /** The conversation part of the badge summary, computed from the message store's list. */
    'badges:conversationTotals': { totalUnread: number; totalUnreadUnmuted: number }
    /** Fetch the badge summary now (forced or within a minimum interval). */
    'badges:refresh': { force?: boolean; minIntervalMs?: number }
    /** Merge a partial summary pushed by the service. */
    'badges:patch': Record<string, unknown>
    /** Move one counter by a step, never below 0 (a group's join requests by its group id). */
    'badges:adjust': { section: string; field: string; delta: number; groupId?: string }
    /** A notice for the notification area. */
    'notices:show': NoticeKind & { payload: Record<string, unknown> }
    /** A group the user no longer belongs to (removed, dissolved, refused). */
    'groups:left': { groupId: string }
    /** A join request of a group was closed elsewhere. */
    'groups:joinRequestClosed': { groupId: string }
    /** The device's attention for a new message. */
    'attention:messageSound': { vibrate: number[] }
    'attention:messageNotification': NotificationRequest
    'attention:titleBlink': undefined
  }
}

const SERVICE_PREFIXES = ['enterprise.', 'approval.', 'moderation.', 'wallet.']
const SERVICE_TYPES = new Set([
  'group.join_request',
  'group.member.removed',
  'calendar.reminder',
  'feedback.reply',
  'report.reply',
  'report.received',
  'cs.escalation',
  'system.notification',
])

/** Inbox notice types the service-notification area counts. */
export function isServiceNotificationType(type: string): boolean {
  if (!type || type === 'friend.request') return false
  return SERVICE_TYPES.has(type) || SERVICE_PREFIXES.some((p) => type.startsWith(p))
}

export function badgeChannel(): BadgePort {
  return {
    fetchSummary: (opts = {}) => void appEvents.emit('badges:refresh', opts),
    patch: (partial) => {
      if (partial.conversations && Object.keys(partial).length === 1) {
        void appEvents.emit('badges:conversationTotals', partial.conversations as { totalUnread: number; totalUnreadUnmuted: number })
      } else {
        void appEvents.emit('badges:patch', partial)
      }
    },
    adjust: (section, field, delta, groupId) => void appEvents.emit('badges:adjust', { section, field, delta, groupId }),
  }
}

export function noticeChannel(): NoticePort {
  const show = (kind: NoticeKind, payload: Record<string, unknown>) => void appEvents.emit('notices:show', { ...kind, payload })
  return {
    friendRequest: (kind, payload) => show({ notice: 'friendRequest', kind }, payload),
    groupRequestResult: (payload) => show({ notice: 'groupRequestResult' }, payload),
    enterpriseTransfer: (kind, payload) => show({ notice: 'enterpriseTransfer', kind }, payload),
    enterpriseInvitation: (payload) => show({ notice: 'enterpriseInvitation' }, payload),
    unified: (notice) => show({ notice: 'unified' }, notice),
    isServiceNotification: isServiceNotificationType,
    serviceNotificationBadge: (type, notice, payload) => show({ notice: 'serviceNotification', type }, { notice, payload }),
  }
}

export function attentionChannels(): Pick<ListenerServices, 'playMessageSound' | 'showNotification' | 'blinkTitle'> {
  return {
    playMessageSound: (vibrate) => void appEvents.emit('attention:messageSound', { vibrate }),
    showNotification: (request) => void appEvents.emit('attention:messageNotification', request),
    blinkTitle: () => void appEvents.emit('attention:titleBlink'),
  }
}
