// The signed-in user's friends and colleagues, friend requests in both directions and the
// blacklist. The blacklist and the set hidden after an unblock belong to one account: they live in
// local storage under keys carrying the account id, so they are in force from the first frame of
// that account and never from another one's.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { isEnvelopeSuccess, replyText, failureText, type ApiEnvelope } from '@/core/apiResult'
import { currentUser } from '@/core/currentUser'
import { announceLoaded } from '@/core/loadedParts'
import { contactAPI, type FriendRequestPage, type FriendRequestType, type SearchType } from './api'
import { contactIdOf, groupContacts, matchesContact, mergeContacts } from './contactRules'

type Rec = Record<string, unknown>

export const BLACKLIST_KEY = 'contact_blacklist'
export const HIDDEN_KEY = 'contact_suppressed_after_unblock'
/** The storage key of one account's list. */
export const accountKey = (base: string, accountId: string) => `${base}:${accountId}`
const REQUEST_PAGE_SIZE = 20
const REQUEST_REUSE_MS = 2000

export interface Contact {
  userId?: string
  id?: string
  username?: string
  nickname?: string
  avatar?: string
  remark?: string
  enterpriseDisplayName?: string
  department?: string
  position?: string
  email?: string
  isBot?: boolean
  relationship?: 'friend' | 'colleague'
  [key: string]: unknown
}

export interface FriendRequest {
  id: string
  friendshipId: string
  userId: string
  nickname: string
  username: string
  avatar: string
  requestMessage: string
  status: 'pending' | 'accepted' | 'rejected'
  direction: 'received' | 'sent'
  createdAt: string
  updatedAt?: string
}

export interface BlacklistEntry {
  id: string
  userId: string
  username: string
  nickname: string
  avatar: string
  email: string
  addedAt: string
  relationship: 'friend'
}

const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '')
const idText = (v: unknown): string => text(v).trim()

function log(what: string, error: unknown): void {
  console.warn('[contact]', what, error instanceof Error ? error.message : String(error))
}

export function normalizeFriendRequest(raw: Rec, asked: FriendRequestType): FriendRequest {
  const status = raw.status === 'accepted' || raw.status === 'rejected' ? raw.status : 'pending'
  const direction = raw.direction === 'received' || raw.direction === 'sent' ? raw.direction : asked === 'sent' ? 'sent' : 'received'
  const id = text(raw.id)
  return {
    id,
    friendshipId: text(raw.friendshipId) || id,
    userId: text(raw.userId),
    nickname: text(raw.nickname),
    username: text(raw.username),
    avatar: text(raw.avatar),
    requestMessage: text(raw.requestMessage),
    status,
    direction,
    createdAt: text(raw.createdAt) || new Date().toISOString(),
    ...(raw.updatedAt !== undefined ? { updatedAt: text(raw.updatedAt) } : {}),
  }
}

export function normalizeBlacklistEntry(raw: Rec): BlacklistEntry {
  return {
    id: text(raw.id) || text(raw.userId),
    userId: text(raw.userId) || text(raw.id),
    username: text(raw.username),
    nickname: text(raw.nickname),
    avatar: text(raw.avatar),
    email: text(raw.email),
    addedAt: text(raw.blockedTime) || text(raw.blockedAt) || new Date().toISOString(),
    relationship: 'friend',
  }
}

function readStoredList(key: string): unknown[] {
  try {
    const raw = localStorage.getItem(key)
    if (!raw) return []
    const list: unknown = JSON.parse(raw)
    return Array.isArray(list) ? list : []
  } catch (e) {
    log('read ' + key, e)
    return []
  }
}

function writeStored(key: string, value: unknown): void {
  try {
    localStorage.setItem(key, JSON.stringify(value))
  } catch (e) {
    log('write ' + key, e)
  }
}

// Lists from before they were kept per account: whose they were is unknown, so they go.
function dropUnscopedKeys(): void {
  try {
    localStorage.removeItem(BLACKLIST_KEY)
    localStorage.removeItem(HIDDEN_KEY)
  } catch {
    /* storage unavailable */
  }
}

export interface AddFriendInput {
  friendId: string
  requestMessage?: string
  source?: string
  groupId?: string
}

export interface AddFriendReply {
  status: 'pending' | 'accepted' | 'blocked' | string
  reason?: string
  [key: string]: unknown
}

/** A refused store action carrying the service's text. */
export class ContactActionError extends Error {
  constructor(message: string) {
    super(message)
    this.name = 'ContactActionError'
  }
}

function blockedList(data: unknown): Rec[] {
  if (Array.isArray(data)) return data.filter(isRec)
  if (isRec(data)) {
    for (const k of ['items', 'list', 'users']) if (Array.isArray(data[k])) return (data[k] as unknown[]).filter(isRec)
  }
  return []
}

