// The notices' part in the app: the incoming road publishes notices and group changes on the app
// event bus (it never imports this folder); here they become notifications and badge changes.
import { useUserStore } from '@/account'
import { appEvents } from '@/core/events'
import type { NoticeKind } from '@/messaging'
import { refreshServiceNotificationBadge } from './badges'
import {
  showEnterpriseInvitationNotification,
  showEnterpriseTransferNotification,
  showFriendRequestNotification,
  showGroupRequestNotification,
  showUnifiedNotification,
  type UnifiedNotification,
} from './notificationHandler'
import { noticeSources, quietly } from './sources'

type Rec = Record<string, unknown>

export function handleNotice(event: NoticeKind & { payload: Rec }): void {
  const p = event.payload ?? {}
  switch (event.notice) {
    case 'friendRequest':
      showFriendRequestNotification(event.kind, p, String(useUserStore().user?.id ?? '') || null)
      return
    case 'groupRequestResult':
      showGroupRequestNotification('result', p)
      return
    case 'enterpriseTransfer':
      showEnterpriseTransferNotification(event.kind, p)
      return
    case 'enterpriseInvitation':
      showEnterpriseInvitationNotification(p)
      return
    case 'unified':
      showUnifiedNotification(p as unknown as UnifiedNotification)
      return
    case 'serviceNotification': {
      const notice = (p.notice && typeof p.notice === 'object' ? p.notice : {}) as Rec
      refreshServiceNotificationBadge(event.type, notice, p.payload)
    }
  }
}

appEvents.on('notices:show', (event) => handleNotice(event))
appEvents.on('groups:left', ({ groupId }) => quietly(() => noticeSources().removeGroup(groupId)))
appEvents.on('groups:joinRequestClosed', ({ groupId }) => quietly(() => noticeSources().adjustGroupJoinRequests(groupId, -1)))
