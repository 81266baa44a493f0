// The message store's handlers of realtime events, registered once per application run. Each
// handler reads its payload from the event's `data` when present, else the event itself, and
// catches its own errors.
import { isPlainObject } from '@/models/message'
import type { MessageStore } from '../messageStore'
import { payloadOf } from '../store/incoming'
import { messageStoreServices } from '../store/services'
import { handleNewMessage } from './newMessage'
import type { ListenerServices } from './services'

type Rec = Record<string, unknown>

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '')

export const FRIEND_NOTICE_WINDOW_MS = 12_000
const FRIEND_NOTICE_MAP_LIMIT = 100

/** Only http(s) addresses leave the app. */
export function isWebAddress(url: string): boolean {
  try {
    const u = new URL(url)
    return u.protocol === 'http:' || u.protocol === 'https:'
  } catch {
    return false
  }
}

export interface ListenerState {
  registered: boolean
  /** The account whose queue was flushed after its first server greeting in this run. */
  startFlushDoneFor: string | null
  friendNotices: Map<string, number>
}

export function createHandlers(store: MessageStore, svc: ListenerServices, state: ListenerState): Record<string, (event: unknown) => Promise<void>> {
  const reloadList = () => store.fetchConversations({ page: 1, limit: 50 })
  // When the connection last came up: a reconnect reloads the open conversation once, so the
  // flush after it leaves a conversation the page reloaded since then alone.
  let connectedAt = -Infinity
  const reloadCurrent = async (afterReconnect: boolean) => {
    const current = store.currentConversation
    if (!current) return
    if (afterReconnect && store.firstPageLoadedSince(current.id, connectedAt)) return
    await store.fetchMessages(current.id, 1, 50)
  }

  const badge = () => svc.badge

  const lower = (section: string, field: string) => badge()?.adjust(section, field, -1)

  function friendNoticeIsFresh(id: string): boolean {
    if (!id) return true
    const t = svc.now()
    const last = state.friendNotices.get(id)
    if (last !== undefined && t - last < FRIEND_NOTICE_WINDOW_MS) return false
    state.friendNotices.set(id, t)
    if (state.friendNotices.size > FRIEND_NOTICE_MAP_LIMIT) {
      for (const [key, at] of state.friendNotices) if (t - at >= FRIEND_NOTICE_WINDOW_MS) state.friendNotices.delete(key)
    }
    return true
  }

  return {
    async connection_status(event) {
      const p = payloadOf(event)
      if (p.connected !== true) return
      connectedAt = svc.now()
      await store.sendOfflineReadMarks()
      badge()?.fetchSummary({ force: true })
    },

    async server_connected() {
      svc.bus.sendMessage('ready_for_sync')
      // A restart: what the previous run queued goes out once the service greets this account.
      const user = svc.currentUserId()
      if (user && state.startFlushDoneFor !== user) {
        state.startFlushDoneFor = user
        // A resend needs its conversation; right after start-up the list may still be loading.
        if (!store.conversationsSyncedFromApi) await reloadList()
        await store.flushPendingQueue()
      }
    },

    async new_message(event) {
      await handleNewMessage(event, store, svc)
    },

    async message_status_update(event) {
      const p = payloadOf(event)
      const id = text(p.messageId) || text(p.id)
      const status = text(p.status)
      if (id && status) store.applyPushedStatus(id, status)
    },

    async pending_flush() {
      await store.flushPendingQueue()
      await reloadList()
      await reloadCurrent(true)
    },

    async offline_sync_truncated() {
      await reloadList()
      await reloadCurrent(false)
    },

    async message_deleted(event) {
      const p = payloadOf(event)
      const conversationId = text(p.conversationId)
      const ids = Array.isArray(p.messageIds) ? p.messageIds.map(text).filter(Boolean) : text(p.messageId) ? [text(p.messageId)] : []
      if (!conversationId || !ids.length) return
      store.removeMessages(conversationId, ids)
      const cache = messageStoreServices().cache
      for (const id of ids) await cache.removeMessage(conversationId, id).catch((e) => console.warn('[messages] cache removal failed', e))
    },

    async message_updated(event) {
      const p = payloadOf(event)
      store.applyPushedUpdate(p)
    },

    async bot_callback_answered(event) {
      const p = payloadOf(event)
      const message = text(p.text)
      const url = text(p.url)
      if (p.show_alert && message) svc.alert(message, svc.t('discover.tip'), svc.t('common.confirm'))
      else if (url) {
        if (isWebAddress(url)) svc.openExternal(url)
        else console.warn('[messages] bot answer with a non-web address ignored')
      } else if (message) svc.toast('info', message)
    },

    async group_member_added(event) {
      const p = payloadOf(event)
      svc.toast('success', svc.t('pages.messages.toast.invitedToGroup', { name: text(p.groupName) || text(p.groupId) }))
      await reloadList()
    },

    async removed_from_conversation(event) {
      const p = payloadOf(event)
      const conversationId = text(p.conversationId)
      if (!conversationId) return
      const conversation = store.conversations.find((c) => c.id === conversationId)
      store.markRemovedFromConversation(conversationId, p.removedAt ?? svc.now(), svc.t('message.errors.removed_from_group'))
      const groupId = text(p.groupId)
      if (groupId) svc.removeGroup(groupId)
      if (store.currentConversation?.id === conversationId) svc.navigate('/messages')
      svc.toast('warning', svc.t('pages.messages.toast.removedFromGroup', { name: conversation?.name || '群聊' }), 5000)
    },

    async member_removed(event) {
      const p = payloadOf(event)
      console.info('[messages] member removed', text(p.conversationId), text(p.removedUserId), text(p.removedBy))
    },

    async group_dissolved(event) {
      const p = payloadOf(event)
      const conversationId = text(p.conversationId)
      const groupId = text(p.groupId)
      const gone = store.conversations.filter((c) => (conversationId && c.id === conversationId) || (groupId && c.targetId === groupId))
      const name = gone[0]?.name || text(p.groupName) || '群聊'
      const wasCurrent = gone.some((c) => c.id === store.currentConversation?.id)
      for (const c of gone) {
        store.deleteConversation(c.id)
        svc.removeConversationDetails(c.id)
      }
      if (conversationId && !gone.some((c) => c.id === conversationId)) svc.removeConversationDetails(conversationId)
      if (wasCurrent) svc.navigate('/messages')
      svc.toast('warning', svc.t('pages.messages.toast.groupDissolved', { name, operator: text(p.operatorName) }), 5000)
    },

    async notification(event) {
      const frame = isPlainObject(event) ? event : {}
      const p = payloadOf(event)
      if (frame.type === 'enterprise.invitation' && isPlainObject(frame.data)) {
        svc.notices?.enterpriseInvitation({
          invitationId: p.invitationId,
          enterpriseId: p.enterpriseId,
          enterpriseName: p.enterpriseName,
          enterpriseLogo: p.enterpriseLogo,
          inviterName: p.inviterName,
          invitedAt: p.invitedAt,
        })
        badge()?.fetchSummary({ force: true, minIntervalMs: 0 })
        return
      }
      if (p.notificationType !== 'attendance.checkout_reminder') return
      const meta = isPlainObject(p.metadata) ? p.metadata : {}
      svc.banner({
        type: 'warning',
        title: text(p.title) || '签到提醒',
        message: text(p.content) || '别忘记签到',
        persistent: true,
        actions: [
          { key: 'ignore', label: '忽略' },
          { key: 'checkin', label: '签到', primary: true },
        ],
        onAction: (key, hide) => {
          hide()
          if (key !== 'checkin') return
          const query = new URLSearchParams({ enterpriseId: text(meta.enterpriseId), type: text(meta.recommendType) || 'out' })
          svc.navigate(`/checkIn?${query}`)
        },
      })
    },

    async inbox_notification_created(event) {
      const p = payloadOf(event)
      const notice = isPlainObject(p.notification) ? p.notification : {}
      const payload = isPlainObject(notice.payload) ? notice.payload : {}
      const type = text(notice.type)
      if (type === 'friend.request') {
        if (!friendNoticeIsFresh(text(notice.id))) return
        svc.notices?.friendRequest('created', {
          requesterId: text(payload.requesterId),
          nickname: text(payload.nickname),
          username: text(payload.username),
        })
      } else if (type === 'article.comment') {
        const articleId = text(payload.articleId)
        svc.notices?.unified({
          title: text(notice.title),
          message: text(notice.body) || text(notice.title),
          type: 'info',
          priority: 'high',
          notificationType: 'article',
          route: articleId ? `/article/${encodeURIComponent(articleId)}` : '/articles',
        })
      } else if (type === 'moment.like' || type === 'moment.comment') {
        badge()?.adjust('moments', 'unreadLikesAndComments', 1)
      } else if (svc.notices?.isServiceNotification(type)) {
        svc.notices.serviceNotificationBadge(type, notice, payload)
      }
    },

    async inbox_notification_updated(event) {
      const p = payloadOf(event)
      const notice = isPlainObject(p.notification) ? p.notification : {}
      if (notice.status !== 'closed') return
      const payload = isPlainObject(notice.payload) ? notice.payload : {}
      switch (notice.type) {
        case 'friend.request':
          lower('contacts', 'pendingFriendRequests')
          return
        case 'enterprise.invitation':
          lower('enterprise', 'pendingInvitations')
          return
        case 'enterprise.transfer.request':
          lower('enterprise', 'pendingTransfers')
          return
        case 'group.join_request': {
          const groupId = text(payload.groupId)
          if (!groupId) return
          svc.lowerGroupJoinRequests(groupId)
          lower('groups', 'pendingJoinRequests')
          badge()?.adjust('groups', 'byGroupId', -1, groupId)
        }
      }
    },

    async group_join_request_result(event) {
      const p = payloadOf(event)
      if (text(p.result)) svc.notices?.groupRequestResult({ groupId: p.groupId, groupName: p.groupName, result: p.result })
    },

    async friend_request_accepted(event) {
      const p = payloadOf(event)
      svc.notices?.friendRequest('accepted', { targetUserId: text(p.targetUserId) })
      setTimeout(() => void reloadList().catch((e) => console.warn('[messages] reload failed', e)), 600)
    },

    async friend_request_rejected(event) {
      svc.notices?.friendRequest('rejected', { targetUserId: text(payloadOf(event).targetUserId) })
    },

    async enterprise_transfer_accepted(event) {
      const p = payloadOf(event)
      svc.notices?.enterpriseTransfer('accepted', { enterpriseName: p.enterpriseName, newOwnerName: p.newOwnerName })
      badge()?.fetchSummary()
    },

    async enterprise_transfer_rejected(event) {
      const p = payloadOf(event)
      svc.notices?.enterpriseTransfer('rejected', { enterpriseName: p.enterpriseName, reason: p.reason })
    },

    async enterprise_transfer_cancelled(event) {
      svc.notices?.enterpriseTransfer('cancelled', { enterpriseName: payloadOf(event).enterpriseName })
    },

    async enterprise_ownership_changed(event) {
      const p = payloadOf(event)
      svc.notices?.enterpriseTransfer('ownership_changed', {
        enterpriseName: p.enterpriseName,
        previousOwnerName: p.previousOwnerName,
        newOwnerName: p.newOwnerName,
      })
    },

    async message_read(event) {
      const p = payloadOf(event)
      const conversationId = text(p.conversationId)
      if (!conversationId) {
        console.warn('[messages] read receipt without a conversation ignored')
        return
      }
      // The user's own read on another device says nothing about the peer.
      const reader = text(p.readerId) || text(p.userId)
      if (reader && reader === svc.currentUserId()) return
      store.markOwnMessagesRead(conversationId)
    },

    async conversation_read_sync(event) {
      const conversationId = text(payloadOf(event).conversationId)
      if (!conversationId) return
      await store.updateConversation(conversationId, { unreadCount: 0 })
      await store.saveReadMark(conversationId)
      badge()?.fetchSummary({ force: true })
    },

    async messages_cleared(event) {
      const p = payloadOf(event)
      const conversationId = text(p.conversationId)
      if (!conversationId) return
      console.info('[messages] history cleared', conversationId, text(p.clearSequence), text(p.clearedBy))
      store.clearConversationMessages(conversationId, svc.t('pages.messages.historyClearedPreview'))
      await messageStoreServices()
        .cache.clearConversation(conversationId)
        .catch((e) => console.warn('[messages] cache not cleared', e))
      const key = p.clearType === 'private_both' ? 'pages.messages.clearedByOther' : 'pages.messages.clearedByAdmin'
      svc.toast('info', svc.t(key), 3000)
    },

    async badge_updated(event) {
      const p = payloadOf(event)
      const badges = isPlainObject(p.badges) ? p.badges : isPlainObject(isPlainObject(p.data) ? p.data.badges : null) ? ((p.data as Rec).badges as Rec) : null
      const b = badge()
      if (!badges || !b) return
      const patch: Rec = {}
      if (isPlainObject(badges.conversations)) patch.conversations = badges.conversations
      const contacts = isPlainObject(badges.contacts) ? badges.contacts : {}
      if (typeof contacts.pendingFriendRequests === 'number') patch.contacts = { pendingFriendRequests: contacts.pendingFriendRequests }
      const help = isPlainObject(badges.help) ? badges.help : {}
      const helpPatch: Rec = {}
      if (typeof help.unreadFeedbackReplies === 'number') helpPatch.unreadFeedbackReplies = help.unreadFeedbackReplies
      if (typeof help.unreadReportReplies === 'number') helpPatch.unreadReportReplies = help.unreadReportReplies
      if (typeof help.lastActiveAt === 'string' && help.lastActiveAt) helpPatch.lastActiveAt = help.lastActiveAt
      if (Object.keys(helpPatch).length) patch.help = helpPatch
      const system = isPlainObject(badges.system) ? badges.system : {}
      if (typeof system.unreadSystemNotifications === 'number') patch.system = { unreadSystemNotifications: system.unreadSystemNotifications }
      if (Object.keys(patch).length) b.patch(patch)
    },
  }
}
