// What the contact card does: chat, calls, add friend, remark, block and unblock, delete. Each
// action reads and changes the card record the page holds and turns failures into toasts or the
// blocked banner.
import type { Ref } from 'vue'
import { useRouter } from 'vue-router'
import { useUserStore } from '@/account'
import { callEnvironmentError, placeCall } from '@/calls'
import { failureText } from '@/core/apiResult'
import { t } from '@/core/i18n'
import { toast } from '@/core/toast'
import { buildChatRoute, conversationAPI } from '@/messaging'
import { showConfirm, showPrompt } from '@/ui'
import { AUTO_RESTORE_KEY, readAutoRestore } from './autoRestore'
import { cardName, isBlockedChatText, isBlockedRequestText, type CardRecord } from './contactCard'
import { useContactStore } from './contactStore'

export { AUTO_RESTORE_KEY }

export interface CardActionContext {
  card: Ref<CardRecord>
  banner: Ref<string>
  fromGroup: () => { groupId: string } | null
  startPayload: () => string
}

export const REMARK_MAX = 20
export const REQUEST_MESSAGE_MAX = 50

export function useCardActions(ctx: CardActionContext) {
  const router = useRouter()
  const store = useContactStore()
  const userStore = useUserStore()
  const { card, banner } = ctx
  const shownName = () => cardName(card.value, t('message.deactivatedLabel'))
  const myName = () => userStore.user?.nickname || userStore.user?.username || ''
  const isSelf = () => String(userStore.user?.id ?? '') === card.value.id

  async function openChat(): Promise<void> {
    if (card.value.status === 'deleted') {
      banner.value = t('message.errors.targetUserDeleted')
      return
    }
    if (card.value.isInBlacklist) {
      banner.value = t('contactDetail.blockedMessage')
      return
    }
    const reply = await conversationAPI.createPrivateConversation(card.value.id)
    if (reply.success && reply.data) {
      const conversationId = String(reply.data.conversationId ?? reply.data.id ?? '')
      const start = ctx.startPayload()
      await router.push(buildChatRoute(conversationId, { name: shownName(), targetId: card.value.id, ...(start ? { start } : {}) }))
      return
    }
    if (isBlockedChatText(reply.message)) banner.value = reply.message || t('contactDetail.blockedMessage')
    else toast.error(reply.message || t('contactDetail.toast.createConversationFailed'))
  }

  let cardConversationId = ''
  async function startCall(type: 'audio' | 'video' = 'audio'): Promise<void> {
    if (card.value.status === 'deleted') return void toast.error(t('message.errors.targetUserDeleted'))
    if (card.value.isInBlacklist) return void toast.error(t('contactDetail.toast.inBlacklistCannotCall'))
    const blocked = callEnvironmentError(type)
    if (blocked) return void toast.error(blocked)
    try {
      if (!cardConversationId) {
        const reply = await conversationAPI.createPrivateConversation(card.value.id)
        if (!reply.success || !reply.data) throw new Error(reply.message || '')
        cardConversationId = String(reply.data.conversationId ?? reply.data.id ?? '')
      }
      await placeCall({ conversationId: cardConversationId, userId: card.value.id, name: shownName(), avatar: String(card.value.avatar ?? ''), type })
    } catch (e) {
      const text = e instanceof Error ? e.message : ''
      if (isBlockedChatText(text) || text.includes('拉黑') || text.includes('无法发起会话')) banner.value = text
      else toast.error(text || t('contactDetail.toast.callFailed'))
    }
  }

  async function addAsFriend(): Promise<void> {
    if (isSelf()) return void toast.warning(t('addFriend.errSelf'))
    if (card.value.isFriend) return void toast.info(t('contactDetail.toast.alreadyFriend'))
    if (card.value.friendRequestStatus === 'sent') return void toast.info(t('contactDetail.toast.requestSentWait'))
    let message: string
    try {
      message = await showPrompt(t('contactDetail.addFriendDialog.placeholder'), t('contactDetail.addFriendDialog.title'), {
        inputValue: t('contactDetail.verifyMessageDefault', { name: myName() }).slice(0, REQUEST_MESSAGE_MAX),
        maxlength: REQUEST_MESSAGE_MAX,
        rows: 3,
        allowEmpty: true,
        confirmButtonText: t('contactDetail.addFriendDialog.send'),
        cancelButtonText: t('contactDetail.addFriendDialog.cancel'),
      })
    } catch {
      return
    }
    const group = ctx.fromGroup()
    const source = group ? 'group' : card.value.isColleague ? 'colleague' : 'search'
    try {
      const reply = await store.addFriend(
        { friendId: card.value.id, requestMessage: message.trim() || undefined, source, ...(group?.groupId ? { groupId: group.groupId } : {}) },
        { silentErrorMessage: true },
      )
      if (reply.status === 'blocked' || reply.reason === 'blocked_by_target') {
        toast.error(t('contactDetail.toast.friendRequestBlocked'))
      } else if (reply.status === 'accepted') {
        card.value = { ...card.value, isFriend: true, relationship: 'friend' }
        toast.success(card.value.isBot ? t('addFriend.botAdded') : t('contactDetail.toast.friendAccepted'))
        void store.fetchContacts().catch(() => undefined)
      } else {
        card.value = { ...card.value, friendRequestStatus: 'sent' }
        toast.success(t('contactDetail.toast.friendRequestSent'))
      }
    } catch (e) {
      const text = failureText(e, '')
      if (isBlockedRequestText(text)) banner.value = t('contactDetail.toast.friendRequestBlocked')
      else toast.error(text || t('contactDetail.toast.sendRequestFailed'))
    }
  }

  async function setRemark(): Promise<void> {
    let value: string
    try {
      value = await showPrompt(t('contactDetail.setRemarkDialog.placeholder'), t('contactDetail.setRemarkDialog.title'), {
        inputValue: card.value.remark,
        maxlength: REMARK_MAX,
        rows: 2,
        allowEmpty: true,
        confirmButtonText: t('contactDetail.setRemarkDialog.confirm'),
        cancelButtonText: t('contactDetail.setRemarkDialog.cancel'),
      })
    } catch {
      return
    }
    const remark = value.trim()
    try {
      if (!(await store.updateFriendRemark(card.value.id, remark))) throw new Error('')
      card.value = { ...card.value, remark }
      toast.success(remark ? t('contactDetail.toast.remarkUpdated') : t('contactDetail.toast.remarkRemoved'))
    } catch (e) {
      toast.error(failureText(e, '') || t('contactDetail.toast.setRemarkFailed'))
    }
  }

  async function block(): Promise<void> {
    if (card.value.isInBlacklist) return void toast.info(t('contactDetail.toast.inBlacklist'))
    const ok = await showConfirm({
      title: t('contactDetail.addToBlacklistDialog.title'),
      message: t('contactDetail.addToBlacklistDialog.message'),
      confirmButtonText: t('contactDetail.addToBlacklistDialog.confirm'),
      cancelButtonText: t('contactDetail.addToBlacklistDialog.cancel'),
      type: 'warning',
    })
    if (!ok) return
    try {
      await store.addToBlacklist({ userId: card.value.id, nickname: shownName(), relationship: 'friend' })
      card.value = { ...card.value, isFriend: false, relationship: card.value.isColleague ? 'colleague' : 'stranger', isInBlacklist: true }
      toast.success(t('contactDetail.toast.addedToBlacklist'))
    } catch (e) {
      toast.error(failureText(e, t('contactDetail.toast.operationFailed')))
    }
  }

  async function unblock(): Promise<void> {
    const ok = await showConfirm({
      title: t('contactDetail.removeFromBlacklist'),
      message: t('contactDetail.confirmRemoveBlacklist'),
      confirmButtonText: t('contactDetail.removeFromBlacklistDialog.confirm'),
      cancelButtonText: t('contactDetail.removeFromBlacklistDialog.cancel'),
    })
    if (!ok) return
    const autoRestore = readAutoRestore()
    try {
      await store.removeFromBlacklist(card.value.id, { autoRestore })
      card.value = { ...card.value, isInBlacklist: false }
      banner.value = ''
      toast.success(t('contactDetail.removedFromBlacklist'))
    } catch (e) {
      toast.error(failureText(e, t('contactDetail.toast.operationFailed')))
      return
    }
    if (!autoRestore) return
    try {
      const reply = await store.addFriend({ friendId: card.value.id, source: 'search' })
      if (reply.status === 'accepted') card.value = { ...card.value, isFriend: true, relationship: 'friend' }
      else card.value = { ...card.value, friendRequestStatus: 'sent' }
      toast.success(t('blacklist.restoreSuccess'))
    } catch (e) {
      toast.error(failureText(e, t('blacklist.errRestore')))
    }
  }

  async function deleteFriend(): Promise<void> {
    if (!card.value.isFriend) return void toast.warning(t('contactDetail.toast.notYourFriend'))
    const ok = await showConfirm({
      message: t('contactDetail.confirmDeleteFriend'),
      confirmButtonText: t('contactDetail.deleteFriendDialog.confirm'),
      cancelButtonText: t('contactDetail.deleteFriendDialog.cancel'),
      type: 'danger',
    })
    if (!ok) return
    try {
      if (!(await store.deleteFriend(card.value.id))) throw new Error('')
      toast.success(t('contactDetail.deletedFriend'))
      router.back()
    } catch (e) {
      toast.error(failureText(e, '') || t('common.toast.deleteFailed'))
    }
  }

  return { shownName, isSelf, openChat, startCall, addAsFriend, setRemark, block, unblock, deleteFriend }
}
