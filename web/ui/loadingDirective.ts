// v-loading: lays a spinner over its host while the bound value is true.
import { createVNode, render, type AppContext, type Directive, type DirectiveBinding } from 'vue'
import { t } from '@/core/i18n'
import LoadingState from './LoadingState.vue'

interface LoadingHost extends HTMLElement {
  __veLoading?: { container: HTMLElement; madeRelative: boolean }
}

function contextOf(binding: DirectiveBinding<boolean>): AppContext | null {
  const instance = binding.instance as { $?: { appContext?: AppContext } } | null
  return instance?.$?.appContext ?? null
}

function show(el: LoadingHost, binding: DirectiveBinding<boolean>): void {
  if (el.__veLoading) return
  const container = document.createElement('div')
  container.className = 've-loading-directive'
  Object.assign(container.style, {
    position: 'absolute',
    inset: '0',
    zIndex: '1000',
    borderRadius: 'inherit',
  })
  let madeRelative = false
  const position = getComputedStyle(el).position
  if (!position || position === 'static') {
    el.style.position = 'relative'
    madeRelative = true
  }
  el.appendChild(container)
  const vnode = createVNode(LoadingState, {
    text: binding.arg || t('common.loading'),
    overlay: true,
    fullscreen: false,
    type: 'default',
    size: 'md',
  })
  vnode.appContext = contextOf(binding)
  render(vnode, container)
  el.__veLoading = { container, madeRelative }
}

function hide(el: LoadingHost): void {
  const state = el.__veLoading
  if (!state) return
  render(null, state.container)
  state.container.remove()
  if (state.madeRelative) el.style.position = ''
  delete el.__veLoading
}

export const vLoading: Directive<LoadingHost, boolean> = {
  mounted(el, binding) {
    if (binding.value) show(el, binding)
  },
  updated(el, binding) {
    if (binding.value) show(el, binding)
    else hide(el)
  },
  beforeUnmount(el) {
    hide(el)
  },
}

export default vLoading
