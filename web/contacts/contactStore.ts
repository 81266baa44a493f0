// The signed-in user's friends and colleagues, friend requests in both directions and the
// blacklist. The blacklist lives in local storage so it is in force from the first frame, before
// any call to the service.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { isEnvelopeSuccess, type ApiEnvelope } from '@/core/apiResult'
import { contactAPI, type FriendRequestPage, type FriendRequestType } from './api'

type Rec = Record<string, unknown>

export const BLACKLIST_KEY = 'contact_blacklist'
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

function readStoredBlacklist(): BlacklistEntry[] {
  let raw: string | null = null
  try {
    raw = localStorage.getItem(BLACKLIST_KEY)
  } catch (e) {
    log('read blacklist', e)
    return []
  }
  if (!raw) return []
  try {
    const list: unknown = JSON.parse(raw)
    return Array.isArray(list) ? list.filter(isRec).map(normalizeBlacklistEntry) : []
  } catch (e) {
    log('read blacklist', e)
    return []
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

  function writeBlacklist(): void {
    try {
      localStorage.setItem(BLACKLIST_KEY, JSON.stringify(blacklist.value))
    } catch (e) {
      log('write blacklist', e)
    }
  }

  function loadBlacklist(): void {
    blacklist.value = readStoredBlacklist()
  }

  async function fetchBlacklist(): Promise<BlacklistEntry[]> {
    try {
      const reply = await contactAPI.getBlockedUsers()
      blacklist.value = blockedList(reply?.data).map(normalizeBlacklistEntry)
      writeBlacklist()
      return blacklist.value
    } catch (e) {
      log('fetch blacklist', e)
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

  function fetchFriendRequests(type: FriendRequestType = 'received'): Promise<FriendRequest[]> {
    const slot = type === 'received' ? 'received' : 'other'
    const last = fetchedAt.get(slot)
    if (last !== undefined && Date.now() - last < REQUEST_REUSE_MS) return Promise.resolve(storedOf(type))
    const running = inFlight.get(slot)
    if (running) return running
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
      pendingRequests.value = pendingRequests.value.filter((r) => r.friendshipId !== friendshipId && r.id !== friendshipId)
      if (action === 'accept') await fetchContacts()
      return true
    } catch (e) {
      log('handle friend request', e)
      throw e
    }
  }

  function markReceivedRequestsAsViewed(): void {
    receivedViewed.value = true
  }
  function markRejectionsAsViewed(): void {
    rejectionsViewed.value = true
  }

  /** Forgets the account's contacts and requests; the blacklist stays (it is not per account). */
  function reset(): void {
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

  loadBlacklist()

  return {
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
