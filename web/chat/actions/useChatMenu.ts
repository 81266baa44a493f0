// The conversation menu behind the header's more button: its entries, what each does, the chat
// background and the loads the menu depends on (the conversation and the contact state).
import { computed, ref, type Ref } from 'vue'
import { conversationAPI, encodeChatRouteId } from '@/messaging'
import { backgroundStyle, legacyBackgroundKey } from './background'
import { chooseClearScope, clearHistory } from './clearHistory'
import { checkContact, type ContactCheck } from './contactState'
import { createConversationInfoLoader } from './conversationInfo'
import { resolveDeps, type ActionDeps } from './deps'
import { chatActionServices } from './services'

type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)
const str = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '')

export type ChatMenuKey =
  | 'detail'
  | 'botStart'
  | 'pendingContact'
  | 'acceptContact'
  | 'viewNewFriends'
  | 'addContact'
  | 'pin'
  | 'mute'
  | 'search'
  | 'background'
  | 'clear'
  | 'report'

export interface ChatMenuItem {
  key: ChatMenuKey
  label: string
  color: string
  disabled?: boolean
}

export interface ChatMenuOptions {
  conversationId: Ref<string>
  /** The page's merged conversation record. */
  conversation: Ref<Rec | null>
  isGroup: Ref<boolean>
  groupId: Ref<string>
  isBotChat?: Ref<boolean>
  /** The user's role in the group: the conversation's `userRole`, else the group store's. */
  userRole?: () => string
  /** The bot chat's start entry. */
  onBotStart?: () => void
  deps?: Partial<ActionDeps>
}

export interface MenuFlags {
  isGroup: boolean
  isBotChat: boolean
  isPinned: boolean
  isMuted: boolean
  contact: ContactCheck
}

/** The menu's entries, in order, for the conversation's state. */
export function chatMenuItems(f: MenuFlags): ChatMenuItem[] {
  const items: ChatMenuItem[] = [{ key: 'detail', label: 'chat.menu.viewDetail', color: '#007AFF' }]
  if (f.isBotChat) items.push({ key: 'botStart', label: 'chat.bot.startCommand', color: '#007AFF' })
  if (!f.isGroup && !f.contact.isContact) {
    if (f.contact.state === 'sent_pending') items.push({ key: 'pendingContact', label: 'chat.menu.pendingContact', color: '#9ca3af', disabled: true })
    else if (f.contact.state === 'received_pending') {
      items.push({ key: 'acceptContact', label: 'chat.menu.acceptContact', color: '#22c55e' })
      items.push({ key: 'viewNewFriends', label: 'chat.menu.viewNewFriends', color: '#3b82f6' })
    } else items.push({ key: 'addContact', label: 'chat.menu.addFriend', color: '#22c55e' })
  }
  items.push(
    { key: 'pin', label: f.isPinned ? 'chat.menu.unpin' : 'chat.menu.pinChat', color: '#FF9500' },
    { key: 'mute', label: f.isMuted ? 'chat.menu.unmute' : 'chat.menu.mute', color: '#8E8E93' },
    { key: 'search', label: 'chat.menu.searchHistory', color: '#5856D6' },
    { key: 'background', label: 'chat.menu.setBackground', color: '#34C759' },
    { key: 'clear', label: 'chat.menu.clearHistory', color: '#FF3B30' },
    { key: 'report', label: 'chat.menu.report', color: '#FF2D55' },
  )
  return items
}

