import type { InjectionKey, Ref } from 'vue'

export interface MenuContext {
  close: () => void
  activeId: Ref<number | null>
  register: (id: number, el: () => HTMLElement | null, disabled: () => boolean) => void
  unregister: (id: number) => void
  setActive: (id: number | null) => void
}

export const MENU_KEY: InjectionKey<MenuContext> = Symbol('ve-menu')

let itemSeq = 0
export function nextMenuItemId(): number {
  itemSeq += 1
  return itemSeq
}
