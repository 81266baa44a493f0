import { onBeforeUnmount, onMounted, ref, type Ref } from 'vue'

/** The window's width, measured on mount and on every resize; `initial` until measured. */
export function useWindowWidth(initial: number): Ref<number> {
  const width = ref(initial)
  const measure = () => {
    width.value = window.innerWidth
  }
  onMounted(() => {
    measure()
    window.addEventListener('resize', measure)
  })
  onBeforeUnmount(() => window.removeEventListener('resize', measure))
  return width
}
