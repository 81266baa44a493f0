// How a notice reaches the user: a sound and vibration for urgent ones, a toast, and a system
// notification when urgent or while the app is hidden; and the family of notices the realtime
// handlers raise, with their badge and store effects. Showing a notice never fails its caller.
import { useBadgeSummaryStore } from '@/badges'
import { t } from '@/core/i18n'
import { toast } from '@/core/toast'
import { isVibrationSupported } from '@/platform/host'
import { notificationManager, type ShowOptions } from '@/platform/notifications'
import { moderationNoticeTexts, reportPenaltyTexts } from '@/support'
import { noticeRoute } from './route'
import { noticeSources, quietly } from './sources'

export type NoticeType = 'success' | 'warning' | 'error' | 'info'
export type NoticePriority = 'high' | 'medium' | 'low'
export type NotificationType =
  | 'friend_request'
  | 'group_request'
  | 'enterprise_invitation'
  | 'enterprise_transfer'
  | 'approval'
  | 'feedback'
  | 'moderation'
  | 'article'

export interface UnifiedNotification {
  title: string
  message: string
  type?: NoticeType
  priority?: NoticePriority
  duration?: number
  notificationType?: NotificationType | string
  route?: string
}

/** The device's attention channels (the notification manager; replaced in tests). */
export interface NoticeDevice {
  settings(): { enabled: boolean; sound: boolean; desktop: boolean; vibrate: boolean }
  playSound(): void
  vibrate(pattern: number[]): void
  show(options: ShowOptions): void
  documentHidden(): boolean
}

const defaultDevice: NoticeDevice = {
  settings: () => notificationManager.getSettings(),
  playSound: () => void notificationManager.playMessageSound().catch(() => undefined),
  vibrate: (pattern) => {
    if (isVibrationSupported()) navigator.vibrate(pattern)
  },
  show: (options) => void notificationManager.show(options).catch(() => undefined),
  documentHidden: () => typeof document !== 'undefined' && document.hidden,
}

let device: NoticeDevice = defaultDevice

export function setNoticeDevice(d: NoticeDevice | null): void {
  device = d ?? defaultDevice
}

type Rec = Record<string, unknown>
const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '')
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : Number(text(v)) || 0)

function showToast(type: NoticeType, message: string, duration: number): void {
  toast[type](message, duration)
}

export function showUnifiedNotification(n: UnifiedNotification): void {
  const type: NoticeType = n.type ?? 'info'
  const priority: NoticePriority = n.priority ?? 'high'
  const duration = n.duration ?? 5000
  const route = n.route ? noticeRoute(n.route, '') : ''
  try {
    const s = device.settings()
    if (priority === 'high') {
      if (s.enabled && s.sound) device.playSound()
      if (s.enabled && s.vibrate) device.vibrate([100, 50, 100])
    }
    showToast(type, n.message, duration)
    if ((priority === 'high' || device.documentHidden()) && s.enabled && s.desktop) {
      device.show({
        title: n.title,
        body: n.message,
        icon: '/logo.png',
        data: { type: n.notificationType, route } as ShowOptions['data'],
        requireInteraction: priority === 'high',
      })
    }
  } catch (e) {
    console.warn('[notices] notification failed, toast only:', e instanceof Error ? e.message : String(e))
    try {
      showToast(type, n.message, duration)
    } catch {
      /* nothing more to do */
    }
  }
}

function badge() {
  return useBadgeSummaryStore()
}

/** Moves one counter of the summary by a step, never below 0. */
function step(section: 'contacts' | 'groups' | 'enterprise' | 'approvals' | 'system', field: string, delta: number, touch = false): void {
  const store = badge()
  const current = store.summary[section] as unknown as Rec
  const next: Rec = { [field]: Math.max(0, (Number(current[field]) || 0) + delta) }
  if (touch) next.lastActiveAt = new Date().toISOString()
  store.patch({ [section]: next })
}

function stepGroup(groupId: string, delta: number): void {
  if (!groupId) return
  const store = badge()
  const by = { ...store.summary.groups.byGroupId }
  by[groupId] = Math.max(0, (by[groupId] ?? 0) + delta)
  store.patch({ groups: { byGroupId: by } })
}

