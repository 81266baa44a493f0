import { afterEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import { offlineCache } from '@/messaging'
import { chooseForwardMode } from './forwardModeDialog'
import { MAX_SELECTION, useMultiSelect } from './useMultiSelect'
import { setChatActionServices } from './services'
import { fakeDeps, message } from './testFakes'

afterEach(() => {
  setChatActionServices(null)
  document.body.innerHTML = ''
})

function setup(mode: 'one-by-one' | 'merge' | null = 'one-by-one') {
  const f = fakeDeps()
  const ask = vi.fn(async () => mode)
  const ms = useMultiSelect({ conversationId: ref('c1'), chooseForwardMode: ask, deps: f.deps })
  return { f, ms, ask }
}

describe('multi-select', () => {
  it('refuses the 101st message; deselecting one makes room again', () => {
    const { f, ms } = setup()
    ms.enterMultiSelectMode('m0')
    for (let i = 1; i < MAX_SELECTION; i++) ms.toggleMessageSelect(`m${i}`)
    expect(ms.selectedCount.value).toBe(100)
    ms.toggleMessageSelect('m100')
    expect(ms.isMessageSelected('m100')).toBe(false)
    expect(f.toast.warning).toHaveBeenCalledWith('chat.multiSelect.maxLimit {"n":100}')
    ms.toggleMessageSelect('m5')
    ms.toggleMessageSelect('m100')
    expect(ms.isMessageSelected('m100')).toBe(true)
    expect(ms.selectedCount.value).toBe(100)
  })

  it('hands the selection to forwarding oldest first with the chosen mode, and ends on success', async () => {
    const open = vi.fn(async (_messages: { id: string }[], _mode: string) => true)
    setChatActionServices({ openForward: open })
    const { f, ms } = setup('merge')
    f.lists.c1 = [message({ id: 'b', timestamp: 1_800_000_002_000 }), message({ id: 'a', timestamp: 1_800_000_001_000 })]
    ms.enterMultiSelectMode('b')
    ms.toggleMessageSelect('a')
    await ms.handleMultiForward()
    expect(open.mock.calls[0][0].map((m) => m.id)).toEqual(['a', 'b'])
    expect(open.mock.calls[0][1]).toBe('merge')
    expect(ms.isMultiSelectMode.value).toBe(false)
  })

  it('a dismissed mode dialog forwards nothing and keeps the selection', async () => {
    const open = vi.fn(async () => true)
    setChatActionServices({ openForward: open })
    const { f, ms } = setup(null)
    f.lists.c1 = [message()]
    ms.enterMultiSelectMode('m1')
    await ms.handleMultiForward()
    expect(open).not.toHaveBeenCalled()
    expect(ms.selectedCount.value).toBe(1)
  })

  it('deletes the selection here, recording the sent ones', async () => {
    const uncache = vi.spyOn(offlineCache, 'removeMessage').mockResolvedValue()
    const { f, ms } = setup()
    f.lists.c1 = [message({ id: 'a' }), message({ id: 'temp-b', status: 'failed' }), message({ id: 'c' })]
    ms.enterMultiSelectMode('a')
    ms.toggleMessageSelect('temp-b')
    await ms.handleMultiDelete()
    expect(f.messageStore.markMessagesLocallyDeleted).toHaveBeenCalledWith('c1', ['a'])
    expect(f.lists.c1.map((m) => m.id)).toEqual(['c'])
    expect(uncache).toHaveBeenCalledTimes(2)
    expect(ms.isMultiSelectMode.value).toBe(false)
  })

  it('reports only other people\'s messages', async () => {
    const { f, ms } = setup()
    f.lists.c1 = [message({ id: 'a' }), message({ id: 'b', senderId: 'bob', timestamp: 1_800_000_001_000 }), message({ id: 'c', senderId: 'carol', timestamp: 1_800_000_002_000 })]
    ms.enterMultiSelectMode('a')
    await ms.handleMultiReport()
    expect(f.toast.warning).toHaveBeenCalledWith('chat.multiSelect.noOtherMessages')
    ms.toggleMessageSelect('b')
    ms.toggleMessageSelect('c')
    await ms.handleMultiReport()
    expect(f.router.push).toHaveBeenCalledWith({ path: '/report/b', query: { kind: 'message', conversationId: 'c1', messageIds: 'b,c', reportedUserId: 'bob' } })
  })
})

describe('the forward mode dialog', () => {
  const button = (mode: string) => document.querySelector<HTMLButtonElement>(`[data-choice="${mode === 'merge' ? 'secondary' : 'primary'}"]`) as HTMLButtonElement

  it('confirm forwards one by one, the cancel button merges', async () => {
    const first = chooseForwardMode(3)
    button('one-by-one').click()
    expect(await first).toBe('one-by-one')
    const second = chooseForwardMode(3)
    button('merge').click()
    expect(await second).toBe('merge')
    expect(document.querySelector('.chat-forward-mode')).toBeNull()
  })

  it('the backdrop and Escape choose nothing', async () => {
    const byBackdrop = chooseForwardMode(2)
    document.querySelector<HTMLElement>('.chat-forward-mode')?.click()
    expect(await byBackdrop).toBeNull()
    const byEscape = chooseForwardMode(2)
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    expect(await byEscape).toBeNull()
    // A click inside the panel is not the backdrop.
    const open = chooseForwardMode(2)
    let settled = false
    void open.then(() => (settled = true))
    document.querySelector<HTMLElement>('.chat-forward-mode__panel')?.click()
    await Promise.resolve()
    expect(settled).toBe(false)
    button('merge').click()
    expect(await open).toBe('merge')
  })
})
