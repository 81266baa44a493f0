// Clearing a conversation's history: who is offered what, and what a clear changes locally.
import { conversationAPI, offlineCache } from '@/messaging'
import type { ActionDeps } from './deps'

export type ClearScope = 'self' | 'all' | 'both'

const isAdminRole = (role: string): boolean => role === 'owner' || role === 'admin'

/**
 * Asks how to clear: group owners and admins choose themselves or everyone, other members
 * clear for themselves, private chats choose themselves or both. Null when dismissed.
 */
export async function chooseClearScope(deps: ActionDeps, isGroup: boolean, role: string): Promise<ClearScope | null> {
  const { t, dialogs } = deps
  let scope: ClearScope
  if (isGroup && isAdminRole(role)) {
    const picked = await dialogs.choice({
      title: t('chat.clear.choiceTitle'),
      prompt: t('chat.clear.choicePrompt'),
      options: [
        { value: 'self', label: t('chat.clear.selfOnly') },
        { value: 'all', label: t('chat.clear.allGroup') },
      ],
    })
    if (picked !== 'self' && picked !== 'all') return null
    scope = picked
  } else if (isGroup) {
    const ok = await dialogs.confirm({ message: t('chat.clear.confirmMember'), title: t('chat.clear.titleDefault'), type: 'danger' })
    return ok ? 'self' : null
  } else {
    const picked = await dialogs.choice({
      title: t('chat.clear.choiceTitle'),
      prompt: t('chat.clear.choicePrompt'),
      options: [
        { value: 'self', label: t('chat.clear.selfOnly') },
        { value: 'both', label: t('chat.clear.both') },
      ],
    })
    if (picked !== 'self' && picked !== 'both') return null
    scope = picked
  }
  const [message, title] =
    scope === 'all'
      ? ['chat.clear.confirmAllGroup', 'chat.clear.titleAllGroup']
      : scope === 'both'
        ? ['chat.clear.confirmBoth', 'chat.clear.titleBoth']
        : [isGroup ? 'chat.clear.confirmSelfGroup' : 'chat.clear.confirmSelfDm', 'chat.clear.titleSelf']
  const ok = await dialogs.confirm({ message: t(message), title: t(title), type: 'danger' })
  return ok ? scope : null
}

const SUCCESS_KEY: Record<ClearScope, string> = {
  self: 'chat.clear.successSelf',
  all: 'chat.clear.successAllGroup',
  both: 'chat.clear.successBoth',
}

/** Clears on the service, then here: messages, offline cache, previews. */
export async function clearHistory(deps: ActionDeps, conversationId: string, scope: ClearScope): Promise<boolean> {
  const reply = await conversationAPI.clearConversationMessages(conversationId, scope === 'self')
  if (!reply.success) {
    deps.toast.error(reply.message || deps.t('chat.toast.clearFailed'))
    return false
  }
  const preview = deps.t('pages.messages.historyCleared')
  deps.messageStore.clearConversationMessages(conversationId, preview)
  await offlineCache.clearConversation(conversationId).catch(() => undefined)
  const detail = deps.conversationStore.getConversationById(conversationId)
  if (detail) deps.conversationStore.addOrUpdateConversation({ id: conversationId, lastMessage: preview, lastMessageTime: deps.now() })
  deps.toast.success(deps.t(SUCCESS_KEY[scope]))
  return true
}