export function useChatMenu(opts: ChatMenuOptions) {
  const deps = resolveDeps(opts.deps)
  const { t, toast, router, messageStore, conversationStore } = deps
  const info = createConversationInfoLoader(deps)

  const showMenu = ref(false)
  const showBackgroundPicker = ref(false)
  const chatBackground = ref<string>('')
  const chatBackgroundStyle = computed(() => backgroundStyle(chatBackground.value))
  const contact = ref<ContactCheck>({ isContact: true, state: 'none', friendshipId: '' })
  const isContact = computed(() => contact.value.isContact)

  const listEntry = () => messageStore.conversations.find((c) => c.id === opts.conversationId.value)
  const conv = (): Rec => opts.conversation.value ?? {}

  const menuItems = computed(() =>
    chatMenuItems({
      isGroup: opts.isGroup.value,
      isBotChat: opts.isBotChat?.value === true,
      isPinned: (listEntry()?.isPinned ?? conv().isPinned) === true,
      isMuted: conv().isMuted === true || (isRec(conv().userSettings) && (conv().userSettings as Rec).muted === true) || listEntry()?.isMuted === true,
      contact: contact.value,
    }).map((item) => ({ ...item, label: t(item.label) })),
  )

  function showMore(): void {
    showMenu.value = true
  }
  function closeMenu(): void {
    showMenu.value = false
  }

  const lacksTarget = () => !str(conv().targetId)
  async function loadConversationInfo(): Promise<void> {
    await info.load(opts.conversationId.value)
  }

  // ---- contact state

  async function checkIsContact(): Promise<void> {
    const c = conv()
    const peer = !opts.isGroup.value ? str(c.targetId) : ''
    contact.value = await checkContact(peer, contact.value)
  }

  // ---- detail

  let detailRunning = false
  async function showDetail(): Promise<void> {
    if (detailRunning) return
    detailRunning = true
    try {
      if (!(await chatActionServices().ensureAccessToken())) {
        toast.error(t('common.auth.tokenRefreshFailed'))
        return
      }
      if (lacksTarget()) await loadConversationInfo()
      const c = conv()
      const id = opts.conversationId.value
      if (opts.isGroup.value) {
        const groupInfo = isRec(c.groupInfo) ? c.groupInfo : {}
        let groupId = str(c.groupId) || str(c.targetId) || str(groupInfo.groupId)
        if (!groupId) {
          const stored = conversationStore.getConversationById(id) ?? listEntry()
          groupId = str(stored?.groupId) || str(stored?.targetId)
        }
        await router.push({ path: `/group-detail/${encodeURIComponent(groupId || id)}`, query: { conversationId: id } })
      } else {
        await router.push(`/contact/${encodeURIComponent(str(c.targetId) || id)}`)
      }
    } finally {
      detailRunning = false
    }
  }

  // ---- pin, mute

  async function togglePin(): Promise<void> {
    const id = opts.conversationId.value
    const next = !(listEntry()?.isPinned ?? conv().isPinned === true)
    try {
      const reply = await conversationAPI.pinConversation(id, next)
      if (!reply.success) return void toast.error(reply.message || t('common.toast.operationFailed'))
      if (next) await messageStore.pinConversation(id)
      else await messageStore.unpinConversation(id)
      conversationStore.addOrUpdateConversation({ id, isPinned: next })
      toast.success(t(next ? 'chat.toast.pinned' : 'chat.toast.unpinned'))
    } catch {
      toast.error(t('common.toast.operationFailedRetry'))
    }
  }

  async function toggleMute(): Promise<void> {
    const id = opts.conversationId.value
    const c = conv()
    const muted = c.isMuted === true || (isRec(c.userSettings) && (c.userSettings as Rec).muted === true)
    const next = !muted
    try {
      const reply = await conversationAPI.muteConversation(id, next)
      if (!reply.success) return void toast.error(reply.message || t('common.toast.operationFailed'))
      await messageStore.updateConversation(id, { isMuted: next })
      const settings = isRec(c.userSettings) ? c.userSettings : {}
      conversationStore.addOrUpdateConversation({ id, isMuted: next, userSettings: { ...settings, muted: next } })
      toast.success(t(next ? 'chat.toast.muteOn' : 'chat.toast.muteOff'))
    } catch {
      toast.error(t('common.toast.operationFailedRetry'))
    }
  }

  // ---- report

  async function report(): Promise<void> {
    if (lacksTarget()) await loadConversationInfo()
    const c = conv()
    const id = opts.conversationId.value
    if (opts.isGroup.value) {
      const groupId = opts.groupId.value || str(c.groupId) || str(c.targetId)
      if (!groupId) return void toast.error(t('chat.toast.groupIdNotFound'))
      await router.push({ path: `/report/${encodeURIComponent(groupId)}`, query: { kind: 'group', conversationId: id } })
    } else {
      const target = str(c.targetId)
      if (!target) return void toast.error(t('chat.toast.userIdNotFound'))
      await router.push({ path: `/report/${encodeURIComponent(target)}`, query: { kind: 'user', conversationId: id } })
    }
  }

  // ---- friends

  function peerId(): string {
    const c = conv()
    const me = deps.currentUserId()
    const direct = str(c.targetId) || (isRec(c.target) ? str(c.target.id) : '') || str(c.participantId)
    if (direct) return direct
    for (const list of [c.participants, c.members]) {
      if (!Array.isArray(list)) continue
      for (const p of list) {
        const id = isRec(p) ? str(p.userId) || str(p.id) : str(p)
        if (id && id !== me) return id
      }
    }
    return ''
  }

  async function addContact(): Promise<void> {
    if (!opts.conversation.value) return void toast.error(t('chat.toast.cannotGetConversation'))
    const friendId = peerId()
    if (!friendId) return void toast.error(t('chat.toast.cannotGetUser'))
    try {
      const reply = await chatActionServices().addFriend({ friendId, requestMessage: `你好，我是${deps.currentUserName()}`, source: 'chat' })
      if (reply.success) {
        if (isRec(reply.data) && reply.data.status === 'accepted') {
          toast.success(t('addFriend.botAdded'))
          contact.value = { isContact: true, state: 'none', friendshipId: '' }
          void chatActionServices().getContacts()
        } else {
          toast.success(t('chat.toast.friendRequestSent'))
          contact.value = { isContact: false, state: 'sent_pending', friendshipId: '' }
        }
        return
      }
      const text = reply.message || ''
      if (/已发送|等待/.test(text)) {
        toast.warning(text)
        contact.value = { isContact: false, state: 'sent_pending', friendshipId: '' }
      } else toast.error(text || '发送请求失败')
    } catch (e) {
      toast.error((e instanceof Error && e.message) || '操作失败，请重试')
    }
  }

  async function acceptContact(): Promise<void> {
    const id = contact.value.friendshipId
    if (!id) return void toast.error(t('chat.toast.missingFriendApplyInfo'))
    try {
      const svc = chatActionServices()
      const reply = await svc.handleFriendRequest(id, 'accept')
      if (!reply.success) return void toast.error(reply.message || t('common.toast.operationFailedRetry'))
      contact.value = { isContact: true, state: 'none', friendshipId: '' }
      await Promise.allSettled([svc.getContacts(), svc.getFriendRequests({ type: 'received', page: 1, limit: 50 }), messageStore.fetchConversations({ page: 1, limit: 50 })])
      toast.success(t('chat.toast.verified'))
    } catch (e) {
      toast.error((e instanceof Error && e.message) || t('common.toast.operationFailedRetry'))
    }
  }

  // ---- clearing

  function role(): string {
    if (opts.userRole) return opts.userRole()
    const c = conv()
    return str(c.userRole) || str(c.role)
  }

  async function clearChat(): Promise<void> {
    const scope = await chooseClearScope(deps, opts.isGroup.value, role())
    if (!scope) return
    await clearHistory(deps, opts.conversationId.value, scope)
  }

  // ---- background

  let backgroundLoading = false
  let backgroundLoadedFor = ''
  async function loadChatBackground(): Promise<void> {
    const id = opts.conversationId.value
    if (!id || backgroundLoading || backgroundLoadedFor === id) return
    backgroundLoading = true
    let stored = ''
    try {
      stored = localStorage.getItem(legacyBackgroundKey(id)) ?? ''
    } catch {
      stored = ''
    }
    try {
      const reply = await conversationAPI.getConversationBackground(id)
      if (reply.success) {
        const data = isRec(reply.data) ? reply.data : {}
        const value = str(data.background) || (isRec(data.data) ? str(data.data.background) : '')
        if (value) chatBackground.value = value
        else if (stored) {
          chatBackground.value = stored
          void conversationAPI.setConversationBackground(id, stored)
        } else chatBackground.value = ''
      } else chatBackground.value = stored
      backgroundLoadedFor = id
    } catch {
      chatBackground.value = stored
    } finally {
      backgroundLoading = false
    }
  }

  function openBackgroundPicker(): void {
    showBackgroundPicker.value = true
  }

  async function saveBackground(value: string | null): Promise<void> {
    const id = opts.conversationId.value
    const reply = await conversationAPI.setConversationBackground(id, value)
    if (!reply.success) return void toast.error(reply.message || t('chat.toast.setFailed'))
    chatBackground.value = value ?? ''
    showBackgroundPicker.value = false
    toast.success(t(value ? 'chat.toast.backgroundSet' : 'chat.toast.backgroundReset'))
  }

  const handleBackgroundConfirm = (value: string | null) => saveBackground(value || null)
  const handleBackgroundClear = () => saveBackground(null)

  // ---- dispatch

  async function handleMenuAction(key: ChatMenuKey | string): Promise<void> {
    closeMenu()
    switch (key) {
      case 'detail':
        return showDetail()
      case 'botStart':
        return opts.onBotStart?.()
      case 'pin':
        return togglePin()
      case 'mute':
        return toggleMute()
      case 'search':
        return void router.push({ path: '/chat-search', query: { conversationId: encodeChatRouteId(opts.conversationId.value) } })
      case 'background':
        return openBackgroundPicker()
      case 'clear':
        return clearChat()
      case 'report':
        return report()
      case 'addContact':
        return addContact()
      case 'acceptContact':
        return acceptContact()
      case 'viewNewFriends':
        return void router.push('/new-friends')
      default:
        return
    }
  }

  return {
    showMenu,
    showBackgroundPicker,
    chatBackground,
    chatBackgroundStyle,
    isContact,
    contactState: computed(() => contact.value.state),
    menuItems,
    showMore,
    closeMenu,
    handleMenuAction,
    openBackgroundPicker,
    handleBackgroundConfirm,
    handleBackgroundClear,
    loadChatBackground,
    checkIsContact,
    loadConversationInfo,
    showDetail,
  }
}
