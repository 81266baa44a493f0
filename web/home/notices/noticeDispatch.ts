// A notice from the incoming road as the user meets it: a notification, a toast or a badge change.
import { useUserStore } from '@/account'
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
