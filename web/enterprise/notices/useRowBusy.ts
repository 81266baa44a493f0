// Which rows of a notice page have an answer under way: their buttons are disabled meanwhile.
import { ref } from 'vue'

export function useRowBusy() {
  const busy = ref<Record<string, boolean>>({})
  async function whileBusy<T>(key: string, work: () => Promise<T>): Promise<T> {
    busy.value = { ...busy.value, [key]: true }
    try {
      return await work()
    } finally {
      busy.value = { ...busy.value, [key]: false }
    }
  }
  return { busy, whileBusy }
}
