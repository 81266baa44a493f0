// Customer-service mode as the home pages drive it: entering, leaving (with the clean-up of
// visitor chats) and following the feature flag and the memberships.
import { computed, watch } from 'vue'
import { useRoute, useRouter } from 'vue-router'
import { useUserStore } from '@/account'
import { t } from '@/core/i18n'
import { toast } from '@/core/toast'
import { decodeChatRouteId, useMessageStore } from '@/messaging'
import { leaveCsMode, useCustomerServiceFeatureFlag, useCustomerServiceStore, type LeaveOutcome } from '@/support'
import { openSessionsOf } from './conversationList'
import { isCsVisitor } from './visibleConversations'

export function useCsMode() {
  const store = useCustomerServiceStore()
  const messages = useMessageStore()
  const user = useUserStore()
  const router = useRouter()
  const route = useRoute()
  const feature = useCustomerServiceFeatureFlag()
  const inMode = computed(() => feature.value && store.hasAnyMembership && store.csModeEnabled)

  function leaveVisitorRoutes(): void {
    if (route.name === 'CustomerServiceDesk') {
      void router.replace('/messages')
      return
    }
    if (route.name === 'Chat') {
      const id = decodeChatRouteId(route.params.id)
      const c = messages.conversations.find((x) => x.id === id)
      if (c && isCsVisitor(c)) void router.replace('/messages')
    }
  }

  function cleanUp(): void {
    messages.pruneGhostVisitorConversations(new Set())
    messages.clearCsVisitorUnreadCounts()
    leaveVisitorRoutes()
  }

  function leave(force = false): Promise<LeaveOutcome> {
    return leaveCsMode(
      {
        memberships: () => store.memberships,
        setReceiving: (id, s) => store.setReceiving(id, s),
        patchReceiving: (id, s) => store.patchReceiving(id, s),
        exitUiMode: () => store.exitUiMode(),
        cleanUp,
        openSessions: () => openSessionsOf(messages.conversations, String(user.user?.id ?? '')),
        warn: (text) => void toast.warning(text),
        texts: {
          openSessions: (count) => t('pages.customerService.cannotCloseModeWithOpenSessions', { count }),
          stopReceivingFailed: t('pages.customerService.stopReceivingFailed'),
        },
      },
      { force },
    )
  }

  async function toggle(): Promise<void> {
    if (store.csModeEnabled) {
      await leave(false)
      return
    }
    store.setUiMode(true)
    await store.refresh(true)
  }

  /** Keeps the mode in step with the feature and the memberships (the desktop frame runs it). */
  function follow(): void {
    const sync = async () => {
      if (!feature.value) {
        if (store.csModeEnabled) await leave(true)
        return
      }
      if (!store.loaded) await store.refresh(false)
      if (!store.hasAnyMembership && store.csModeEnabled) await leave(true)
    }
    void sync()
    watch(
      () => [feature.value, store.hasAnyMembership] as const,
      ([f, m], prev) => {
        if (f && m && !(prev?.[0] && prev?.[1])) void store.refresh(true)
        if ((!f || !m) && store.csModeEnabled && store.loaded) void leave(true)
      },
    )
  }

  return { store, feature, inMode, leave, toggle, follow, cleanUp }
}
