// Whether an incoming message is announced (sound, vibration, system notification), and the
// text the notification shows.
import { isGroupConversation, isMutedValue, isRecord } from './records'

export interface NotifySettings {
  messageNotification?: boolean
  groupNotification?: boolean
  onlyMentioned?: boolean
  doNotDisturb?: boolean
  /** Do-not-disturb bounds in minutes of the day; null when the setting does not read. */
  dndStartMinutes: number | null
  dndEndMinutes: number | null
}

export interface NotifyInput {
  userId: string | null | undefined
  senderId: string | null | undefined
  conversation: { conversationType?: string; type?: string; isGroup?: boolean; isMuted?: unknown } | null | undefined
  mentioned: boolean
  settings: NotifySettings
  /** The device clock's minutes since midnight. */
  minuteOfDay: number
}

/** [start, end) in minutes; start after end runs over midnight; start equal to end is empty. */
export function inDoNotDisturbWindow(minute: number, start: number | null, end: number | null): boolean {
  if (start === null || end === null || start === end) return false
  if (start < end) return minute >= start && minute < end
  return minute >= start || minute < end
}

export function isMentioned(metadata: unknown, userId: string | null | undefined): boolean {
  if (!isRecord(metadata)) return false
  if (metadata.mentionAll === true) return true
  if (!userId || !Array.isArray(metadata.mentions)) return false
  return metadata.mentions.some((m) => isRecord(m) && m.userId !== undefined && String(m.userId) === String(userId))
}

export function shouldNotify(input: NotifyInput): boolean {
  const { userId, senderId, conversation, mentioned, settings } = input
  if (!userId) return false
  if (senderId !== null && senderId !== undefined && String(senderId) === String(userId)) return false
  if (settings.messageNotification === false) return false
  const group = conversation ? isGroupConversation(conversation) : false
  if (
    settings.doNotDisturb &&
    !mentioned &&
    inDoNotDisturbWindow(input.minuteOfDay, settings.dndStartMinutes, settings.dndEndMinutes)
  ) {
    return false
  }
  if (group && settings.groupNotification === false) return false
  if (group && settings.onlyMentioned && !mentioned) return false
  if (conversation && isMutedValue(conversation.isMuted) && !mentioned) return false
  return true
}

const MEDIA_LABELS: Record<string, string> = {
  image: '[图片]',
  file: '[文件]',
  audio: '[语音]',
  voice: '[语音]',
  music: '[音频]',
}

const MENTION_PREFIX = '[有人@了你] '
const MENTION_TEXT_MAX = 40

export function notificationBody(
  message: { messageType?: string; content?: unknown; metadata?: unknown },
  mentioned: boolean,
): string {
  const type = message.messageType || 'text'
  const content = message.content
  let text: string
  if (type === 'text') {
    text = typeof content === 'string' ? content : '[非文本消息]'
  } else if (type === 'link-preview') {
    const preview = isRecord(message.metadata) && isRecord(message.metadata.linkPreview) ? message.metadata.linkPreview : null
    const title = preview && typeof preview.title === 'string' ? preview.title : ''
    const plain = typeof content === 'string' ? content : isRecord(content) && typeof content.text === 'string' ? content.text : ''
    text = title || plain || '[链接]'
  } else if (type === 'system') {
    const system = isRecord(content) && isRecord(content.system) ? content.system : null
    const data = system && isRecord(system.data) ? system.data : null
    const own = data && typeof data.messageText === 'string' ? data.messageText : ''
    text = own || '系统消息'
  } else {
    text = MEDIA_LABELS[type] ?? '[消息]'
  }
  if (!mentioned) return text
  const chars = Array.from(text)
  const cut = chars.length > MENTION_TEXT_MAX ? `${chars.slice(0, MENTION_TEXT_MAX).join('')}…` : text
  return MENTION_PREFIX + cut
}
