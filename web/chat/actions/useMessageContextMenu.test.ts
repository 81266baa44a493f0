import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import { messageAPI, offlineCache } from '@/messaging'
import { useMessageContextMenu } from './useMessageContextMenu'
import { fakeDeps, message } from './testFakes'

function setup(multi = false) {
  const f = fakeDeps()
  const quote = vi.fn()
  const enterMulti = vi.fn()
  const menu = useMessageContextMenu({
    conversationId: ref('c1'),
    isGroup: ref(false),
    isMultiSelectMode: ref(multi),
    onQuote: quote,
    onEnterMultiSelect: enterMulti,
    deps: f.deps,
  })
  return { f, menu, quote, enterMulti }
}

const touch = (x: number, y: number) => ({ clientX: x, clientY: y }) as Touch
const touchEvent = (x: number, y: number) => ({ touches: [touch(x, y)], changedTouches: [touch(x, y)], preventDefault: vi.fn() }) as unknown as TouchEvent

beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
})

describe('opening the message menu', () => {
  it('opens at the pointer on a right-click, but not in multi-select mode', () => {
    const { menu } = setup()
    const prevent = vi.fn()
    menu.openMessageContextMenu({ clientX: 40, clientY: 60, preventDefault: prevent } as unknown as MouseEvent, message())
    expect(prevent).toHaveBeenCalled()
    expect(menu.messageContextMenu).toMatchObject({ visible: true, x: 40, y: 60 })
    expect(menu.menuEntries.value.map((e) => e.key)).toContain('recall')

    const multi = setup(true)
    multi.menu.openMessageContextMenu({ clientX: 1, clientY: 1, preventDefault: vi.fn() } as unknown as MouseEvent, message())
    expect(multi.menu.messageContextMenu.visible).toBe(false)
  })

  it.each([
    ['a touch pointer', { pointerType: 'touch' }],
    ['an event that fires touch events', { sourceCapabilities: { firesTouchEvents: true } }],
  ])("leaves the browser's long-press menu event from %s to the hold", (_what, extra) => {
    const { menu } = setup()
    const prevent = vi.fn()
    menu.openMessageContextMenu({ clientX: 40, clientY: 60, preventDefault: prevent, ...extra } as unknown as MouseEvent, message())
    expect(prevent).toHaveBeenCalled()
    expect(menu.messageContextMenu.visible).toBe(false)
    menu.openMessageContextMenu({ clientX: 40, clientY: 60, preventDefault: prevent, pointerType: 'mouse', sourceCapabilities: { firesTouchEvents: false } } as unknown as MouseEvent, message())
    expect(menu.messageContextMenu.visible).toBe(true)
  })

  it('opens after a 500 ms hold and vibrates; a move of more than 10 px cancels the hold', () => {
    const vibrate = vi.fn()
    Object.defineProperty(navigator, 'vibrate', { value: vibrate, configurable: true })
    const { menu } = setup()
    menu.handleMessageTouchStart(touchEvent(100, 100), message())
    vi.advanceTimersByTime(499)
    expect(menu.messageContextMenu.visible).toBe(false)
    vi.advanceTimersByTime(1)
    expect(menu.messageContextMenu).toMatchObject({ visible: true, x: 100, y: 100 })
    expect(vibrate).toHaveBeenCalledWith(50)

    const moved = setup()
    moved.menu.handleMessageTouchStart(touchEvent(100, 100), message())
    moved.menu.handleMessageTouchMove(touchEvent(108, 106))
    moved.menu.handleMessageTouchMove(touchEvent(111, 100))
    vi.advanceTimersByTime(600)
    expect(moved.menu.messageContextMenu.visible).toBe(false)

    const file = setup()
    file.menu.handleMessageTouchStart(touchEvent(100, 100), message({ messageType: 'file' }))
    vi.advanceTimersByTime(600)
    expect(file.menu.messageContextMenu.visible).toBe(false)
  })

  it('keeps the opened menu 12 px inside the window', () => {
    Object.defineProperty(window, 'innerWidth', { value: 400, configurable: true })
    Object.defineProperty(window, 'innerHeight', { value: 800, configurable: true })
    const { menu } = setup()
    menu.showMessageContextMenu(395, 780, message())
    const el = document.createElement('div')
    el.getBoundingClientRect = () => ({ width: 160, height: 320 }) as DOMRect
    menu.placeMessageContextMenu(el)
    expect(menu.messageContextMenu.x).toBe(228)
    expect(menu.messageContextMenu.y).toBe(468)
  })

  it('lifting the holding finger over an entry chooses it; elsewhere the lift is swallowed', async () => {
    const { menu, quote } = setup()
    const m = message()
    menu.handleMessageTouchStart(touchEvent(100, 100), m)
    vi.advanceTimersByTime(500)
    const entry = document.createElement('button')
    entry.setAttribute('data-menu-key', 'quote')
    document.body.appendChild(entry)
    document.elementFromPoint = vi.fn(() => entry)
    const lift = touchEvent(120, 140)
    menu.handleMessageTouchEnd(lift)
    await Promise.resolve()
    expect(lift.preventDefault).toHaveBeenCalled()
    expect(quote).toHaveBeenCalledWith(m)
    expect(menu.messageContextMenu.visible).toBe(false)
  })
})

