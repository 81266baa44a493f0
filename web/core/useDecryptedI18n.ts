import { onMounted, onUnmounted, ref } from 'vue'
import { useI18n } from 'vue-i18n'
import { rawMessage } from './i18n'
import { fetchTextKey, getCachedTextKey, isEncryptedText, decryptText, onTextKey } from './textKey'

/** Replaces every {name} (letters, digits, underscore) with its parameter; a missing one becomes empty. */
export function fillBraces(text: string, params?: Record<string, unknown>): string {
  if (!params) return text
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (_m, name: string) => {
    const v = params[name]
    return v === undefined || v === null ? '' : String(v)
  })
}

/** Translate-and-decipher of one key with a given text key (no component needed). */
export function translateDecrypted(key: string, textKey: string, params?: Record<string, unknown>): string {
  const raw = rawMessage(key)
  if (typeof raw !== 'string' || !raw) return ''
  let text = raw
  if (isEncryptedText(raw)) {
    text = textKey ? decryptText(raw, textKey) : ''
    if (!text) return ''
  }
  return fillBraces(text, params)
}

export function useDecryptedI18n() {
  const { t, locale } = useI18n()
  const keyReady = ref(!!getCachedTextKey())
  let resolveReady: () => void = () => {}
  const ready = new Promise<void>((resolve) => {
    resolveReady = resolve
  })
  if (keyReady.value) resolveReady()
  const stop = onTextKey(() => {
    keyReady.value = true
    resolveReady()
  })
  onMounted(() => {
    void fetchTextKey().finally(() => resolveReady())
  })
  onUnmounted(stop)

  const td = (key: string, params?: Record<string, unknown>): string => {
    // Read the reactive flags so templates re-render when the key or the locale changes.
    void keyReady.value
    void locale.value
    return translateDecrypted(key, getCachedTextKey(), params)
  }
  return { t, td, keyReady, ready }
}
