// Starting a call from the conversation: the peer, the environment check, then the call store
// (reached through the actions' services, whose default is the calls feature's door).
import type { Ref } from 'vue'
import type { Message } from '@/models/message'
import { resolveDeps, type ActionDeps } from './deps'
import { chatActionServices } from './services'

type Rec = Record<string, unknown>
const str = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '')

export interface CallActionsOptions {
  conversationId: Ref<string>
  conversation: Ref<Rec | null>
  /** The route query's `userId`, when the page was opened for one. */
  queryUserId?: Ref<string>
  title: Ref<string>
  messages: Ref<Message[]>
  deps?: Partial<ActionDeps>
}

export function useCallActions(opts: CallActionsOptions) {
  const deps = resolveDeps(opts.deps)
  const { t, toast } = deps

  async function startCallWithType(type: 'audio' | 'video'): Promise<void> {
    const conv = opts.conversation.value
    // Calls are one to one: a group's id names no user to call.
    const isGroup = str(conv?.conversationType) === 'group' || str(conv?.type) === 'group'
    const userId = opts.queryUserId?.value || (isGroup ? '' : str(conv?.targetId))
    if (!userId) return void toast.error(t('chat.toast.cannotDetermineCallTarget'))
    const svc = chatActionServices()
    const blocked = svc.callEnvironmentError(type)
    if (blocked) return void toast.error(blocked)
    const me = deps.currentUserId()
    const peerMessage = opts.messages.value.find((m) => String(m.senderId) !== me)
    const basic = await svc.userBasicInfo(userId).catch(() => null)
    const name = basic?.name || opts.title.value
    const avatar = basic?.avatar || str(conv?.avatar) || str(peerMessage?.sender?.avatar)
    try {
      await svc.startCall({ conversationId: opts.conversationId.value, userId, name, avatar, type })
    } catch (e) {
      toast.error((e instanceof Error && e.message) || t('chat.toast.callFailed'))
    }
  }

  /** A call-record bubble calls back with its own kind. */
  function handleCallRecord(message: Message): Promise<void> {
    const meta = (message.metadata ?? {}) as Rec
    const content = typeof message.content === 'object' && message.content ? (message.content as Rec) : {}
    const type = str(meta.callType) || str(content.callType)
    return startCallWithType(type === 'video' ? 'video' : 'audio')
  }

  return { startCallWithType, handleCallRecord }
}
