// How the badges take part in start-up and session life: the session chrome (title, badge and
// tray) follows the user and the counts from the root view's set-up; the summary is fetched at
// sign-in and emptied with the account; the other accounts' badges sync from start-up on; the
// realtime badge frames and the message store's events patch the summary.
import { getCurrentScope, onScopeDispose, watch } from 'vue'
import {
  accountSessionsRevision,
  ensureAccountLinksSynced,
  getAccountInstallId,
  isAccountListSupported,
  listAccountSessions,
  syncAccountLinkToServer,
  useUserStore,
  waitForAccountLinksSynced,
  type User,
} from '@/account'
import { appEvents } from '@/core/events'
import { frameBatch, type FrameBatch } from '@/core/frameBatch'
import { i18n } from '@/core/i18n'
import { onPhase } from '@/core/lifecycle'
import { loadedMessageStore } from '@/messaging'
import { wsClient } from '@/realtime'
import { badgeSummaryAPI } from './api'
import {
  clearAccountBadge,
  holdAccountBadgeSnapshots,
  initAccountBadgesSync,
  refreshOtherAccountBadgesAfterSwitch,
  snapshotCurrentAccountBadge,
  type AccountBadgeDeps,
} from './accountBadges'
import { badgePatchFromPush } from './badgeSummary'
import { onBadgeSummaryFetched, useBadgeSummaryStore } from './badgeSummaryStore'
import { dropPendingConversationTotals, subscribeBadgeEvents } from './events'
import { blinkSessionTitle, registerSessionBadgeGetter, syncSessionChrome } from './sessionChrome'
import { registerBadgeSources, useUnreadBadgeCounts } from './unreadCounts'

function displayName(u: User | null | undefined): string {
  return String(u?.nickname || u?.profile?.nickname || u?.username || '')
}

// The stored badge waiting for its frame; an account leaving writes its own snapshot at once.
let pendingSnapshot: FrameBatch | null = null

const deps: AccountBadgeDeps = {
  isSupported: isAccountListSupported,
  activeUserId: () => String(useUserStore().user?.id ?? ''),
  sessions: () => {
    void accountSessionsRevision.value // re-read when the list is written
    return listAccountSessions().map((s) => ({ userId: String(s.userId ?? ''), accessToken: String(s.accessToken ?? '') }))
  },
  installId: getAccountInstallId,
  ensureLinks: () => ensureAccountLinksSynced(),
  waitLinksSynced: waitForAccountLinksSynced,
  async relinkAll() {
    const sessions = listAccountSessions().filter((s) => s.accessToken)
    const results = await Promise.all(
      sessions.map((s) => syncAccountLinkToServer({ accessToken: s.accessToken, refreshToken: s.refreshToken, force: true }).catch(() => false)),
    )
    return results.some(Boolean)
  },
  isConnected: () => wsClient.isConnected,
  onRealtime(event, handler) {
    wsClient.on(event, handler)
    return () => wsClient.off(event, handler)
  },
  linked: (installId) => badgeSummaryAPI.getLinkedSummaries(installId),
  batch: (accounts) => badgeSummaryAPI.getSummaryBatch(accounts),
}

const CHROME_GAP_MS = 250

onPhase(
  'rootSetup',
  () => {
    const userStore = useUserStore()
    // The store's code loads after the first screen; until then no list is synced, and the
    // summary's totals stand.
    registerBadgeSources({
      conversations: () => loadedMessageStore()?.conversations ?? [],
      conversationsSynced: () => loadedMessageStore()?.conversationsSyncedFromApi ?? false,
      currentEnterpriseId: () => userStore.currentEnterpriseId ?? null,
    })
    const counts = useUnreadBadgeCounts()
    registerSessionBadgeGetter(
      () => counts.badgeCounts.value.unmuted,
      () => counts.messageUnreadCount.value,
    )
    // A backlog moves the counts once per message; the title, tray and stored badge are written
    // with the newest counts, read when a frame comes, and while the counts keep moving at most
    // every CHROME_GAP_MS.
    const chrome = frameBatch(() => syncSessionChrome(displayName(userStore.user)), undefined, { atMostEveryMs: CHROME_GAP_MS })
    const snapshot = frameBatch(() => snapshotCurrentAccountBadge(counts.badgeCounts.value), undefined, { atMostEveryMs: CHROME_GAP_MS })
    syncSessionChrome(displayName(userStore.user))
    watch(
      () => [userStore.user?.id, displayName(userStore.user), counts.badgeCounts.value.unmuted, counts.messageUnreadCount.value, i18n.global.locale.value],
      () => chrome.schedule(),
    )
    watch(
      () => [userStore.user?.id, counts.badgeCounts.value.unmuted, counts.badgeCounts.value.muted],
      () => snapshot.schedule(),
    )
    if (getCurrentScope()) {
      onScopeDispose(() => {
        chrome.cancel()
        snapshot.cancel()
      })
    }
    pendingSnapshot = snapshot
  },
  { order: 10, name: 'badge getters and session chrome' },
)

onPhase(
  'rootMounted',
  (ctx) => {
    if (ctx.restoringSession) initAccountBadgesSync(deps)
  },
  { order: 71, name: 'badge sync' },
)

onPhase(
  'signedIn',
  () => {
    initAccountBadgesSync(deps)
    return useBadgeSummaryStore().fetchSummary({ force: true })
  },
  { order: 20, name: 'badge summary' },
)

onPhase(
  'accountChanged',
  () => {
    dropPendingConversationTotals()
    useBadgeSummaryStore().reset()
  },
  { order: 30, name: 'badgeSummary' },
)

onPhase(
  'accountLeaving',
  ({ reason }) => {
    pendingSnapshot?.cancel()
    snapshotCurrentAccountBadge(useUnreadBadgeCounts().badgeCounts.value)
    if (reason === 'switch') holdAccountBadgeSnapshots(true)
  },
  { order: 20, name: 'account badge' },
)
onPhase('accountEntering', () => holdAccountBadgeSnapshots(false), { order: 20, name: 'account badge' })
onPhase('accountSwitched', () => refreshOtherAccountBadgesAfterSwitch(), { order: 20, name: "other accounts' badges" })
onPhase('signedOut', ({ userId }) => clearAccountBadge(userId), { order: 20, name: 'account badge' })

subscribeBadgeEvents()
// A fetched summary carries the service's conversation totals; the local list's replace them.
onBadgeSummaryFetched(() => loadedMessageStore()?.pushUnreadTotals())
// Every hidden message of a backlog asks for the blink; the title takes the count once a frame.
const blink = frameBatch(() => blinkSessionTitle())
appEvents.on('attention:titleBlink', () => blink.schedule())

wsClient.on('badge_updated', (payload: unknown) => {
  const patch = badgePatchFromPush(payload)
  if (patch) useBadgeSummaryStore().patch(patch)
})
