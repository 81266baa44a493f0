import { describe, expect, it } from 'vitest'
import { ref } from 'vue'
import { useChatActions } from './useChatActions'
import { fakeDeps, message } from './testFakes'

describe('the actions joined for the page', () => {
  it('the menu entry enters multi-select with the message, and the menu then stays shut', async () => {
    const f = fakeDeps()
    const m = message()
    f.lists.c1 = [m]
    const a = useChatActions({
      conversationId: ref('c1'),
      conversation: ref({ id: 'c1', targetId: 'peer' }),
      isGroup: ref(false),
      groupId: ref(''),
      title: ref('Bob'),
      messages: ref([m]),
      deps: f.deps,
    })
    a.contextMenu.showMessageContextMenu(10, 10, m)
    await a.contextMenu.handleMenuEntry('multiSelect')
    expect(a.multi.isMultiSelectMode.value).toBe(true)
    expect(a.multi.selectedMessages.value).toEqual([m])
    a.contextMenu.showMessageContextMenu(10, 10, m)
    expect(a.contextMenu.messageContextMenu.visible).toBe(false)
    a.multi.exitMultiSelectMode()
    a.contextMenu.showMessageContextMenu(10, 10, m)
    expect(a.contextMenu.messageContextMenu.visible).toBe(true)
  })
})