describe('message actions', () => {
  it('edits a text: the service gets the text, the store a record with it, and copy then reads it', async () => {
    vi.useRealTimers()
    const update = vi.spyOn(messageAPI, 'updateMessage').mockResolvedValue({ success: true, message: '' })
    const { f, menu } = setup()
    const m = message({ content: '原文' })
    f.lists.c1 = [m]
    f.dialogs.prompt.mockResolvedValue('  新的文字  ')
    await menu.handleEditMessage(m)
    expect(f.dialogs.prompt.mock.calls[0][0]).toMatchObject({ title: 'chat.editMessage.title', value: '原文' })
    expect(update).toHaveBeenCalledWith('m1', { content: '新的文字' })
    const edited = f.lists.c1[0]
    expect(edited.content).toEqual({ text: '新的文字' })
    expect(edited.metadata.isEdited).toBe(true)

    const write = vi.fn(async () => {})
    Object.defineProperty(window, 'isSecureContext', { value: true, configurable: true })
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: write }, configurable: true })
    await menu.handleCopyMessage(edited)
    expect(write).toHaveBeenCalledWith('新的文字')
    expect(f.toast.success).toHaveBeenLastCalledWith('chat.toast.copiedToClipboard')
  })

  it('edits a rich text through richText and refuses unsent, empty and other messages', async () => {
    vi.useRealTimers()
    const update = vi.spyOn(messageAPI, 'updateMessage').mockResolvedValue({ success: true, message: '' })
    const { f, menu } = setup()
    f.dialogs.prompt.mockResolvedValue('<b>x</b>')
    const rich = message({ messageType: 'rich-text', content: { text: 'a', richText: 'a' } })
    f.lists.c1 = [rich]
    await menu.handleEditMessage(rich)
    expect(update).toHaveBeenCalledWith('m1', { richText: '<b>x</b>' })
    expect(f.lists.c1[0].content).toEqual({ text: '<b>x</b>', richText: '<b>x</b>' })

    update.mockClear()
    await menu.handleEditMessage(message({ messageType: 'image' }))
    await menu.handleEditMessage(message({ id: 'temp-1' }))
    f.dialogs.prompt.mockResolvedValue('   ')
    await menu.handleEditMessage(message())
    expect(update).not.toHaveBeenCalled()
    expect(f.toast.warning.mock.calls.map((c) => c[0])).toEqual(['chat.toast.messageEditTypeNotAllowed', 'chat.toast.messageEditAfterSend', 'chat.toast.messageEditContentRequired'])
  })

  it('recalls after confirming: gone from the store and the cache; a refusal keeps it', async () => {
    vi.useRealTimers()
    const del = vi.spyOn(messageAPI, 'deleteMessage').mockResolvedValue({ success: true, message: '' })
    const uncache = vi.spyOn(offlineCache, 'removeMessage').mockResolvedValue()
    const { f, menu } = setup()
    f.lists.c1 = [message(), message({ id: 'm2' })]
    await menu.handleRecallMessage(f.lists.c1[0])
    expect(f.dialogs.confirm.mock.calls[0][0]).toMatchObject({ confirmButtonText: 'chat.recallMessage' })
    expect(del).toHaveBeenCalledWith('m1')
    expect(f.lists.c1.map((m) => m.id)).toEqual(['m2'])
    expect(uncache).toHaveBeenCalledWith('c1', 'm1')

    del.mockResolvedValue({ success: false, message: '消息发送已超过2分钟，无法撤回' })
    await menu.handleRecallMessage(f.lists.c1[0])
    expect(f.lists.c1.map((m) => m.id)).toEqual(['m2'])
    expect(f.toast.error).toHaveBeenCalledWith('消息发送已超过2分钟，无法撤回')
  })

  it('deletes here only: a sent message is recorded as deleted first, a failed one leaves the cache', async () => {
    vi.useRealTimers()
    const uncache = vi.spyOn(offlineCache, 'removeMessage').mockResolvedValue()
    const del = vi.spyOn(messageAPI, 'deleteMessage')
    const { f, menu } = setup()
    f.lists.c1 = [message(), message({ id: 'temp-9', status: 'failed' })]
    await menu.handleDeleteMessage(f.lists.c1[0])
    expect(f.messageStore.markMessagesLocallyDeleted).toHaveBeenCalledWith('c1', ['m1'])
    await menu.handleDeleteMessage(f.lists.c1[0])
    expect(f.messageStore.markMessagesLocallyDeleted).toHaveBeenCalledTimes(1)
    expect(uncache).toHaveBeenCalledWith('c1', 'temp-9')
    expect(f.lists.c1).toEqual([])
    expect(del).not.toHaveBeenCalled()
  })

  it('reports a message with its sender unless it is anonymous', async () => {
    vi.useRealTimers()
    const { f, menu } = setup()
    await menu.handleReportMessage(message({ id: 'm5', senderId: 'bob' }))
    await menu.handleReportMessage(message({ id: 'm6', senderId: 'anon:x' }))
    expect(f.router.push.mock.calls[0][0]).toEqual({ path: '/report/m5', query: { kind: 'message', conversationId: 'c1', messageIds: 'm5', reportedUserId: 'bob' } })
    expect(f.router.push.mock.calls[1][0]).toEqual({ path: '/report/m6', query: { kind: 'message', conversationId: 'c1', messageIds: 'm6' } })
  })

  it('opens the read list 450 ms later with the readers the message carries', () => {
    const { menu } = setup()
    menu.handleShowReaders(message({ readBy: ['a', 'b'] }))
    vi.advanceTimersByTime(449)
    expect(menu.readersModal.visible).toBe(false)
    vi.advanceTimersByTime(1)
    expect(menu.readersModal).toMatchObject({ visible: true, messageId: 'm1', initialReaders: ['a', 'b'] })
  })
})
