// What the actions need from other features (contacts through their API; favourites, forwarding,
// uploads, calls, viewers) and from the page's surroundings. Each is one small function; the defaults
// call the service's routes directly, and the later features (or tests) replace them through
// `setChatActionServices`.
import { getToken, userAPI, useUserStore } from '@/account'
import { callEnvironmentError, placeCall } from '@/calls'
import { failureResult, isEnvelopeSuccess, replyText, type ApiEnvelope, type ApiResult } from '@/core/apiResult'
import { t } from '@/core/i18n'
import { callApi, type RequestOptions } from '@/core/request'
import { contactAPI } from '@/contacts'
import { fileAPI, galleryOf, openFileDetail, openImageGallery, openVideoPlayer } from '@/media'
import { useMessageStore } from '@/messaging'
import type { Message } from '@/models/message'
import { openChatRecordViewer, requestForward } from '../forward/dialogState'
import { favoriteAPI } from '../forward/favoriteAPI'
import { buildMessageFavorite, buildSelectionFavorite } from '../forward/favoriteContent'

type Rec = Record<string, unknown>

export type ForwardMode = 'one-by-one' | 'merge'

export interface ChatActionServices {
  getContacts(): Promise<ApiResult<{ friends?: Rec[]; colleagues?: Rec[] }>>
  getFriendRequests(query: { type: 'sent' | 'received'; page: number; limit: number }): Promise<ApiResult<{ items?: Rec[] }>>
  addFriend(body: Rec): Promise<ApiResult<Rec>>
  handleFriendRequest(friendshipId: string, action: 'accept' | 'reject'): Promise<ApiResult>
  /** Adds a favourite of the given messages (one: type "chat"; several: a chat record named after `title`). */
  addFavorite(messages: Message[], conversationId: string, title?: string): Promise<ApiResult>
  /** Opens the forward dialog; resolves true when the forward went out. */
  openForward(messages: Message[], mode: ForwardMode): Promise<boolean>
  /** Stores an image and gives its address. */
  uploadImage(file: Blob, name: string): Promise<string>
  /** Asks for the media permission and starts a call through the call store. */
  startCall(call: { conversationId: string; userId: string; name: string; avatar: string; type: 'audio' | 'video' }): Promise<void>
  /** The reason a call of this kind cannot start here, or empty. */
  callEnvironmentError(kind?: 'audio' | 'video'): string
  /** A user's name and avatar from the service, or null. */
  userBasicInfo(userId: string): Promise<{ name: string; avatar: string } | null>
  /** Makes sure an access token is stored; false when none could be had. */
  ensureAccessToken(): Promise<boolean>
  /** Shows a picture of a message in the image viewer. */
  openImageViewer(url: string, message: Message): void
  /** Plays a video in the video viewer. */
  openVideoViewer(video: { url: string; fileName: string }): void
  /** Opens the detail sheet of a file message; false when there is none to open. */
  openFileDetail(message: Message): boolean
  /** Opens the records of a chat-record message. */
  openChatRecord(message: Message): void
}

const call = <T = Rec>(options: RequestOptions, failText: string): Promise<ApiResult<T>> => callApi<T>(options, '', failText)

/** A contact operation's envelope as the actions' result (never throws). */
async function viaContacts<T>(reply: Promise<ApiEnvelope<T>>, failText: string): Promise<ApiResult<T>> {
  try {
    const r = await reply
    const success = isEnvelopeSuccess(r)
    return { success, data: r?.data as T, message: replyText(r, success ? '' : failText) }
  } catch (e) {
    return failureResult<T>(e, failText)
  }
}

/** The stored token, else the user store's copy stored again, else a refresh. */
async function ensureAccessToken(): Promise<boolean> {
  if (getToken()) return true
  const user = useUserStore()
  if (user.token) {
    user.setTokens(user.token)
    return !!getToken()
  }
  const refreshed = await user.refreshAccessToken()
  return refreshed.success && !!getToken()
}

export function blobToDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('read failed')))
    reader.onerror = () => reject(reader.error ?? new Error('read failed'))
    reader.readAsDataURL(file)
  })
}

const defaults: ChatActionServices = {
  getContacts: () => viaContacts(contactAPI.getContacts(), '获取联系人失败'),
  getFriendRequests: (query) => viaContacts(contactAPI.getFriendRequests(query), '获取好友申请失败'),
  addFriend: (body) =>
    viaContacts(
      contactAPI.addFriend({
        friendId: String(body.friendId ?? ''),
        requestMessage: typeof body.requestMessage === 'string' ? body.requestMessage : undefined,
        source: typeof body.source === 'string' ? body.source : undefined,
        groupId: typeof body.groupId === 'string' ? body.groupId : undefined,
      }) as Promise<ApiEnvelope<Rec>>,
      '发送请求失败，请重试',
    ),
  handleFriendRequest: (id, action) => viaContacts(contactAPI.handleFriendRequest(id, action), '操作失败'),
  addFavorite: async (messages, conversationId, title = '') => {
    if (!messages.length) return { success: false, message: '' }
    const record = messages.length === 1 ? buildMessageFavorite(messages[0], conversationId, t) : buildSelectionFavorite(messages, conversationId, title, t)
    return favoriteAPI.addFavorite({ ...record })
  },
  openForward: (messages, mode) => requestForward(messages, mode),
  uploadImage: async (file, name) => {
    const r = await fileAPI.uploadImage(file instanceof File ? file : new File([file], name, { type: file.type }))
    if (!r.success) throw new Error(r.message)
    return r.url
  },
  startCall: async (c) => void (await placeCall(c)),
  callEnvironmentError: (kind) => callEnvironmentError(kind),
  userBasicInfo: async (userId) => {
    const r = await userAPI.getUserBasicInfo(userId)
    if (!r.success || !r.data) return null
    const d = (r.data.user && typeof r.data.user === 'object' ? r.data.user : r.data) as Rec
    const name = String(d.nickname || d.name || d.username || '')
    return { name, avatar: typeof d.avatar === 'string' ? d.avatar : '' }
  },
  ensureAccessToken,
  openImageViewer: (url, message) => {
    const forwarded = message.messageType === 'forward' || !!message.metadata?.originalImageUrl
    if (forwarded) return openImageGallery([String(message.metadata?.originalImageUrl || message.imageUrl || url)])
    const { images, index } = galleryOf(useMessageStore().getMessagesByConversationId(message.conversationId), message, url)
    openImageGallery(images.length ? images : [url], index)
  },
  openVideoViewer: (video) => openVideoPlayer(video.url, video.fileName),
  openFileDetail: (message) => {
    openFileDetail(message, (m) => useMessageStore().removeMessages(m.conversationId, [m.id]))
    return true
  },
  openChatRecord: (message) => openChatRecordViewer(message),
}

let current: ChatActionServices = { ...defaults }

export function chatActionServices(): ChatActionServices {
  return current
}

/** Replaces some of the services; `null` puts the defaults back. */
export function setChatActionServices(next: Partial<ChatActionServices> | null): void {
  current = next ? { ...current, ...next } : { ...defaults }
}
