// Home's part in start-up: the notices subscribe to the incoming road's events, and the notices
// and search read friend requests, contacts and enterprise state from their stores, which load
// beside the first screen.
import { loadContactStore, loadedContactStore } from '@/contacts'
import { loadEnterpriseStore, loadedEnterpriseStore } from '@/enterprise'
import { registerNoticeSources } from './notices'
import { registerSearchContacts } from './search/contactsSource'
import './notices/setup'

const idOf = (c: { userId?: unknown; id?: unknown }) => String(c.userId ?? c.id ?? '').trim()

registerNoticeSources({
  pendingFriendRequestCount: () => loadedContactStore()?.receivedPendingRequestsCount ?? 0,
  reloadFriendRequests: async () => (await loadContactStore()).fetchFriendRequests('received'),
  visibleJoinApplicationCount: () => loadedEnterpriseStore()?.visibleJoinApplicationsCount ?? 0,
  // Called on a push about an application: the list changed, so the held one is not enough.
  reloadJoinApplications: async () => (await loadEnterpriseStore()).fetchPendingJoinApplications(true),
  reloadEnterprises: async () => (await loadEnterpriseStore()).fetchMyEnterprises(),
  // A store not loaded yet has no cache to drop; it reads the invitations afresh when it loads.
  invalidateInvitations: () => loadedEnterpriseStore()?.invalidatePendingInvitationsCache(),
  addEnterpriseInvitation: (invitation) => void loadEnterpriseStore().then((s) => s.addInvitation(invitation)),
  addTransferRequest: (request) => void loadEnterpriseStore().then((s) => s.addTransferRequest(request)),
})

registerSearchContacts({
  isFriend: (userId) => !!loadedContactStore()?.friends.some((c) => idOf(c) === userId),
  isColleague: (userId) => !!loadedContactStore()?.colleagues.some((c) => idOf(c) === userId),
  load: async () => (await loadContactStore()).fetchContacts().catch(() => undefined),
})