export function showFriendRequestNotification(kind: 'created' | 'accepted' | 'rejected', p: Rec, currentUserId?: string | null): void {
  if (kind === 'created') {
    const name = text(p.nickname) || text(p.username) || t('newFriends.toast.someone')
    showUnifiedNotification({
      title: t('newFriends.toast.newRequestTitle'),
      message: t('newFriends.toast.newRequestMessage', { name }),
      type: 'info',
      priority: 'high',
      notificationType: 'friend_request',
      route: '/new-friends',
    })
    step('contacts', 'pendingFriendRequests', 1, true)
    quietly(() => noticeSources().reloadFriendRequests())
  } else if (kind === 'accepted') {
    const uid = text(p.userId) || text(p.targetUserId)
    if (uid && currentUserId && uid === currentUserId) return
    const name = text(p.nickname) || text(p.username) || t('newFriends.toast.otherParty')
    showUnifiedNotification({
      title: t('newFriends.toast.acceptedTitle'),
      message: t('newFriends.toast.acceptedMessage', { name }),
      type: 'success',
      priority: 'high',
      notificationType: 'friend_request',
      route: '/new-friends',
    })
    step('contacts', 'pendingFriendRequests', -1)
    quietly(() => noticeSources().reloadFriendRequests())
  } else {
    const name = text(p.nickname) || text(p.username) || t('newFriends.toast.otherParty')
    showUnifiedNotification({
      title: t('newFriends.toast.rejectedTitle'),
      message: t('newFriends.toast.rejectedMessage', { name }),
      type: 'warning',
      priority: 'medium',
      duration: 5000,
      notificationType: 'friend_request',
    })
  }
}

export function showGroupRequestNotification(kind: 'created' | 'approved' | 'rejected' | 'result', p: Rec): void {
  const groupName = text(p.groupName) || text(p.groupId)
  const groupId = text(p.groupId)
  if (kind === 'created') {
    const name = text(p.nickname) || text(p.username) || t('newFriends.toast.someone')
    showUnifiedNotification({
      title: t('groupNotifications.toast.newJoinRequestTitle'),
      message: t('groupNotifications.toast.newJoinRequestMessage', { name, groupName }),
      type: 'info',
      priority: 'high',
      notificationType: 'group_request',
      route: '/group-join-requests',
    })
    if (groupId) quietly(() => noticeSources().adjustGroupJoinRequests(groupId, 1))
    step('groups', 'pendingJoinRequests', 1, true)
    stepGroup(groupId, 1)
    return
  }
  const result = kind === 'result' ? text(p.result) : kind
  if (result !== 'approved' && result !== 'rejected') return
  const approved = result === 'approved'
  showUnifiedNotification({
    title: t(approved ? 'groupNotifications.toast.approvedTitle' : 'groupNotifications.toast.rejectedTitle'),
    message: t(approved ? 'groupNotifications.toast.approvedMessage' : 'groupNotifications.toast.rejectedMessage', { groupName }),
    type: approved ? 'success' : 'warning',
    priority: 'medium',
    notificationType: 'group_request',
    ...(kind === 'result' ? {} : { route: '/group-join-requests' }),
  })
  if (kind === 'result') return
  if (groupId) quietly(() => noticeSources().adjustGroupJoinRequests(groupId, -1))
  step('groups', 'pendingJoinRequests', -1)
  stepGroup(groupId, -1)
}

export function showEnterpriseInvitationNotification(p: Rec): void {
  showUnifiedNotification({
    title: t('enterpriseNotifications.invitationTitle'),
    message: t('enterpriseNotifications.invitationToast', {
      inviterName: text(p.inviterName) || t('enterpriseNotifications.unknownOperator'),
      enterpriseName: text(p.enterpriseName) || t('enterpriseNotifications.unknownEnterprise'),
    }),
    type: 'info',
    priority: 'high',
    notificationType: 'enterprise_invitation',
    route: '/enterprise-invitations',
  })
  if (text(p.invitationId) && text(p.enterpriseId)) {
    quietly(() => noticeSources().addEnterpriseInvitation({ ...p, invitedAt: p.invitedAt ?? new Date().toISOString() }))
  }
  void badge().fetchSummary({ force: true, minIntervalMs: 0 })
}

const TRANSFER_ROUTE = '/enterprise-transfer-requests'

