// Contacts: friends and colleagues, friend requests, the blacklist.
export { contactAPI, type FriendRequestType } from './api'
export {
  useContactStore,
  BLACKLIST_KEY,
  type BlacklistEntry,
  type Contact,
  type ContactStore,
  type FriendRequest,
} from './contactStore'
export { useBlacklist } from './useBlacklist'
