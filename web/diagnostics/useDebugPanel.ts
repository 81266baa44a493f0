// One visibility flag for the diagnostics panel, shared by the page.
import { readonly, ref } from 'vue'

const visible = ref(false)

export function useDebugPanel() {
  return {
    visible: readonly(visible),
    open: () => {
      visible.value = true
    },
    close: () => {
      visible.value = false
    },
    toggle: () => {
      visible.value = !visible.value
    },
  }
}
