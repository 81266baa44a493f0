// Accessibility helpers for the page: announcements through the shared live region, keyboard
// navigation in lists, menus and tab lists, Escape for dialogs and open disclosures, focus history
// and focus traps. The global key handler leaves every key a component has already handled.
import { nextTick, onMounted, onUnmounted, readonly, ref, shallowRef } from 'vue'
import { announce as announceInRegion, liveRegion, removeLiveRegion } from './announcer'

export interface AccessibilityOptions {
  enableKeyboardNavigation?: boolean
  enableFocusTrap?: boolean
  enableAnnouncements?: boolean
}

export type Politeness = 'polite' | 'assertive'

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
  '[contenteditable=""]',
  '[contenteditable="true"]',
].join(',')

const ITEM_ROLE: Record<string, string> = { listbox: 'option', menu: 'menuitem', tablist: 'tab' }
const HISTORY_LIMIT = 50

function isShown(el: Element): boolean {
  if (!(el instanceof HTMLElement) || el.hidden || el.closest('[hidden]')) return false
  const style = getComputedStyle(el)
  if (style.display === 'none' || style.visibility === 'hidden') return false
  const rect = el.getBoundingClientRect()
  return rect.width > 0 || rect.height > 0
}

/** Focusable elements inside a container that are rendered and not hidden, in document order. */
export function getFocusableElements(container: ParentNode = document): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(isShown)
}

/** What a screen reader would call the element. */
export function getElementDescription(el: Element): string {
  const label = el.getAttribute('aria-label')?.trim()
  if (label) return label
  const labelledBy = el.getAttribute('aria-labelledby')
  if (labelledBy) {
    const text = labelledBy
      .split(/\s+/)
      .map((id) => document.getElementById(id)?.textContent?.trim() ?? '')
      .filter(Boolean)
      .join(' ')
    if (text) return text
  }
  const title = el.getAttribute('title')?.trim()
  if (title) return title
  const text = el.textContent?.trim()
  if (text) return text
  return el.getAttribute('role') || el.tagName.toLowerCase()
}

/** Keeps Tab and Shift+Tab between the first and the last focusable element of `within`. */
function wrapTab(e: KeyboardEvent, within: ParentNode): void {
  const items = getFocusableElements(within)
  if (!items.length) return
  const first = items[0]
  const last = items[items.length - 1]
  const active = document.activeElement as HTMLElement | null
  const inside = !!active && items.includes(active)
  if (e.shiftKey && (active === first || !inside)) {
    e.preventDefault()
    last.focus()
  } else if (!e.shiftKey && (active === last || !inside)) {
    e.preventDefault()
    first.focus()
  }
}

export function useAccessibility(options: AccessibilityOptions = {}) {
  const opts = { enableKeyboardNavigation: true, enableFocusTrap: false, enableAnnouncements: true, ...options }
  const isUsingKeyboard = ref(false)
  const currentFocusElement = shallowRef<HTMLElement | null>(null)
  const focusHistory = shallowRef<HTMLElement[]>([])

  function announce(text: string, politeness: Politeness = 'polite'): void {
    if (!opts.enableAnnouncements) return
    announceInRegion(text, politeness)
  }

  async function setFocus(target: HTMLElement | string, focusOptions?: FocusOptions): Promise<void> {
    await nextTick()
    const el = typeof target === 'string' ? document.querySelector<HTMLElement>(target) : target
    if (!el) return
    el.focus(focusOptions)
    announce(`焦点已移动到 ${getElementDescription(el)}`)
  }

  function restoreFocus(): void {
    const list = focusHistory.value
    const previous = list[list.length - 1]
    if (!previous) return
    focusHistory.value = list.slice(0, -1)
    if (document.contains(previous)) previous.focus()
  }

  function createFocusTrap(container: HTMLElement): () => void {
    getFocusableElements(container)[0]?.focus()
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Tab' && !e.defaultPrevented) wrapTab(e, container)
    }
    container.addEventListener('keydown', onKey)
    return () => container.removeEventListener('keydown', onKey)
  }

  function closeTopLayer(e: KeyboardEvent): void {
    const dialog = Array.from(document.querySelectorAll('[role="dialog"]')).find(isShown)
    if (dialog) {
      const close = Array.from(dialog.querySelectorAll<HTMLElement>('[aria-label]')).find((el) => /关闭|close/i.test(el.getAttribute('aria-label') ?? ''))
      if (close) {
        e.preventDefault()
        close.click()
      }
      return
    }
    const expanded = document.querySelector<HTMLElement>('[aria-expanded="true"]')
    if (expanded) {
      e.preventDefault()
      expanded.setAttribute('aria-expanded', 'false')
      expanded.focus()
    }
  }

  function moveInGroup(e: KeyboardEvent): void {
    const target = e.target instanceof Element ? e.target : null
    const group = target?.closest<HTMLElement>('[role="listbox"],[role="menu"],[role="tablist"]')
    if (!group) return
    const role = group.getAttribute('role') ?? ''
    const vertical = e.key === 'ArrowUp' || e.key === 'ArrowDown'
    if (!vertical && role !== 'tablist') return
    const items = Array.from(group.querySelectorAll<HTMLElement>(`[role="${ITEM_ROLE[role]}"]`))
    if (!items.length) return
    const current = items.findIndex((item) => item === target || item.contains(target))
    const step = e.key === 'ArrowDown' || e.key === 'ArrowRight' ? 1 : -1
    const next = current < 0 ? (step > 0 ? 0 : items.length - 1) : (current + step + items.length) % items.length
    e.preventDefault()
    items[next].focus()
  }

  function onKeydown(e: KeyboardEvent): void {
    isUsingKeyboard.value = true
    if (e.defaultPrevented) return
    switch (e.key) {
      case 'Tab':
        if (opts.enableFocusTrap) wrapTab(e, document)
        return
      case 'Escape':
        closeTopLayer(e)
        return
      case 'ArrowUp':
      case 'ArrowDown':
      case 'ArrowLeft':
      case 'ArrowRight':
        moveInGroup(e)
        return
    }
  }

  const onMousedown = () => {
    isUsingKeyboard.value = false
  }

  const onFocusin = (e: FocusEvent) => {
    const el = e.target instanceof HTMLElement ? e.target : null
    if (!el || el === currentFocusElement.value) return
    if (currentFocusElement.value) focusHistory.value = [...focusHistory.value, currentFocusElement.value].slice(-HISTORY_LIMIT)
    currentFocusElement.value = el
  }

  onMounted(() => {
    liveRegion()
    document.addEventListener('focusin', onFocusin)
    if (opts.enableKeyboardNavigation) {
      document.addEventListener('keydown', onKeydown)
      document.addEventListener('mousedown', onMousedown)
    }
  })

  onUnmounted(() => {
    document.removeEventListener('focusin', onFocusin)
    document.removeEventListener('keydown', onKeydown)
    document.removeEventListener('mousedown', onMousedown)
    removeLiveRegion()
  })

  return {
    announce,
    setFocus,
    restoreFocus,
    createFocusTrap,
    getFocusableElements,
    getElementDescription,
    isUsingKeyboard: readonly(isUsingKeyboard),
    currentFocusElement: readonly(currentFocusElement),
    focusHistory: readonly(focusHistory),
  }
}
