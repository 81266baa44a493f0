// Leaving a visitor chat: when the mode ends, the feature is lost, or the back button of a narrow
// window is pressed.
import { decodeChatRouteId, loadedConversationStore, loadedMessageStore } from '@/messaging'

type Rec = Record<string, unknown>

export interface RouteLike {
  name?: unknown
  params?: Record<string, unknown>
}
export interface RouterLike {
  replace(to: string): unknown
}

export const NARROW_WIDTH = 768

export function isVisitorConversation(c: Rec | null | undefined): boolean {
  if (!c) return false
  const kind = String(c.conversationType ?? c.type ?? '').toLowerCase()
  return kind === 'cs_visitor'
}

/** The conversation id of the open chat, or ''. */
export function openChatConversationId(route: RouteLike | null | undefined): string {
  if (!route || route.name !== 'Chat') return ''
  return decodeChatRouteId(route.params?.id)
}

// The stores load with the first screen's lists; before they have, no conversation is known.
function findConversation(id: string): Rec | null {
  const listed = loadedMessageStore()?.conversations.find((c) => c.id === id || (c as Rec).conversationId === id)
  if (listed) return listed as Rec
  return (loadedConversationStore()?.getConversationById(id) as Rec | null | undefined) ?? null
}

/** Leaves the open chat for /messages when it is a visitor chat; true when it did. */
export function leaveCsChatIfOpen(route: RouteLike | null | undefined, router: RouterLike): boolean {
  const id = openChatConversationId(route)
  if (!id || !isVisitorConversation(findConversation(id))) return false
  void router.replace('/messages')
  return true
}

/** On a narrow window a visitor chat's back goes to the list itself. */
export function leaveVisitorChatOnNarrow(router: RouterLike, width: number = typeof window === 'undefined' ? NARROW_WIDTH : window.innerWidth): boolean {
  if (width >= NARROW_WIDTH) return false
  void router.replace('/messages')
  return true
}
