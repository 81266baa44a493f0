// Favourite records built from chat messages: the content of one message, and a selection kept as
// a chat record.
import { buildChatRoutePath, getSystemMessageText } from '@/messaging'
import { isPlainObject, type Message } from '@/models/message'
import {
  buildAggregatedRecords,
  buildAggregatedSummary,
  contentText,
  isAnonymousMessage,
  parseJsonText,
  readCardRecord,
  type Translate,
} from './builders'

type Rec = Record<string, unknown>

const str = (v: unknown): string => (typeof v === 'string' ? v : '')
const rec = (v: unknown): Rec => (isPlainObject(v) ? v : {})
const num = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined)

function pick(from: Rec, keys: readonly string[]): Rec {
  const out: Rec = {}
  for (const key of keys) if (from[key] !== undefined) out[key] = from[key]
  return out
}

/** A record, or a JSON-looking text read as one. */
function recordOrJson(value: unknown): Rec {
  if (isPlainObject(value)) return value
  return rec(parseJsonText(value))
}

const RED_PACKET_KEYS = ['redPacketId', 'status', 'amount', 'singleAmount', 'count', 'scene', 'type', 'coverText']
const SHARE_KEYS = ['shareType', 'title', 'author', 'excerpt', 'content', 'thumbnail', 'url', 'articleId', 'momentId', 'targetId']
const FORWARD_KEYS = ['originalMessageType', 'originalContent', 'originalImageUrl', 'forwardFrom', 'fileName', 'fileSize', 'duration', 'thumbnail', 'locationName', 'locationAddress', 'linkPreview', 'title', 'shareType']

/** The content of a chat favourite made of one message; `text` is always there. */
export function buildChatFavoriteContent(message: Message, t: Translate): Rec {
  const meta = rec(message.metadata)
  const text = contentText(message)
  const type = str(message.messageType) || 'text'
  switch (type) {
    case 'system':
      return { text: getSystemMessageText({ content: message.content }) }
    case 'image':
      return { text, urls: [str(message.imageUrl) || str(meta.fileUrl)] }
    case 'file':
    case 'music':
      return { text, fileInfo: { name: str(meta.fileName), size: meta.fileSize, ext: meta.fileExtension } }
    case 'audio':
      return { text, duration: meta.duration }
    case 'video':
      return {
        text,
        urls: [str(message.videoUrl) || str(meta.fileUrl) || text].filter(Boolean),
        duration: meta.duration,
        thumbnail: meta.thumbnail,
      }
    case 'location': {
      const c = recordOrJson(message.content)
      const lat = c.latitude
      const lng = c.longitude
      const out: Rec = { text: str(c.text) || str(meta.locationName) || text }
      if (num(lat) !== undefined && num(lng) !== undefined) {
        out.location = { name: str(c.name) || str(meta.locationName) || str(c.text) || '位置', address: c.address, latitude: lat, longitude: lng }
      }
      return out
    }
    case 'card': {
      const card = readCardRecord(message.content)
      return { text: card?.userName || card?.enterpriseName || '名片', card }
    }
    case 'link-preview':
      return { text, linkPreview: meta.linkPreview }
    case 'share': {
      const share = pick(meta, SHARE_KEYS)
      let label = t('chat.messagePreview.share')
      if (share.shareType === 'article') label = str(share.title) || label
      else if (share.shareType === 'moment' && str(share.author)) label = `${str(share.author)}${t('chat.share.momentSuffix')}`
      return { text: label, share, thumbnail: share.thumbnail }
    }
    case 'call': {
      const callType = str(meta.callType) || 'voice'
      const out: Rec = {
        text: t(callType === 'video' ? 'chat.messagePreview.videoCall' : 'chat.messagePreview.voiceCall'),
        call: { callType, status: str(meta.status) || 'completed', duration: meta.duration },
      }
      if (num(meta.duration) !== undefined) out.duration = meta.duration
      return out
    }
    case 'forward': {
      const forward: Rec = { ...pick(meta, FORWARD_KEYS), originalMessageType: str(meta.originalMessageType) || 'text' }
      return { text: t('chat.messagePreview.forward'), forward, thumbnail: str(meta.originalImageUrl) || meta.thumbnail }
    }
    case 'chat-record': {
      const c = recordOrJson(message.content)
      const records = Array.isArray(c.records) ? c.records : Array.isArray(meta.records) ? meta.records : []
      const count = num(c.count) ?? num(meta.count) ?? records.length
      return {
        text: str(c.text) || str(c.title) || str(meta.title) || (typeof message.content === 'string' ? message.content : '') || '[聊天记录]',
        records,
        summary: c.summary ?? meta.summary,
        count,
      }
    }
    default: {
      const packet = rec(meta.redPacket)
      if (isPlainObject(meta.redPacket)) {
        return { text: str(packet.coverText) || t('chat.messagePreview.redPacket'), redPacket: pick(packet, RED_PACKET_KEYS) }
      }
      return meta.linkPreview ? { text, linkPreview: meta.linkPreview } : { text }
    }
  }
}

export interface FavoriteInput {
  type: 'chat'
  subType: string
  sourceId: string
  content: Rec
  author: Rec
  navigate: { url: string; routeName: 'Chat'; params: { id: string }; anchorId: string }
  conversationId: string
}

function navigateTo(conversationId: string, messageId: string): FavoriteInput['navigate'] {
  return { url: buildChatRoutePath(conversationId, { focusMessageId: messageId }), routeName: 'Chat', params: { id: conversationId }, anchorId: messageId }
}

function authorOf(message: Message): Rec {
  const meta = rec(message.metadata)
  if (isAnonymousMessage(message)) {
    const nickname = str(rec(meta.anonymousProfile).nickname)
    return { id: `anon:${message.id}`, name: nickname, nickname, username: nickname, avatar: '' }
  }
  const sender = rec(message.sender)
  const profile = rec(sender.profile)
  return {
    id: message.senderId,
    name: str(message.senderName) || str(sender.name) || str(sender.nickname) || str(sender.username) || str(profile.nickname),
    nickname: sender.nickname,
    username: sender.username,
    avatar: str(message.avatar) || str(sender.avatar),
  }
}

/** The favourite of one message. */
export function buildMessageFavorite(message: Message, conversationId: string, t: Translate): FavoriteInput {
  return {
    type: 'chat',
    subType: str(message.messageType) || 'text',
    sourceId: message.id,
    content: buildChatFavoriteContent(message, t),
    author: authorOf(message),
    navigate: navigateTo(conversationId, message.id),
    conversationId,
  }
}

/** The favourite of a selection: one chat record. */
export function buildSelectionFavorite(messages: Message[], conversationId: string, title: string, t: Translate): FavoriteInput {
  const name = title || t('chat.defaultTitle')
  const first = messages[0]?.id ?? ''
  const text = t('chat.multiSelect.forwardMergeTitle', { name })
  return {
    type: 'chat',
    subType: 'chat-record',
    sourceId: first,
    content: {
      text,
      summary: buildAggregatedSummary(messages, t).join('\n'),
      count: messages.length,
      records: buildAggregatedRecords(messages, t),
    },
    author: { id: 'aggregate', name },
    navigate: navigateTo(conversationId, first),
    conversationId,
  }
}
