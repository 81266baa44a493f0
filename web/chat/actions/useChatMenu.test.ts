import { afterEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import { conversationAPI, offlineCache } from '@/messaging'
import { chatMenuItems, useChatMenu, type MenuFlags } from './useChatMenu'
import { setChatActionServices } from './services'
import { fakeDeps } from './testFakes'

afterEach(() => {
  setChatActionServices(null)
  localStorage.clear()
})

function setup(over: { isGroup?: boolean; conversation?: Record<string, unknown>; role?: string } = {}) {
  const f = fakeDeps()
  const menu = useChatMenu({
    conversationId: ref('c1'),
    conversation: ref({ id: 'c1', targetId: over.isGroup ? 'g1' : 'peer', ...over.conversation }),
    isGroup: ref(over.isGroup ?? false),
    groupId: ref(over.isGroup ? 'g1' : ''),
    userRole: over.role === undefined ? undefined : () => over.role as string,
    deps: f.deps,
  })
  return { f, menu }
}

describe('conversation menu entries', () => {
  const base: MenuFlags = { isGroup: false, isBotChat: false, isPinned: false, isMuted: false, contact: { isContact: true, state: 'none', friendshipId: '' } }
  const keys = (over: Partial<MenuFlags>) => chatMenuItems({ ...base, ...over }).map((i) => i.key)
  const tail = ['pin', 'mute', 'search', 'background', 'clear', 'report']

  it.each([
    ['a contact', {}, ['detail', ...tail]],
    ['a stranger', { contact: { isContact: false, state: 'none' as const, friendshipId: '' } }, ['detail', 'addContact', ...tail]],
    ['a sent request', { contact: { isContact: false, state: 'sent_pending' as const, friendshipId: '' } }, ['detail', 'pendingContact', ...tail]],
    ['a received request', { contact: { isContact: false, state: 'received_pending' as const, friendshipId: 'f1' } }, ['detail', 'acceptContact', 'viewNewFriends', ...tail]],
    ['a group (never a friend question)', { isGroup: true, contact: { isContact: false, state: 'none' as const, friendshipId: '' } }, ['detail', ...tail]],
    ['a bot chat', { isBotChat: true }, ['detail', 'botStart', ...tail]],
  ])('for %s', (_label, over, expected) => {
    expect(keys(over)).toEqual(expected)
  })

  it('names pin and mute by their state and colours every entry', () => {
    const items = chatMenuItems({ ...base, isPinned: true, isMuted: true, contact: { isContact: false, state: 'sent_pending', friendshipId: '' } })
    const by = Object.fromEntries(items.map((i) => [i.key, i]))
    expect(by.pin.label).toBe('chat.menu.unpin')
    expect(by.mute.label).toBe('chat.menu.unmute')
    expect(by.pendingContact.disabled).toBe(true)
    expect(items.map((i) => i.color)).toEqual(['#007AFF', '#9ca3af', '#FF9500', '#8E8E93', '#5856D6', '#34C759', '#FF3B30', '#FF2D55'])
  })
})

describe('clearing the history', () => {
  it.each([
    ['a group owner clearing for everyone', { isGroup: true, role: 'owner' }, 'all', false, 'chat.clear.successAllGroup'],
    ['a group admin clearing for himself', { isGroup: true, role: 'admin' }, 'self', true, 'chat.clear.successSelf'],
    ['a private chat cleared for both', { isGroup: false }, 'both', false, 'chat.clear.successBoth'],
    ['a private chat cleared for oneself', { isGroup: false }, 'self', true, 'chat.clear.successSelf'],
  ])('%s', async (_label, who, choice, onlySelf, success) => {
    const clear = vi.spyOn(conversationAPI, 'clearConversationMessages').mockResolvedValue({ success: true, message: '' })
    const cache = vi.spyOn(offlineCache, 'clearConversation').mockResolvedValue()
    const { f, menu } = setup(who)
    f.dialogs.choice.mockResolvedValue(choice)
    await menu.handleMenuAction('clear')
    expect(f.dialogs.choice).toHaveBeenCalledTimes(1)
    expect(f.dialogs.choice.mock.calls[0][0].options.map((o) => o.value)).toEqual(who.isGroup ? ['self', 'all'] : ['self', 'both'])
    expect(f.dialogs.confirm).toHaveBeenCalledTimes(1)
    expect(clear).toHaveBeenCalledWith('c1', onlySelf)
    expect(f.messageStore.clearConversationMessages).toHaveBeenCalledWith('c1', 'pages.messages.historyCleared')
    expect(cache).toHaveBeenCalledWith('c1')
    expect(f.toast.success).toHaveBeenCalledWith(success)
  })

  it('gives a plain member no choice: he confirms and clears only for himself', async () => {
    const clear = vi.spyOn(conversationAPI, 'clearConversationMessages').mockResolvedValue({ success: true, message: '' })
    vi.spyOn(offlineCache, 'clearConversation').mockResolvedValue()
    const { f, menu } = setup({ isGroup: true, role: 'member' })
    await menu.handleMenuAction('clear')
    expect(f.dialogs.choice).not.toHaveBeenCalled()
    expect(f.dialogs.confirm.mock.calls[0][0]).toMatchObject({ message: 'chat.clear.confirmMember', title: 'chat.clear.titleDefault' })
    expect(clear).toHaveBeenCalledWith('c1', true)
  })

  it("reads the role from the conversation's userRole when the page gives no reader", async () => {
    vi.spyOn(conversationAPI, 'clearConversationMessages').mockResolvedValue({ success: true, message: '' })
    const { f, menu } = setup({ isGroup: true, conversation: { userRole: 'owner' } })
    await menu.handleMenuAction('clear')
    expect(f.dialogs.choice).toHaveBeenCalledTimes(1)
  })

  it('does nothing when a dialog is dismissed, and keeps the messages when the service refuses', async () => {
    const clear = vi.spyOn(conversationAPI, 'clearConversationMessages').mockResolvedValue({ success: false, message: '无权限' })
    const dismissed = setup({ isGroup: true, role: 'owner' })
    await dismissed.menu.handleMenuAction('clear')
    dismissed.f.dialogs.choice.mockResolvedValue('all')
    dismissed.f.dialogs.confirm.mockResolvedValue(false)
    await dismissed.menu.handleMenuAction('clear')
    expect(clear).not.toHaveBeenCalled()

    const refused = setup({ isGroup: false })
    refused.f.dialogs.choice.mockResolvedValue('both')
    await refused.menu.handleMenuAction('clear')
    expect(refused.f.messageStore.clearConversationMessages).not.toHaveBeenCalled()
    expect(refused.f.toast.error).toHaveBeenCalledWith('无权限')
  })
})

describe('loading the conversation', () => {
  it.each([
    ['a dissolved group', { type: 'group', status: 'dissolved' }, 'chat.toast.groupDismissed'],
    ['a group the user was removed from', { type: 'group', participants: [{ userId: 'me', isActive: false }] }, 'chat.toast.removedFromGroup'],
  ])('leaves %s for the list', async (_label, data, notice) => {
    vi.spyOn(conversationAPI, 'getConversation').mockResolvedValue({ success: true, message: '', data: { conversationId: 'c1', ...data } })
    const { f, menu } = setup({ conversation: { targetId: '' } })
    await menu.loadConversationInfo()
    expect(f.toast.warning).toHaveBeenCalledWith(notice)
    expect(f.conversationStore.removeConversation).toHaveBeenCalledWith('c1')
    expect(f.messageStore.deleteConversation).toHaveBeenCalledWith('c1')
    expect(f.router.replace).toHaveBeenCalledWith('/messages')
  })

  it('names a deleted peer before leaving', async () => {
    vi.spyOn(conversationAPI, 'getConversation').mockResolvedValue({ success: false, message: 'User DEACTIVATED', status: 403 })
    const { f, menu } = setup({ conversation: { targetId: '' } })
    await menu.loadConversationInfo()
    expect(f.toast.error).toHaveBeenCalledWith('message.errors.targetUserDeleted')
    expect(f.router.replace).toHaveBeenCalledWith('/messages')
  })

  it('adds the record to both stores with the role, and is not repeated for a conversation that has its target', async () => {
    const get = vi.spyOn(conversationAPI, 'getConversation').mockResolvedValue({
      success: true,
      message: '',
      data: { conversationId: 'c1', type: 'group', userRole: 'admin', participantCount: 3, groupInfo: { groupId: 'g9', groupName: '项目组' } },
    })
    const { f, menu } = setup({ conversation: { targetId: '' } })
    await menu.loadConversationInfo()
    expect(get).toHaveBeenCalledWith('c1', { includeGroupBotCommands: true })
    const record = f.details.get('c1')
    expect(record).toMatchObject({ id: 'c1', conversationType: 'group', name: '项目组', targetId: 'g9', memberCount: 3, userRole: 'admin' })
    expect(f.messageStore.addConversation).toHaveBeenCalledWith(expect.objectContaining({ userRole: 'admin' }))
    await menu.loadConversationInfo()
    expect(get).toHaveBeenCalledTimes(1)
  })
})

describe('contact state and friend requests', () => {
  it('finds a pending request the user sent, and one received with its friendship id', async () => {
    const contacts = vi.fn(async () => ({ success: true, message: '', data: { friends: [{ userId: 'other' }], colleagues: [] } }))
    const requests = vi.fn(async (q: { type: string }) => ({
      success: true,
      message: '',
      data: { items: q.type === 'received' ? [{ userId: 'peer', status: 'pending', friendshipId: 'f7' }] : [{ userId: 'peer', status: 'rejected' }] },
    }))
    setChatActionServices({ getContacts: contacts, getFriendRequests: requests })
    const { menu } = setup()
    await menu.checkIsContact()
    expect(menu.isContact.value).toBe(false)
    expect(menu.menuItems.value.map((i) => i.key)).toContain('acceptContact')

    const accept = vi.fn(async () => ({ success: true, message: '' }))
    setChatActionServices({ handleFriendRequest: accept })
    await menu.handleMenuAction('acceptContact')
    expect(accept).toHaveBeenCalledWith('f7', 'accept')
    expect(menu.isContact.value).toBe(true)
  })

  it('keeps the peer a contact when the contacts cannot be read', async () => {
    setChatActionServices({ getContacts: async () => ({ success: false, message: 'x' }) })
    const { menu } = setup()
    await menu.checkIsContact()
    expect(menu.isContact.value).toBe(true)
  })

  it('a request the service says is waiting counts as sent', async () => {
    const add = vi.fn(async () => ({ success: false, message: '好友申请已发送，等待对方验证' }))
    setChatActionServices({ addFriend: add })
    const { f, menu } = setup()
    await menu.handleMenuAction('addContact')
    expect(add).toHaveBeenCalledWith({ friendId: 'peer', requestMessage: '你好，我是小明', source: 'chat' })
    expect(f.toast.warning).toHaveBeenCalled()
    expect(menu.contactState.value).toBe('sent_pending')
  })
})

describe('chat background', () => {
  it('uses the service value, else the device copy (written to the service once)', async () => {
    const get = vi.spyOn(conversationAPI, 'getConversationBackground').mockResolvedValue({ success: true, message: '', data: { background: null } })
    const set = vi.spyOn(conversationAPI, 'setConversationBackground').mockResolvedValue({ success: true, message: '' })
    localStorage.setItem('chat_background_c1', '#E6E6FA')
    const { menu } = setup()
    await menu.loadChatBackground()
    expect(menu.chatBackground.value).toBe('#E6E6FA')
    expect(menu.chatBackgroundStyle.value).toEqual({ backgroundColor: '#E6E6FA' })
    expect(set).toHaveBeenCalledTimes(1)
    await menu.loadChatBackground()
    expect(get).toHaveBeenCalledTimes(1)
  })

  it('shows the default for a stored value it cannot trust', async () => {
    vi.spyOn(conversationAPI, 'getConversationBackground').mockResolvedValue({ success: true, message: '', data: { background: 'red;}body{display:none' } })
    const { menu } = setup()
    await menu.loadChatBackground()
    expect(menu.chatBackgroundStyle.value).toEqual({})
  })

  it('saves a choice and the default', async () => {
    const set = vi.spyOn(conversationAPI, 'setConversationBackground').mockResolvedValue({ success: true, message: '' })
    const { f, menu } = setup()
    await menu.handleBackgroundConfirm('#98FB98')
    expect(set).toHaveBeenLastCalledWith('c1', '#98FB98')
    expect(f.toast.success).toHaveBeenLastCalledWith('chat.toast.backgroundSet')
    await menu.handleBackgroundClear()
    expect(set).toHaveBeenLastCalledWith('c1', null)
    expect(f.toast.success).toHaveBeenLastCalledWith('chat.toast.backgroundReset')
    expect(menu.chatBackground.value).toBe('')
  })
})

describe('opening the detail', () => {
  // The page's conversation follows the stores, so a loaded record brings its target in.
  function detailSetup(isGroup: boolean, start: Record<string, unknown>) {
    const f = fakeDeps()
    f.details.set('c1', { id: 'c1', ...start })
    const conversation = ref<Record<string, unknown> | null>(null)
    const sync = () => (conversation.value = { ...(f.details.get('c1') ?? {}) })
    sync()
    f.conversationStore.addOrUpdateConversation.mockImplementation((item: Record<string, unknown>) => {
      f.details.set(String(item.id), { ...(f.details.get(String(item.id)) ?? {}), ...item })
      sync()
    })
    const menu = useChatMenu({ conversationId: ref('c1'), conversation, isGroup: ref(isGroup), groupId: ref(''), deps: f.deps })
    return { f, menu }
  }

  it.each([
    ['a private chat opens the peer', false, { targetId: 'u42' }, null, '/contact/u42'],
    ['a group opens its detail with the conversation', true, { targetId: 'g7' }, null, { path: '/group-detail/g7', query: { conversationId: 'c1' } }],
    ['a group prefers its group id', true, { groupId: 'g8', targetId: 'x' }, null, { path: '/group-detail/g8', query: { conversationId: 'c1' } }],
    ['a private chat without a target loads the conversation first', false, {}, { conversationId: 'c1', type: 'private', targetId: 'u9' }, '/contact/u9'],
    ['a private chat the service names no peer for falls back to the conversation id', false, {}, { conversationId: 'c1', type: 'private' }, '/contact/c1'],
  ])('%s', async (_what, isGroup, start, reply, target) => {
    const get = vi.spyOn(conversationAPI, 'getConversation').mockResolvedValue({ success: true, message: '', data: reply ?? {} })
    setChatActionServices({ ensureAccessToken: async () => true })
    const { f, menu } = detailSetup(isGroup, start)
    await menu.handleMenuAction('detail')
    expect(get).toHaveBeenCalledTimes(reply ? 1 : 0)
    expect(f.router.push.mock.calls).toEqual([[target]])
    expect(menu.showMenu.value).toBe(false)
  })

  it('without a token goes nowhere and says why', async () => {
    setChatActionServices({ ensureAccessToken: async () => false })
    const { f, menu } = detailSetup(false, { targetId: 'u42' })
    await menu.showDetail()
    expect(f.router.push).not.toHaveBeenCalled()
    expect(f.toast.error).toHaveBeenCalledWith('common.auth.tokenRefreshFailed')
  })

  it('a second tap while the first navigation runs is ignored', async () => {
    let release = () => {}
    const gate = new Promise<boolean>((r) => (release = () => r(true)))
    setChatActionServices({ ensureAccessToken: () => gate })
    const { f, menu } = detailSetup(false, { targetId: 'u42' })
    const first = menu.showDetail()
    await menu.showDetail()
    release()
    await first
    expect(f.router.push).toHaveBeenCalledTimes(1)
    await menu.showDetail()
    expect(f.router.push).toHaveBeenCalledTimes(2)
  })
})
