// The one place this feature reaches the catalogues: the current locale and translation.

import { getLocale, i18n, normalizeLocale } from '@/core/i18n'

/** The catalogue text of a key, in the given locale or the current one. */
export function text(key: string, params?: Record<string, unknown>, locale?: string): string {
  if (locale) return i18n.global.t(key, params ?? {}, { locale: normalizeLocale(locale) })
  return params ? i18n.global.t(key, params) : i18n.global.t(key)
}

export function currentLocale(): string {
  return getLocale()
}
