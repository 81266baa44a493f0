// The message context menu: opening it (right-click, long press), keeping it inside the window,
// and what each entry does.
import { computed, onBeforeUnmount, getCurrentInstance, reactive, type Ref } from 'vue'
import { messageAPI, offlineCache } from '@/messaging'
import type { Message } from '@/models/message'
import { copyToClipboard } from './clipboard'
import { resolveDeps, type ActionDeps } from './deps'
import {
  clampMenuPosition,
  copyableText,
  isUnsent,
  messageMenuEntries,
  messageText,
  readersOf,
  reportedUserOf,
  type MessageMenuKey,
} from './messageMenu'
import { chatActionServices } from './services'

export const LONG_PRESS_MS = 500
export const LONG_PRESS_SLOP_PX = 10
/** Lets the menu's closing animation finish before the next overlay opens. */
export const FOLLOW_UP_DELAY_MS = 450

function fromTouch(event: MouseEvent): boolean {
  if ((event as Partial<PointerEvent>).pointerType === 'touch') return true
  return (event as { sourceCapabilities?: { firesTouchEvents?: boolean } | null }).sourceCapabilities?.firesTouchEvents === true
}

export interface MessageContextMenuOptions {
  conversationId: Ref<string>
  isGroup: Ref<boolean>
  /** While true the menu does not open. */
  isMultiSelectMode?: Ref<boolean>
  onQuote?: (message: Message) => void
  onEnterMultiSelect?: (messageId: string) => void
  deps?: Partial<ActionDeps>
}

export interface ReadersModalState {
  visible: boolean
  messageId: string
  initialReaders: unknown[]
}