const receivedPending = (list: readonly FriendRequest[]) => list.filter((r) => r.status === 'pending' && r.direction === 'received').length
const sentRejected = (list: readonly FriendRequest[]) => list.filter((r) => r.status === 'rejected' && r.direction === 'sent').length

export const useContactStore = defineStore('contact', () => {
  const friends = ref<Contact[]>([])
  const colleagues = ref<Contact[]>([])
  const pendingRequests = ref<FriendRequest[]>([])
  const sentRequests = ref<FriendRequest[]>([])
  const blacklist = ref<BlacklistEntry[]>([])
  const hidden = ref<ReadonlySet<string>>(new Set())
  const accountId = ref('')
  const loading = ref(false)
  const receivedViewed = ref(false)
  const rejectionsViewed = ref(false)
  const fetchedAt = new Map<'received' | 'other', number>()
  const inFlight = new Map<'received' | 'other', Promise<FriendRequest[]>>()
  // Bumped by reset: a reply that arrives for the previous account is not stored.
  let epoch = 0

  const blacklistedUserIdSet = computed(() => new Set(blacklist.value.map((b) => idText(b.userId || b.id)).filter(Boolean)))
  const pendingRequestsCount = computed(() => receivedPending(pendingRequests.value) + (rejectionsViewed.value ? 0 : sentRejected(sentRequests.value)))
  const receivedPendingRequestsCount = computed(() => (receivedViewed.value ? 0 : receivedPending(pendingRequests.value)))

  function isBlacklisted(id: unknown): boolean {
    const key = idText(id)
    return key !== '' && blacklistedUserIdSet.value.has(key)
  }
  function isSuppressedAfterUnblock(id: unknown): boolean {
    const key = idText(id)
    return key !== '' && hidden.value.has(key)
  }

  const allContacts = computed<Contact[]>(() =>
    mergeContacts(friends.value, colleagues.value, (id) => isBlacklisted(id) || isSuppressedAfterUnblock(id)),
  )
  const groupedContacts = computed(() => groupContacts(allContacts.value))
  const letters = computed(() => groupedContacts.value.map((g) => g.letter))

  function writeBlacklist(): void {
    if (accountId.value) writeStored(accountKey(BLACKLIST_KEY, accountId.value), blacklist.value)
  }
  function writeHidden(next: Set<string>): void {
    hidden.value = next
    if (accountId.value) writeStored(accountKey(HIDDEN_KEY, accountId.value), [...next])
  }
  function clearSuppressedAfterUnblock(id: unknown): void {
    const key = idText(id)
    if (!key || !hidden.value.has(key)) return
    const next = new Set(hidden.value)
    next.delete(key)
    writeHidden(next)
  }

  /** Reads the account's stored blacklist and hidden set (nothing without an account). */
  function loadBlacklist(): void {
    const id = accountId.value
    blacklist.value = id ? readStoredList(accountKey(BLACKLIST_KEY, id)).filter(isRec).map(normalizeBlacklistEntry) : []
    hidden.value = new Set(id ? readStoredList(accountKey(HIDDEN_KEY, id)).map(idText).filter(Boolean) : [])
  }

  /** Binds the blacklist to the confirmed account and reads what it stored. */
  function setAccount(id: unknown): void {
    const next = idText(id)
    if (next === accountId.value) return
    accountId.value = next
    loadBlacklist()
  }

  async function fetchBlacklist(): Promise<BlacklistEntry[]> {
    const started = accountId.value
    try {
      const reply = await contactAPI.getBlockedUsers()
      // The reply of an account that was left meanwhile is not this account's list.
      if (started !== accountId.value) return blacklist.value
      blacklist.value = blockedList(reply?.data).map(normalizeBlacklistEntry)
      writeBlacklist()
      return blacklist.value
    } catch (e) {
      log('fetch blacklist', e)
      throw e
    }
  }

  async function addToBlacklist(contact: Rec): Promise<void> {
    const id = contactIdOf(contact)
    try {
      const reply = await contactAPI.blockUser(id)
      if (!isEnvelopeSuccess(reply)) throw new ContactActionError(replyText(reply, '操作失败，请重试'))
      friends.value = friends.value.filter((f) => contactIdOf(f) !== id)
      await fetchBlacklist()
    } catch (e) {
      log('add to blacklist', e)
      throw e
    }
  }

  async function removeFromBlacklist(userId: string, options: { autoRestore?: boolean } = {}): Promise<void> {
    const id = idText(userId)
    try {
      const reply = await contactAPI.unblockUser(id)
      if (!isEnvelopeSuccess(reply)) throw new ContactActionError(replyText(reply, '操作失败，请重试'))
      blacklist.value = blacklist.value.filter((b) => idText(b.userId || b.id) !== id)
      writeBlacklist()
      if (options.autoRestore) clearSuppressedAfterUnblock(id)
      else writeHidden(new Set([...hidden.value, id]))
    } catch (e) {
      log('remove from blacklist', e)
      throw e
    }
  }

  async function fetchContacts(): Promise<void> {
    loading.value = true
    try {
      const reply = await contactAPI.getContacts()
      if (isEnvelopeSuccess(reply)) {
        const data = isRec(reply.data) ? reply.data : {}
        colleagues.value = Array.isArray(data.colleagues) ? (data.colleagues as Contact[]) : []
        friends.value = Array.isArray(data.friends) ? (data.friends as Contact[]) : []
      }
    } catch (e) {
      log('fetch contacts', e)
      throw e
    } finally {
      loading.value = false
    }
  }

  function storedOf(type: FriendRequestType): FriendRequest[] {
    return type === 'received' ? pendingRequests.value : sentRequests.value
  }

  async function loadRequests(type: FriendRequestType, slot: 'received' | 'other'): Promise<FriendRequest[]> {
    const started = epoch
    const items: Rec[] = []
    let firstOk = false
    for (let page = 1; ; page++) {
      const reply: ApiEnvelope<FriendRequestPage> = await contactAPI.getFriendRequests({ type, page, limit: REQUEST_PAGE_SIZE })
      if (!isEnvelopeSuccess(reply) || !isRec(reply.data)) break
      if (page === 1) firstOk = true
      const data = reply.data as FriendRequestPage
      if (Array.isArray(data.items)) items.push(...data.items.filter(isRec))
      const pages = Number(data.pagination?.pages)
      if (!data.pagination || !(page < pages)) break
    }
    // A refused first page leaves what is stored; the next call asks again.
    if (!firstOk || started !== epoch) return storedOf(type)

    const all = items.map((r) => normalizeFriendRequest(r, type))
    const kept = all.filter((r) => !isBlacklisted(r.userId || r.id))
    if (type === 'received') {
      const before = receivedPending(pendingRequests.value)
      pendingRequests.value = kept.filter((r) => r.direction === 'received')
      if (receivedPending(pendingRequests.value) > before) receivedViewed.value = false
      // Someone the user blocked keeps no open request: answer it on the service.
      const refuse = all.filter((r) => r.status === 'pending' && r.direction === 'received' && isBlacklisted(r.userId || r.id))
      await Promise.all(refuse.map((r) => contactAPI.handleFriendRequest(r.friendshipId || r.id, 'reject').catch(() => undefined)))
    } else {
      const sent = kept.filter((r) => r.direction === 'sent')
      if (sentRejected(sent) > sentRejected(sentRequests.value)) rejectionsViewed.value = false
      sentRequests.value = sent
    }
    fetchedAt.set(slot, Date.now())
    return storedOf(type)
  }

  /**
   * `force` (a new request was announced): no reuse of a recent list, and a fetch already running
   * is followed by a fresh one, since it may have been answered before the new request existed.
   */
  function fetchFriendRequests(type: FriendRequestType = 'received', options: { force?: boolean } = {}): Promise<FriendRequest[]> {
    const slot = type === 'received' ? 'received' : 'other'
    const last = fetchedAt.get(slot)
    if (!options.force && last !== undefined && Date.now() - last < REQUEST_REUSE_MS) return Promise.resolve(storedOf(type))
    const running = inFlight.get(slot)
    if (running && !options.force) return running
    if (running) return running.catch(() => undefined).then(() => fetchFriendRequests(type, { force: true }))
    const p = loadRequests(type, slot)
      .catch((e) => {
        log('fetch friend requests', e)
        throw e
      })
      .finally(() => inFlight.delete(slot))
    inFlight.set(slot, p)
    return p
  }

  async function handleFriendRequest(friendshipId: string, action: 'accept' | 'reject'): Promise<boolean> {
    try {
      const reply = await contactAPI.handleFriendRequest(friendshipId, action)
      if (!isEnvelopeSuccess(reply)) return false
      const handled = pendingRequests.value.find((r) => r.friendshipId === friendshipId || r.id === friendshipId)
      dropReceivedRequest(friendshipId)
      if (action === 'accept') {
        if (handled) clearSuppressedAfterUnblock(handled.userId)
        await fetchContacts()
      }
      return true
    } catch (e) {
      log('handle friend request', e)
      throw e
    }
  }

  /** Takes an answered request out of the received list (the inbox answers them directly too). */
  function dropReceivedRequest(friendshipId: string): void {
    pendingRequests.value = pendingRequests.value.filter((r) => r.friendshipId !== friendshipId && r.id !== friendshipId)
  }

  async function searchUsers(keyword: string, type: SearchType = 'username', paging: { page?: number; limit?: number } = {}): Promise<Rec[]> {
    try {
      const reply = await contactAPI.searchUsers(keyword, type, paging)
      if (!isEnvelopeSuccess(reply)) return []
      const data = reply.data as unknown
      const rows = Array.isArray(data) ? data : isRec(data) && Array.isArray(data.items) ? (data.items as unknown[]) : []
      return rows.filter(isRec).filter((r) => !isBlacklisted(r.userId ?? r.id))
    } catch (e) {
      log('search users', e)
      throw e
    }
  }

  async function addFriend(record: AddFriendInput, options: { silentErrorMessage?: boolean } = {}): Promise<AddFriendReply> {
    if (isBlacklisted(record.friendId)) throw new ContactActionError('对方在黑名单中，无法发送好友申请')
    let reply: ApiEnvelope<AddFriendReply>
    try {
      reply = await contactAPI.addFriend(record, { silentErrorMessage: options.silentErrorMessage ?? true })
    } catch (e) {
      log('add friend', e)
      throw new ContactActionError(failureText(e, '发送请求失败，请重试'))
    }
    if (!isEnvelopeSuccess(reply)) throw new ContactActionError(replyText(reply, '发送请求失败，请重试'))
    clearSuppressedAfterUnblock(record.friendId)
    return isRec(reply.data) ? (reply.data as AddFriendReply) : { status: 'pending' }
  }

  async function deleteFriend(userId: string): Promise<boolean> {
    try {
      const reply = await contactAPI.deleteFriend(userId)
      if (!isEnvelopeSuccess(reply)) return false
      friends.value = friends.value.filter((f) => contactIdOf(f) !== idText(userId))
      await fetchContacts()
      return true
    } catch (e) {
      log('delete friend', e)
      throw e
    }
  }

  async function updateFriendRemark(userId: string, remark: string): Promise<boolean> {
    try {
      const reply = await contactAPI.updateFriendRemark(userId, remark)
      if (!isEnvelopeSuccess(reply)) return false
      friends.value = friends.value.map((f) => (contactIdOf(f) === idText(userId) ? { ...f, remark } : f))
      return true
    } catch (e) {
      log('update remark', e)
      throw e
    }
  }

  function getContactById(id: unknown): Contact | undefined {
    const key = idText(id).toLowerCase()
    if (!key) return undefined
    return allContacts.value.find((c) => contactIdOf(c).toLowerCase() === key)
  }

  const PROFILE_FIELDS = ['nickname', 'avatar', 'username', 'enterpriseDisplayName'] as const
  function updateContactProfile(userId: unknown, fields: Rec): void {
    const key = idText(userId)
    if (!key) return
    const patch: Rec = {}
    for (const k of PROFILE_FIELDS) if (typeof fields[k] === 'string') patch[k] = fields[k]
    if (!Object.keys(patch).length) return
    const apply = (list: Contact[]) => (list.some((c) => contactIdOf(c) === key) ? list.map((c) => (contactIdOf(c) === key ? { ...c, ...patch } : c)) : list)
    friends.value = apply(friends.value)
    colleagues.value = apply(colleagues.value)
  }

  function searchContacts(keyword: string): Contact[] {
    if (!keyword.trim()) return allContacts.value
    return allContacts.value.filter((c) => matchesContact(c, keyword))
  }

  function markReceivedRequestsAsViewed(): void {
    receivedViewed.value = true
  }
  function markRejectionsAsViewed(): void {
    rejectionsViewed.value = true
  }

  /** Forgets everything of the account; the next account's lists load once it is confirmed. */
  function reset(): void {
    accountId.value = ''
    blacklist.value = []
    hidden.value = new Set()
    friends.value = []
    colleagues.value = []
    pendingRequests.value = []
    sentRequests.value = []
    receivedViewed.value = false
    rejectionsViewed.value = false
    loading.value = false
    fetchedAt.clear()
    inFlight.clear()
    epoch++
  }

  dropUnscopedKeys()
  setAccount(currentUser()?.id)

  return {
    hidden,
    accountId,
    allContacts,
    groupedContacts,
    letters,
    isSuppressedAfterUnblock,
    clearSuppressedAfterUnblock,
    setAccount,
    addToBlacklist,
    removeFromBlacklist,
    dropReceivedRequest,
    searchUsers,
    addFriend,
    deleteFriend,
    updateFriendRemark,
    getContactById,
    updateContactProfile,
    searchContacts,
    friends,
    colleagues,
    pendingRequests,
    sentRequests,
    blacklist,
    blacklistedUserIdSet,
    loading,
    pendingRequestsCount,
    receivedPendingRequestsCount,
    isBlacklisted,
    loadBlacklist,
    fetchBlacklist,
    fetchContacts,
    fetchFriendRequests,
    handleFriendRequest,
    markReceivedRequestsAsViewed,
    markRejectionsAsViewed,
    reset,
  }
})

export type ContactStore = ReturnType<typeof useContactStore>

announceLoaded('contactStore', useContactStore)
