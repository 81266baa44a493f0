// The surroundings the actions work in, gathered so the page passes what it has and tests pass
// fakes: the router, the stores, the dialogs and the clock.
import { useRouter } from 'vue-router'
import { t as translate } from '@/core/i18n'
import { toast as coreToast } from '@/core/toast'
import { currentUser } from '@/core/currentUser'
import { useConversationStore, useMessageStore, type ConversationStore, type MessageStore } from '@/messaging'
import { showClearChatChoiceDialog, showConfirm, showPrompt, type ChoiceOption } from '@/ui'

export interface RouterLike {
  push(to: string | { path: string; query?: Record<string, string> }): unknown
  replace(to: string | { path: string; query?: Record<string, string> }): unknown
  currentPath?(): string
}

export interface ActionDialogs {
  confirm(o: { message: string; title: string; type?: string; confirmButtonText?: string; cancelButtonText?: string }): Promise<boolean>
  choice(o: { title: string; prompt: string; options: ChoiceOption[] }): Promise<ChoiceOption['value'] | null>
  /** Resolves the text, or null when dismissed. */
  prompt(o: { title: string; placeholder?: string; value?: string; maxlength?: number; rows?: number; allowEmpty?: boolean }): Promise<string | null>
}

export interface ActionToast {
  success(message: string): void
  error(message: string): void
  warning(message: string): void
  info(message: string): void
}

export interface ActionDeps {
  router: RouterLike
  messageStore: MessageStore
  conversationStore: ConversationStore
  dialogs: ActionDialogs
  toast: ActionToast
  t: (key: string, params?: Record<string, unknown>) => string
  now: () => number
  currentUserId: () => string
  currentUserName: () => string
}

export const defaultDialogs: ActionDialogs = {
  confirm: (o) => showConfirm({ ...o, type: o.type ?? 'warning' }),
  choice: (o) => showClearChatChoiceDialog(o),
  prompt: async (o) => {
    try {
      return await showPrompt(o.placeholder ?? '', o.title, {
        inputValue: o.value ?? '',
        maxlength: o.maxlength,
        rows: o.rows,
        inputType: 'textarea',
        allowEmpty: o.allowEmpty,
      })
    } catch {
      return null
    }
  },
}

const defaultToast: ActionToast = {
  success: (m) => void coreToast.success(m),
  error: (m) => void coreToast.error(m),
  warning: (m) => void coreToast.warning(m),
  info: (m) => void coreToast.info(m),
}

/** Fills what the caller left out; call inside a component's setup (the router comes from it). */
export function resolveDeps(given: Partial<ActionDeps> = {}): ActionDeps {
  const messageStore = given.messageStore ?? useMessageStore()
  let router = given.router
  if (!router) {
    const r = useRouter()
    router = {
      push: (to) => r.push(to),
      replace: (to) => r.replace(to),
      currentPath: () => r.currentRoute.value.path,
    }
  }
  return {
    router,
    messageStore,
    conversationStore: given.conversationStore ?? useConversationStore(),
    dialogs: given.dialogs ?? defaultDialogs,
    toast: given.toast ?? defaultToast,
    t: given.t ?? translate,
    now: given.now ?? (() => Date.now()),
    currentUserId: given.currentUserId ?? (() => String(messageStore.currentUserId() || currentUser()?.id || '')),
    currentUserName:
      given.currentUserName ??
      (() => {
        const u = currentUser()
        return String(u?.nickname || u?.profile?.nickname || u?.username || '')
      }),
  }
}
