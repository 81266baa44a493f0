// The slash-command panel's controller.
import { computed, nextTick, ref, watch, type Ref } from 'vue'
import { filterSlashItems, insertSlashItem, slashTokenAt, type SlashItem, type SlashToken } from './slashCommands'

export interface SlashDeps {
  items: Ref<SlashItem[]>
  inputText: Ref<string>
  textarea: Ref<HTMLTextAreaElement | null>
}

export function useSlashCommands(deps: SlashDeps) {
  const visible = ref(false)
  const activeIndex = ref(0)
  const token = ref<SlashToken | null>(null)
  const filteredItems = computed(() => (token.value ? filterSlashItems(deps.items.value, token.value.query) : []))

  watch(filteredItems, (list) => {
    if (activeIndex.value >= list.length) activeIndex.value = 0
  })

  function caret(): number {
    const el = deps.textarea.value
    return el ? (el.selectionStart ?? deps.inputText.value.length) : deps.inputText.value.length
  }

  function close(): void {
    visible.value = false
    activeIndex.value = 0
    token.value = null
  }

  /** Opens on a token at the caret when there are commands, else closes. */
  function handleInput(): void {
    const found = deps.items.value.length ? slashTokenAt(deps.inputText.value, caret()) : null
    if (!found) return close()
    const reopened = !visible.value
    token.value = found
    visible.value = true
    if (reopened) activeIndex.value = 0
  }

  function insertItem(item: SlashItem): void {
    const t = token.value
    if (!t) return
    const el = deps.textarea.value
    const end = Math.max(el ? (el.selectionEnd ?? caret()) : caret(), t.start + 1 + t.query.length)
    const result = insertSlashItem(deps.inputText.value, t.start, end, item)
    deps.inputText.value = result.text
    close()
    void nextTick(() => {
      const area = deps.textarea.value
      if (!area) return
      area.focus()
      area.setSelectionRange(result.caret, result.caret)
    })
  }

  function insertActive(): boolean {
    const item = filteredItems.value[activeIndex.value]
    if (!visible.value || !item) return false
    insertItem(item)
    return true
  }

  /** Returns true when the panel used the key. */
  function handleKeydown(e: KeyboardEvent): boolean {
    if (!visible.value) return false
    const n = filteredItems.value.length
    if (e.key === 'Escape') close()
    else if (e.key === 'ArrowDown' && n) activeIndex.value = (activeIndex.value + 1) % n
    else if (e.key === 'ArrowUp' && n) activeIndex.value = (activeIndex.value - 1 + n) % n
    else if ((e.key === 'Enter' || e.key === 'Tab') && n) insertActive()
    else return false
    e.preventDefault()
    return true
  }

  /** The command-menu shortcut: a slash in the empty input, caret at the end, then the check. */
  async function openFromShortcut(): Promise<void> {
    if (!deps.inputText.value) deps.inputText.value = '/'
    await nextTick()
    const area = deps.textarea.value
    if (area) {
      area.focus()
      const end = deps.inputText.value.length
      area.setSelectionRange(end, end)
    }
    handleInput()
  }

  return { visible, activeIndex, filteredItems, token, handleInput, handleKeydown, insertItem, insertActive, openFromShortcut, close }
}

export type SlashController = ReturnType<typeof useSlashCommands>