export function showEnterpriseTransferNotification(
  kind: 'request' | 'accepted' | 'rejected' | 'cancelled' | 'ownership_changed',
  p: Rec,
): void {
  const enterpriseName = text(p.enterpriseName) || t('enterpriseNotifications.unknownEnterprise')
  const base = { notificationType: 'enterprise_transfer' as const }
  switch (kind) {
    case 'request':
      showUnifiedNotification({
        ...base,
        title: t('enterpriseNotifications.transferRequestTitle'),
        message: t('enterpriseNotifications.transferRequestToast', { fromUserName: text(p.fromUserName) || t('enterpriseNotifications.unknownUser'), enterpriseName }),
        type: 'info',
        priority: 'high',
        route: TRANSFER_ROUTE,
        duration: 8000,
      })
      if (text(p.transferId) && text(p.enterpriseId)) {
        const now = Date.now()
        quietly(() =>
          noticeSources().addTransferRequest({
            ...p,
            expiresAt: p.expiresAt ?? new Date(now + 7 * 24 * 3600 * 1000).toISOString(),
            createdAt: p.createdAt ?? new Date(now).toISOString(),
          }),
        )
      }
      step('enterprise', 'pendingTransfers', 1, true)
      return
    case 'accepted':
      showUnifiedNotification({
        ...base,
        title: t('enterpriseNotifications.transferCompletedTitle'),
        message: t('enterpriseNotifications.transferAcceptedToast', { enterpriseName, newOwnerName: text(p.newOwnerName) || t('enterpriseNotifications.unknownUser') }),
        type: 'success',
        priority: 'medium',
        route: TRANSFER_ROUTE,
        duration: 8000,
      })
      quietly(() => noticeSources().reloadEnterprises())
      step('enterprise', 'pendingTransfers', -1)
      return
    case 'rejected':
      showUnifiedNotification({
        ...base,
        title: t('enterpriseNotifications.transferRejectedTitle'),
        message: t('enterpriseNotifications.transferRejectedToast', { enterpriseName, reason: text(p.reason) ? `: ${text(p.reason)}` : '' }),
        type: 'warning',
        priority: 'medium',
        route: TRANSFER_ROUTE,
        duration: 8000,
      })
      step('enterprise', 'pendingTransferRejections', 1, true)
      return
    case 'cancelled':
      showUnifiedNotification({
        ...base,
        title: t('enterpriseNotifications.transferCancelledTitle'),
        message: t('enterpriseNotifications.transferCancelledToast', { enterpriseName }),
        type: 'info',
        priority: 'medium',
        route: TRANSFER_ROUTE,
        duration: 5000,
      })
      step('enterprise', 'pendingTransfers', -1)
      return
    case 'ownership_changed':
      showUnifiedNotification({
        ...base,
        title: t('enterpriseNotifications.ownershipChangedTitle'),
        message: t('enterpriseNotifications.ownershipChangedToast', {
          enterpriseName,
          previousOwnerName: text(p.previousOwnerName),
          newOwnerName: text(p.newOwnerName),
        }),
        type: 'info',
        priority: 'low',
        duration: 8000,
      })
      quietly(() => noticeSources().reloadEnterprises())
  }
}

export function showApprovalNotification(p: Rec): void {
  showUnifiedNotification({
    title: text(p.title) || t('approvals.notifications.toastTitle'),
    message: text(p.message) || t('approvals.notifications.toastMessage'),
    type: 'info',
    priority: 'medium',
    notificationType: 'approval',
    route: '/approval-notifications',
  })
  const store = badge()
  const a = store.summary.approvals
  store.patch({
    approvals: {
      unreadApprovalNotifications: a.unreadApprovalNotifications + 1,
      pendingApprovalsForMe: a.pendingApprovalsForMe + 1,
      lastActiveAt: new Date().toISOString(),
    },
  })
}

export function showFeedbackNotification(p: Rec): void {
  const id = text(p.feedbackId)
  const fallback = id ? `/help/feedback/${encodeURIComponent(id)}` : '/help/feedback-history'
  showUnifiedNotification({
    title: text(p.title) || t('feedback.replyToastTitle'),
    message: text(p.message) || t('feedback.replyToastMessage'),
    type: 'success',
    priority: 'high',
    notificationType: 'feedback',
    route: noticeRoute(p.route, fallback),
  })
}

export function showModerationNotification(p: Rec): void {
  const texts = moderationNoticeTexts(p, t)
  showUnifiedNotification({
    title: texts.title,
    message: texts.body,
    type: texts.tone,
    priority: 'high',
    notificationType: 'moderation',
    route: '/system-notifications',
  })
  step('system', 'unreadSystemNotifications', 1, true)
}

export function showReportPenaltyNotification(p: Rec): void {
  const stage = text(p.penaltyStage) || text(p.type).split('.')[2] || 'warning'
  const texts = reportPenaltyTexts(
    {
      penaltyStage: stage,
      reportBanDuration: p.reportBanDuration === undefined || p.reportBanDuration === null ? undefined : num(p.reportBanDuration),
      maliciousReportCount: num(p.maliciousReportCount),
      reportBanUntil: text(p.reportBanUntil),
    },
    t,
  )
  showUnifiedNotification({
    title: texts.title,
    message: texts.body,
    type: 'warning',
    priority: 'high',
    notificationType: 'moderation',
    route: '/help/report-history',
  })
}

export const notificationHandler = {
  showUnifiedNotification,
  showFriendRequestNotification,
  showGroupRequestNotification,
  showEnterpriseInvitationNotification,
  showEnterpriseTransferNotification,
  showApprovalNotification,
  showFeedbackNotification,
  showModerationNotification,
  showReportPenaltyNotification,
}
