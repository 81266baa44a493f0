// Everything the conversation page takes from the actions, made in one call with the pieces
// joined up: the context menu stays shut during multi-select and enters it, a call-record
// bubble calls back.
import type { Ref } from 'vue'
import type { Message } from '@/models/message'
import type { ActionDeps } from './deps'
import { useCallActions } from './useCallActions'
import { useCardActions } from './useCardActions'
import { useChatMenu } from './useChatMenu'
import { useMessageContextMenu } from './useMessageContextMenu'
import { useMultiSelect } from './useMultiSelect'

type Rec = Record<string, unknown>

export interface ChatActionsOptions {
  conversationId: Ref<string>
  conversation: Ref<Rec | null>
  isGroup: Ref<boolean>
  groupId: Ref<string>
  isBotChat?: Ref<boolean>
  title: Ref<string>
  messages: Ref<Message[]>
  queryUserId?: Ref<string>
  /** The user's role in the group (the conversation's `userRole`, else the group store's). */
  userRole?: () => string
  /** Sets the composer's quoted message. */
  onQuote?: (message: Message) => void
  onBotStart?: () => void
  deps?: Partial<ActionDeps>
}

export function useChatActions(o: ChatActionsOptions) {
  const multi = useMultiSelect({ conversationId: o.conversationId, title: o.title, deps: o.deps })
  const contextMenu = useMessageContextMenu({
    conversationId: o.conversationId,
    isGroup: o.isGroup,
    isMultiSelectMode: multi.isMultiSelectMode,
    onQuote: o.onQuote,
    onEnterMultiSelect: multi.enterMultiSelectMode,
    deps: o.deps,
  })
  const menu = useChatMenu({
    conversationId: o.conversationId,
    conversation: o.conversation,
    isGroup: o.isGroup,
    groupId: o.groupId,
    isBotChat: o.isBotChat,
    userRole: o.userRole,
    onBotStart: o.onBotStart,
    deps: o.deps,
  })
  const cards = useCardActions({ conversationId: o.conversationId, isGroup: o.isGroup, groupId: o.groupId, deps: o.deps })
  const calls = useCallActions({
    conversationId: o.conversationId,
    conversation: o.conversation,
    queryUserId: o.queryUserId,
    title: o.title,
    messages: o.messages,
    deps: o.deps,
  })
  return { menu, contextMenu, multi, cards, calls }
}