export function useMessageContextMenu(opts: MessageContextMenuOptions) {
  const deps = resolveDeps(opts.deps)
  const { t, toast, messageStore, router } = deps

  const messageContextMenu = reactive<{ visible: boolean; x: number; y: number; message: Message | null }>({ visible: false, x: 0, y: 0, message: null })
  const readersModal = reactive<ReadersModalState>({ visible: false, messageId: '', initialReaders: [] })
  const timers = new Set<ReturnType<typeof setTimeout>>()
  const later = (fn: () => void, ms: number) => {
    const id = setTimeout(() => {
      timers.delete(id)
      fn()
    }, ms)
    timers.add(id)
  }

  const ctx = () => ({ currentUserId: deps.currentUserId(), isGroup: opts.isGroup.value, now: deps.now() })
  const menuEntries = computed(() => {
    const m = messageContextMenu.message
    if (!m) return []
    return messageMenuEntries(m, ctx()).map((e) => ({ ...e, text: t(e.label, e.params) }))
  })
  const showReadStatusInMenu = computed(() => menuEntries.value.some((e) => e.key === 'readers'))
  const readCountInMenu = computed(() => (messageContextMenu.message ? readersOf(messageContextMenu.message).length : 0))

  function showMessageContextMenu(x: number, y: number, message: Message): void {
    if (opts.isMultiSelectMode?.value) return
    messageContextMenu.message = message
    messageContextMenu.x = x
    messageContextMenu.y = y
    messageContextMenu.visible = true
  }

  function openMessageContextMenu(event: MouseEvent, message: Message): void {
    event.preventDefault?.()
    // A browser's own long-press menu event is not a right-click: for touches the hold below
    // decides (500 ms, 10 px), with its own tolerance rather than the browser's.
    if (fromTouch(event)) return
    showMessageContextMenu(event.clientX, event.clientY, message)
  }

  function closeMessageContextMenu(): void {
    messageContextMenu.visible = false
    messageContextMenu.message = null
  }

  /** Called by the menu after it rendered, with its element: keeps it 12 px inside the window. */
  function placeMessageContextMenu(el: HTMLElement | null): void {
    if (!el || !messageContextMenu.visible) return
    const rect = el.getBoundingClientRect()
    const p = clampMenuPosition(messageContextMenu.x, messageContextMenu.y, rect.width, rect.height, window.innerWidth, window.innerHeight)
    messageContextMenu.x = p.x
    messageContextMenu.y = p.y
  }

  // ---- long press

  let press: { timer: ReturnType<typeof setTimeout>; x: number; y: number } | null = null
  let openedByPress = false

  function cancelPress(): void {
    if (press) clearTimeout(press.timer)
    press = null
  }

  function handleMessageTouchStart(event: TouchEvent, message: Message): void {
    // File bubbles have a long press of their own.
    if (message.messageType === 'file' || opts.isMultiSelectMode?.value) return
    const touch = event.touches[0]
    if (!touch) return
    cancelPress()
    const x = touch.clientX
    const y = touch.clientY
    press = {
      x,
      y,
      timer: setTimeout(() => {
        press = null
        openedByPress = true
        showMessageContextMenu(x, y, message)
        try {
          navigator.vibrate?.(50)
        } catch {
          /* no vibration here */
        }
      }, LONG_PRESS_MS),
    }
  }

  function handleMessageTouchMove(event: TouchEvent): void {
    if (!press) return
    const touch = event.touches[0]
    if (!touch) return
    if (Math.hypot(touch.clientX - press.x, touch.clientY - press.y) > LONG_PRESS_SLOP_PX) cancelPress()
  }

  /** Lifting the finger that opened the menu over an entry chooses it; other lifts are swallowed. */
  function handleMessageTouchEnd(event: TouchEvent): void {
    cancelPress()
    if (!messageContextMenu.visible || !openedByPress) return
    openedByPress = false
    event.preventDefault?.()
    const touch = event.changedTouches?.[0]
    if (!touch || typeof document.elementFromPoint !== 'function') return
    const hit = document.elementFromPoint(touch.clientX, touch.clientY)
    const key = hit?.closest?.('[data-menu-key]')?.getAttribute('data-menu-key')
    if (key) void handleMenuEntry(key as MessageMenuKey)
  }

  // ---- entries

  /** Runs an entry for the menu's message; the menu closes first. */
  async function handleMenuEntry(key: MessageMenuKey): Promise<void> {
    const message = messageContextMenu.message
    closeMessageContextMenu()
    if (!message) return
    switch (key) {
      case 'copy':
        return handleCopyMessage(message)
      case 'edit':
        return handleEditMessage(message)
      case 'quote':
        return opts.onQuote?.(message)
      case 'forward':
        return handleForwardMessage(message)
      case 'favorite':
        return handleFavoriteMessage(message)
      case 'readers':
        return handleShowReaders(message)
      case 'multiSelect':
        return handleEnterMultiSelect(message)
      case 'report':
        return handleReportMessage(message)
      case 'recall':
        return handleRecallMessage(message)
      case 'delete':
        return handleDeleteMessage(message)
    }
  }

  async function handleCopyMessage(message: Message): Promise<void> {
    const text = copyableText(message)
    if (!text) return void toast.warning(t('chat.toast.cannotCopyMessage'))
    if (await copyToClipboard(text)) toast.success(t('chat.toast.copiedToClipboard'))
    else toast.error(t('chat.toast.copyFailedRetry'))
  }

  async function handleEditMessage(message: Message): Promise<void> {
    const type = message.messageType || 'text'
    if (type !== 'text' && type !== 'rich-text') return void toast.warning(t('chat.toast.messageEditTypeNotAllowed'))
    if (isUnsent(message)) return void toast.warning(t('chat.toast.messageEditAfterSend'))
    const entered = await deps.dialogs.prompt({ title: t('chat.editMessage.title'), placeholder: t('chat.editMessage.hint'), value: messageText(message), rows: 4 })
    if (entered === null) return
    const text = entered.trim()
    if (!text) return void toast.warning(t('chat.toast.messageEditContentRequired'))
    const rich = type === 'rich-text'
    const reply = await messageAPI.updateMessage(message.id, rich ? { richText: text } : { content: text })
    if (!reply.success) return void toast.error(reply.message || t('common.toast.operationFailedRetry'))
    const base = message.content && typeof message.content === 'object' ? message.content : {}
    const content = rich ? { ...base, text, richText: text } : { ...base, text }
    messageStore.updateMessage(message.conversationId || opts.conversationId.value, message.id, {
      content,
      metadata: { ...(message.metadata ?? {}), isEdited: true },
    })
    toast.success(t('chat.toast.messageEditedSuccess'))
  }

  function handleForwardMessage(message: Message): void {
    later(() => void chatActionServices().openForward([message], 'one-by-one'), FOLLOW_UP_DELAY_MS)
  }

  async function handleFavoriteMessage(message: Message): Promise<void> {
    if (isUnsent(message)) return void toast.warning(t('chat.toast.favoriteAfterSend'))
    try {
      const reply = await chatActionServices().addFavorite([message], opts.conversationId.value)
      if (reply.success) toast.success(t('chat.toast.addedToFavorites'))
      else toast.error(reply.message || t('chat.toast.favoriteFailed'))
    } catch {
      toast.error(t('chat.toast.favoriteFailed'))
    }
  }

  function handleShowReaders(message: Message): void {
    later(() => {
      readersModal.messageId = message.id
      readersModal.initialReaders = readersOf(message)
      readersModal.visible = true
    }, FOLLOW_UP_DELAY_MS)
  }

  function closeReadersModal(): void {
    readersModal.visible = false
  }

  function handleEnterMultiSelect(message: Message): void {
    opts.onEnterMultiSelect?.(message.id)
  }

  async function handleReportMessage(message: Message): Promise<void> {
    const query: Record<string, string> = { kind: 'message', conversationId: opts.conversationId.value, messageIds: message.id }
    const reported = reportedUserOf(message)
    if (reported) query.reportedUserId = reported
    await router.push({ path: `/report/${encodeURIComponent(message.id)}`, query })
  }

  async function handleRecallMessage(message: Message): Promise<void> {
    const ok = await deps.dialogs.confirm({
      message: t('chat.menu.recallSingleConfirm'),
      title: t('chat.menu.recallSingleTitle'),
      type: 'warning',
      confirmButtonText: t('chat.recallMessage'),
    })
    if (!ok) return
    const reply = await messageAPI.deleteMessage(message.id)
    if (!reply.success) return void toast.error(reply.message || t('common.toast.operationFailedRetry'))
    const cid = message.conversationId || opts.conversationId.value
    messageStore.removeMessages(cid, [message.id])
    await offlineCache.removeMessage(cid, message.id).catch(() => undefined)
    toast.success(t('chat.toast.messageRecalled'))
  }

  /** Deletes on this device only; also the answer to the file sheet's delete. */
  async function handleDeleteMessage(message: Message): Promise<void> {
    const ok = await deps.dialogs.confirm({ message: t('chat.menu.deleteSingleConfirm'), title: t('chat.menu.deleteSingleTitle'), type: 'danger' })
    if (!ok) return
    const cid = message.conversationId || opts.conversationId.value
    const unsent = String(message.id).startsWith('temp-') || message.status === 'failed' || message.status === 'sending'
    if (unsent) {
      messageStore.removeMessages(cid, [message.id])
      if (message.status === 'failed') await offlineCache.removeMessage(cid, message.id).catch(() => undefined)
    } else {
      await messageStore.markMessagesLocallyDeleted(cid, [message.id])
      messageStore.removeMessages(cid, [message.id])
    }
    toast.success(t('chat.toast.messageDeleted'))
  }

  if (getCurrentInstance()) {
    onBeforeUnmount(() => {
      cancelPress()
      for (const id of timers) clearTimeout(id)
      timers.clear()
    })
  }

  return {
    messageContextMenu,
    menuEntries,
    readersModal,
    openMessageContextMenu,
    showMessageContextMenu,
    closeMessageContextMenu,
    placeMessageContextMenu,
    handleMenuEntry,
    handleMessageTouchStart,
    handleMessageTouchMove,
    handleMessageTouchEnd,
    handleCopyMessage,
    handleEditMessage,
    handleForwardMessage,
    handleFavoriteMessage,
    handleShowReaders,
    closeReadersModal,
    handleReportMessage,
    handleRecallMessage,
    handleDeleteMessage,
    handleEnterMultiSelect,
    showReadStatusInMenu,
    readCountInMenu,
  }
}
