// The pinyin converter, loaded on first need: its dictionaries outweigh the rest of the first
// screen, and only the contact list's letters and order use them. A computed that reads the
// converter before it arrives runs again once it is in.
import { shallowRef } from 'vue'

type Convert = (typeof import('pinyin-pro'))['pinyin']

const convert = shallowRef<Convert | null>(null)
let loading: Promise<Convert> | null = null

export function loadPinyin(): Promise<Convert> {
  loading ??= import('pinyin-pro').then(
    (m) => (convert.value = m.pinyin),
    (err) => {
      loading = null
      throw err
    },
  )
  return loading
}

/** Sets the converter of a static import (pinyinLoaded.ts), so its importer renders with it. */
export function providePinyin(fn: Convert): void {
  convert.value = fn
  loading = Promise.resolve(fn)
}

/** The converter when loaded; otherwise null, and the load is started. */
export function pinyinConverter(): Convert | null {
  const fn = convert.value
  if (!fn) void loadPinyin().catch(() => undefined)
  return fn
}
