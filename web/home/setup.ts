// Home's part in start-up: the notices subscribe to the incoming road's events, and the notices
// and search read friend requests, contacts and enterprise state from their stores.
import { loadContactStore, loadedContactStore } from '@/contacts'
import { useEnterpriseStore } from '@/enterprise'
import { registerNoticeSources } from './notices'
import { registerSearchContacts } from './search/contactsSource'
import './notices/setup'

const idOf = (c: { userId?: unknown; id?: unknown }) => String(c.userId ?? c.id ?? '').trim()

registerNoticeSources({
  pendingFriendRequestCount: () => loadedContactStore()?.receivedPendingRequestsCount ?? 0,
  reloadFriendRequests: async () => (await loadContactStore()).fetchFriendRequests('received'),
  visibleJoinApplicationCount: () => useEnterpriseStore().visibleJoinApplicationsCount,
  reloadJoinApplications: () => useEnterpriseStore().fetchPendingJoinApplications(),
  reloadEnterprises: () => useEnterpriseStore().fetchMyEnterprises(),
  invalidateInvitations: () => useEnterpriseStore().invalidatePendingInvitationsCache(),
  addEnterpriseInvitation: (invitation) => useEnterpriseStore().addInvitation(invitation),
  addTransferRequest: (request) => useEnterpriseStore().addTransferRequest(request),
})

registerSearchContacts({
  isFriend: (userId) => !!loadedContactStore()?.friends.some((c) => idOf(c) === userId),
  isColleague: (userId) => !!loadedContactStore()?.colleagues.some((c) => idOf(c) === userId),
  load: async () => (await loadContactStore()).fetchContacts().catch(() => undefined),
})
