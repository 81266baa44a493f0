// A placeholder may be an enciphered catalogue value: an unmarked text shows as it is; a marked
// one is deciphered with the cached text key, asking for the key once when none is cached yet.
import { computed, onBeforeUnmount, onMounted, ref, type ComputedRef } from 'vue'
import { fetchTextKey, getCachedTextKey, isEncryptedText, onTextKey, resolveEncryptedText } from '@/core/textKey'

export function useDisplayPlaceholder(source: () => string | undefined): ComputedRef<string | undefined> {
  const key = ref(getCachedTextKey())
  let stop: (() => void) | null = null

  onMounted(() => {
    stop = onTextKey((k) => {
      key.value = k
    })
    if (!key.value && isEncryptedText(source())) void fetchTextKey().catch(() => '')
  })
  onBeforeUnmount(() => {
    stop?.()
    stop = null
  })

  return computed(() => {
    const raw = source()
    if (raw === undefined || raw === null) return undefined
    if (!isEncryptedText(raw)) return raw
    return resolveEncryptedText(raw, key.value)
  })
}
