// A busy overlay over an element (or the whole page) while something slow runs; the caller closes it.
import { createVNode, defineComponent, h, reactive, render } from 'vue'
import { t } from '@/core/i18n'
import LoadingState from './LoadingState.vue'
import { lockPageScroll } from './scrollLock'

export interface LoadingOverlayOptions {
  /** An element or a selector; without one the overlay covers the page. */
  target?: HTMLElement | string
  text?: string
  /** Written to the overlay's `--color-glass-backdrop`. */
  background?: string
  customClass?: string
  fullscreen?: boolean
  /** Stops the page from scrolling until closed. */
  lock?: boolean
}

export interface LoadingOverlay {
  setText(text: string): void
  close(): void
}

export function openLoadingOverlay(options: LoadingOverlayOptions = {}): LoadingOverlay {
  let target: HTMLElement | null = document.body
  if (typeof options.target === 'string') target = document.querySelector<HTMLElement>(options.target)
  else if (options.target) target = options.target
  if (!target) throw new Error('Loading target not found')
  const fixed = options.fullscreen === true || !options.target
  const container = document.createElement('div')
  container.className = ['ve-loading-overlay', options.customClass ?? ''].filter(Boolean).join(' ')
  Object.assign(container.style, { position: fixed ? 'fixed' : 'absolute', inset: '0', zIndex: '2000' })
  if (options.background) container.style.setProperty('--color-glass-backdrop', options.background)
  let madeRelative = false
  const position = getComputedStyle(target).position
  if (!fixed && (!position || position === 'static')) {
    target.style.position = 'relative'
    madeRelative = true
  }
  target.appendChild(container)
  const props = reactive({ text: options.text ?? t('common.loading'), overlay: true, fullscreen: fixed, type: 'default' as const, size: 'md' as const })
  // A wrapper reads the reactive props on each render, so `setText` shows.
  const Shell = defineComponent({ render: () => h(LoadingState, { ...props }) })
  render(createVNode(Shell), container)
  const unlock = options.lock ? lockPageScroll() : null
  let closed = false
  return {
    setText(text: string) {
      props.text = text
    },
    close() {
      if (closed) return
      closed = true
      render(null, container)
      container.remove()
      if (madeRelative) target.style.position = ''
      unlock?.()
    },
  }
}
