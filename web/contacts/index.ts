// Contacts: friends and colleagues, friend requests, the blacklist, and the name component.
export { contactAPI, type FriendRequestType, type SearchType } from './api'
export {
  useContactStore,
  BLACKLIST_KEY,
  accountKey,
  ContactActionError,
  type AddFriendInput,
  type AddFriendReply,
  type BlacklistEntry,
  type Contact,
  type ContactStore,
  type FriendRequest,
} from './contactStore'
export { contactDisplayName, contactIdOf, indexLetter, sortKey, groupContacts, type ContactGroup } from './contactRules'
export { useBlacklist } from './useBlacklist'
export { loadContactStore, loadedContactStore } from './loadedStore'
export { default as UserDisplayName } from './components/UserDisplayName.vue'
