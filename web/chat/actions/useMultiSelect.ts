// Multi-select: up to 100 messages picked in the list, and what the bar does with them.
import { computed, ref, type Ref } from 'vue'
import { offlineCache } from '@/messaging'
import { timeOf, type Message } from '@/models/message'
import { resolveDeps, type ActionDeps } from './deps'
import { buildAggregatedRecords, buildAggregatedSummary, getMessagePreview as previewOf, getSenderName } from '../forward/builders'
import { chooseForwardMode } from './forwardModeDialog'
import { isOwnMessage, isUnsent, reportedUserOf } from './messageMenu'
import { chatActionServices, type ForwardMode } from './services'

export const MAX_SELECTION = 100

export interface MultiSelectOptions {
  conversationId: Ref<string>
  /** The conversation's title, naming a selection kept as a favourite. */
  title?: Ref<string>
  /** Asks for the forward mode; the default is the mode dialog. */
  chooseForwardMode?: (count: number) => Promise<ForwardMode | null>
  deps?: Partial<ActionDeps>
}

export function useMultiSelect(opts: MultiSelectOptions) {
  const deps = resolveDeps(opts.deps)
  const { t, toast, messageStore, router } = deps
  const askMode = opts.chooseForwardMode ?? chooseForwardMode

  const isMultiSelectMode = ref(false)
  const selectedMessageIds = ref<Set<string>>(new Set())
  const forwardMode = ref<ForwardMode>('one-by-one')
  const selectedCount = computed(() => selectedMessageIds.value.size)
  const hasNoSelection = computed(() => selectedMessageIds.value.size === 0)

  /** The selected messages as the store holds them, oldest first. */
  const selectedMessages = computed<Message[]>(() => {
    const ids = selectedMessageIds.value
    return messageStore
      .getMessagesByConversationId(opts.conversationId.value)
      .filter((m) => ids.has(m.id))
      .sort((a, b) => timeOf(a.timestamp) - timeOf(b.timestamp))
  })

  function enterMultiSelectMode(messageId?: string): void {
    isMultiSelectMode.value = true
    selectedMessageIds.value = new Set(messageId ? [messageId] : [])
  }

  function exitMultiSelectMode(): void {
    isMultiSelectMode.value = false
    selectedMessageIds.value = new Set()
  }

  function isMessageSelected(id: string): boolean {
    return selectedMessageIds.value.has(id)
  }

  function toggleMessageSelect(id: string): void {
    const next = new Set(selectedMessageIds.value)
    if (next.has(id)) next.delete(id)
    else {
      if (next.size >= MAX_SELECTION) {
        toast.warning(t('chat.multiSelect.maxLimit', { n: MAX_SELECTION }))
        return
      }
      next.add(id)
    }
    selectedMessageIds.value = next
  }

  async function handleMultiForward(): Promise<void> {
    if (hasNoSelection.value) return void toast.warning(t('chat.multiSelect.noSelection'))
    const mode = await askMode(selectedCount.value)
    if (!mode) return
    forwardMode.value = mode
    const done = await chatActionServices().openForward(selectedMessages.value, mode)
    if (done) exitMultiSelectMode()
  }

  async function handleMultiFavorite(): Promise<void> {
    const n = selectedCount.value
    if (!n) return void toast.warning(t('chat.multiSelect.noSelection'))
    const ok = await deps.dialogs.confirm({ message: t('chat.multiSelect.favoriteConfirm', { n }), title: t('chat.multiSelect.favoriteTitle'), type: 'info' })
    if (!ok) return
    try {
      const reply = await chatActionServices().addFavorite(selectedMessages.value, opts.conversationId.value, opts.title?.value ?? '')
      if (reply.success) toast.success(t('chat.multiSelect.favoriteSuccess', { n }))
      else toast.error(reply.message || t('chat.multiSelect.favoriteFailed'))
    } catch {
      toast.error(t('chat.multiSelect.favoriteFailed'))
    }
    exitMultiSelectMode()
  }

  async function handleMultiReport(): Promise<void> {
    const me = deps.currentUserId()
    const others = selectedMessages.value.filter((m) => !isOwnMessage(m, me))
    if (!others.length) return void toast.warning(t('chat.multiSelect.noOtherMessages'))
    exitMultiSelectMode()
    const query: Record<string, string> = { kind: 'message', conversationId: opts.conversationId.value, messageIds: others.map((m) => m.id).join(',') }
    const reported = reportedUserOf(others[0])
    if (reported) query.reportedUserId = reported
    await router.push({ path: `/report/${encodeURIComponent(others[0].id)}`, query })
  }

  async function handleMultiDelete(): Promise<void> {
    const n = selectedCount.value
    if (!n) return void toast.warning(t('chat.multiSelect.noSelection'))
    const ok = await deps.dialogs.confirm({
      message: t('chat.multiSelect.deleteConfirm', { n }),
      title: t('chat.multiSelect.deleteTitle'),
      type: 'danger',
      confirmButtonText: t('chat.contextMenu.delete'),
    })
    if (!ok) return
    const cid = opts.conversationId.value
    const chosen = selectedMessages.value
    try {
      const sent = chosen.filter((m) => !isUnsent(m) && m.status !== 'failed').map((m) => m.id)
      if (sent.length) await messageStore.markMessagesLocallyDeleted(cid, sent)
      messageStore.removeMessages(cid, chosen.map((m) => m.id))
      await Promise.all(chosen.map((m) => offlineCache.removeMessage(cid, m.id).catch(() => undefined)))
      toast.success(t('chat.multiSelect.deleteSuccess', { n }))
    } catch {
      toast.error(t('chat.multiSelect.deleteFailed'))
    }
    exitMultiSelectMode()
  }

  const getMessagePreview = (message: Message): string => previewOf(message, t)

  return {
    isMultiSelectMode,
    selectedMessageIds,
    selectedCount,
    hasNoSelection,
    selectedMessages,
    forwardMode,
    enterMultiSelectMode,
    exitMultiSelectMode,
    toggleMessageSelect,
    isMessageSelected,
    handleMultiForward,
    handleMultiFavorite,
    handleMultiReport,
    handleMultiDelete,
    getMessagePreview,
    getSenderName,
    buildAggregatedRecords: (messages: Message[]) => buildAggregatedRecords(messages, t),
    buildAggregatedSummary: (messages: Message[]) => buildAggregatedSummary(messages, t),
  }
}

export type MultiSelect = ReturnType<typeof useMultiSelect>
