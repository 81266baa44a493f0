// What makes a panel modal, shared by the dialog, the sheet and the picker sheet: focus moves in
// when it opens and Tab stays inside; the backdrop and Escape ask to dismiss it (Escape is
// consumed even when the answer is no, so nothing behind reacts); optionally focus that leaves
// asks too, and the page stops scrolling while it is open.
import { nextTick, onBeforeUnmount, watch, type Ref } from 'vue'
import { lockPageScroll } from './scrollLock'

export interface ModalOptions {
  /** Whether the modal is open (watched). */
  open: () => boolean
  /** Takes focus on opening; also the bounds of the focus trap unless `container` is given. */
  focusTarget: Ref<HTMLElement | null>
  /** The modal's whole element: focus outside it is outside the modal. */
  container?: Ref<HTMLElement | null>
  /** Whether a dismissal (backdrop, Escape, outside focus) is honoured right now. */
  canDismiss: () => boolean
  /** What an honoured dismissal does. */
  dismiss: () => void
  /** Dismissals within this many milliseconds of opening are ignored (the opening click). */
  guardMs?: () => number
  closeOnOutsideFocus?: boolean
  lockScroll?: boolean
}

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
  '[contenteditable="true"]',
].join(',')

/** Moves Tab and Shift+Tab round inside `root` instead of out of it. */
export function trapTab(event: KeyboardEvent, root: HTMLElement | null): void {
  if (event.key !== 'Tab' || !root) return
  const items = Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((el) => !el.hidden)
  if (!items.length) {
    event.preventDefault()
    return
  }
  const first = items[0]
  const last = items[items.length - 1]
  const active = document.activeElement
  if (event.shiftKey && (active === first || active === root || !root.contains(active))) {
    event.preventDefault()
    last.focus()
  } else if (!event.shiftKey && (active === last || !root.contains(active))) {
    event.preventDefault()
    first.focus()
  }
}

export function useModal(opts: ModalOptions) {
  let openedAt = 0
  let releaseScroll: (() => void) | null = null
  const bounds = () => opts.container?.value ?? opts.focusTarget.value

  function requestDismiss(): void {
    if (!opts.canDismiss()) return
    if (Date.now() - openedAt < (opts.guardMs?.() ?? 0)) return
    opts.dismiss()
  }

  function onFocusIn(event: FocusEvent): void {
    const root = bounds()
    if (!opts.open() || !root) return
    const target = event.target as Node | null
    if (target && !root.contains(target)) requestDismiss()
  }

  function settle(): void {
    document.removeEventListener('focusin', onFocusIn)
    releaseScroll?.()
    releaseScroll = null
  }

  watch(
    opts.open,
    async (open) => {
      if (!open) {
        settle()
        return
      }
      openedAt = Date.now()
      if (opts.lockScroll) releaseScroll ??= lockPageScroll()
      if (opts.closeOnOutsideFocus) document.addEventListener('focusin', onFocusIn)
      await nextTick()
      opts.focusTarget.value?.focus()
    },
    { immediate: true },
  )
  onBeforeUnmount(settle)

  /** For the backdrop's click: only a click on the backdrop itself, not inside the panel. */
  function onBackdropClick(event: MouseEvent): void {
    if (event.target === event.currentTarget) requestDismiss()
  }

  function onKeydown(event: KeyboardEvent): void {
    if (event.key === 'Tab') {
      trapTab(event, bounds())
      return
    }
    if (event.key !== 'Escape') return
    event.preventDefault()
    event.stopPropagation()
    requestDismiss()
  }

  return { onBackdropClick, onKeydown }
}
