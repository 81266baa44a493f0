// The record mappers of the models bound to this feature's texts and names.

import { mapConversation, type Conversation } from '@/models/conversation'
import { buildSenderBlock, mapHistoryMessage, type Message, type MessageSender } from '@/models/message'
import { buildUserInfoFromRecord, recordRuleName } from './displayName'
import { conversationPreviewFromText } from './preview'
import { defaultSystemText, getSystemMessageText } from './systemText'
import { text } from './texts'
import { currentUserId, useDisplayName } from './useDisplayName'

/** A conversation list item as a conversation record. */
export function toConversation(item: Record<string, unknown>): Conversation {
  const names = useDisplayName()
  return mapConversation(item, {
    currentUserId: currentUserId(),
    previewFromText: (value, type) => conversationPreviewFromText(value, type),
    systemText: (message) => getSystemMessageText(message),
    defaultSystemText: defaultSystemText(),
    removedText: text('chat.toast.removedFromGroup'),
    displayNameOf: (userId) => names.getDisplayName(userId, ''),
    recordName: (user) => recordRuleName(buildUserInfoFromRecord(user)),
  })
}

/** A history item as a message record. */
export function toMessage(item: Record<string, unknown>): Message {
  return mapHistoryMessage(item)
}

/** The sender block of a pushed message, named in the conversation's group context. */
export function toPushedSender(frame: Record<string, unknown>, groupId?: string): MessageSender {
  const senderId = String(frame.senderId ?? '')
  const block = frame.sender
  if (!block || typeof block !== 'object') return buildSenderBlock(undefined, senderId)
  const names = useDisplayName()
  const resolved = names.getDisplayNameWithGroupContext(senderId, { groupId, userInfo: buildUserInfoFromRecord(block) })
  return buildSenderBlock(block, senderId, resolved)
}
