import { isDesktopShell } from '@/platform/host'

// Keyboard measurement and focus handling that the root view wires up (the page's own inline
// script keeps the layout height before any module runs).
export type SoftKeyboardMode = 'adjustResize' | 'adjustPan' | 'adjustNothing'
const MODES: SoftKeyboardMode[] = ['adjustResize', 'adjustPan', 'adjustNothing']

export function softKeyboardMode(): SoftKeyboardMode {
  const v = document.documentElement.getAttribute('data-soft-keyboard-mode')
  return MODES.includes(v as SoftKeyboardMode) ? (v as SoftKeyboardMode) : 'adjustNothing'
}

function skipped(): boolean {
  return isDesktopShell() && /android/i.test(navigator.userAgent)
}

export function isFormField(el: Element | null): boolean {
  if (!el) return false
  const tag = el.tagName
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || (el as HTMLElement).isContentEditable === true
}

export function measureKeyboard(): void {
  if (skipped()) return
  const root = document.documentElement
  const app = document.getElementById('app')
  const mode = softKeyboardMode()
  if (window.innerWidth >= 768) {
    root.style.removeProperty('--visual-viewport-height')
    root.style.removeProperty('--visual-viewport-offset-top')
    app?.style.removeProperty('height')
    root.style.setProperty('--keyboard-height', '0px')
    return
  }
  const V = window.visualViewport?.height
  const L = window.innerHeight || V
  const K = V !== undefined ? Math.max(0, window.innerHeight - V) : 0
  if (mode !== 'adjustResize' && isFormField(document.activeElement)) {
    root.style.setProperty('--keyboard-height', mode === 'adjustPan' ? `${K}px` : '0px')
    return
  }
  if (mode === 'adjustResize' && V !== undefined) {
    root.style.setProperty('--keyboard-height', `${K}px`)
    root.style.setProperty('--visual-viewport-height', `${V}px`)
    if (app) app.style.height = `${V}px`
    return
  }
  if (L) {
    root.style.setProperty('--keyboard-height', '0px')
    root.style.setProperty('--visual-viewport-height', `${L}px`)
    if (app && !root.classList.contains('publish-dialog-open')) app.style.height = `${L}px`
  }
}

export function handleFocusIn(event: FocusEvent): void {
  if (skipped()) return
  const target = event.target as Element | null
  if (!isFormField(target)) return
  const mode = softKeyboardMode()
  if (mode === 'adjustResize') {
    measureKeyboard()
    for (const ms of [100, 150, 300, 450, 600]) setTimeout(measureKeyboard, ms)
  } else if (mode === 'adjustPan') {
    measureKeyboard()
    if (document.documentElement.classList.contains('chat-keyboard-lock')) window.scrollTo(0, 0)
    else setTimeout(() => (target as HTMLElement).scrollIntoView?.({ block: 'nearest', behavior: 'auto' }), 350)
  } else {
    document.documentElement.style.setProperty('--keyboard-height', '0px')
  }
}
