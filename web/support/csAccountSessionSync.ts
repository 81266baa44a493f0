// The customer-service mode across account changes: the mode of the account being left is
// remembered, and after the new account's user loads the store is rebound and visitor chats are
// cleared away when the new account may not see them.
import { loadedMessageStore } from '@/messaging'
import { useCustomerServiceStore, writeModeOf } from './csStore'
import { leaveCsChatIfOpen, openChatConversationId, type RouteLike, type RouterLike } from './csModeNavigation'

export function snapshotCsUiModeForUser(userId: string, on: boolean): void {
  if (userId) writeModeOf(userId, on)
}

export interface AccountChange {
  userId: string
  csFeatureEnabled: boolean
  router: RouterLike
  route: RouteLike | null
}

// The desk or a visitor chat on screen is left whether or not the stored mode was on: the store
// is reset before this runs, and an account that may not see visitor chats must not keep one open.
// A message store that has not loaded yet holds no visitor chats to clear.
function cleanUp(change: AccountChange): void {
  const messages = loadedMessageStore()
  messages?.pruneGhostVisitorConversations(new Set())
  messages?.clearCsVisitorUnreadCounts()
  if (change.route?.name === 'CustomerServiceDesk') {
    void change.router.replace('/messages')
    return
  }
  if (openChatConversationId(change.route)) leaveCsChatIfOpen(change.route, change.router)
}

export async function syncCustomerServiceAfterAccountChange(change: AccountChange): Promise<void> {
  if (!change.userId) return
  const store = useCustomerServiceStore()
  store.reset()
  store.bindToAccount(change.userId)
  if (!change.csFeatureEnabled) {
    store.forceExitUiMode()
    cleanUp(change)
    return
  }
  await store.refresh(true)
  if (!store.hasAnyMembership) {
    store.exitUiMode()
    cleanUp(change)
    return
  }
  if (!store.uiMode) {
    const messages = loadedMessageStore()
    messages?.pruneGhostVisitorConversations(new Set())
    messages?.clearCsVisitorUnreadCounts()
    leaveCsChatIfOpen(change.route, change.router)
  }
}
