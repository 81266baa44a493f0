// The catalogue texts for rule tests, in Chinese.
import { createI18n } from 'vue-i18n'
import { catalogues } from '@/core/i18n'
import type { Texts } from './records'

export function zhTexts(): Texts {
  const i18n = createI18n({ legacy: false, locale: 'zh-CN', messages: catalogues as never, missingWarn: false, fallbackWarn: false })
  const g = i18n.global as unknown as { t(key: string, params?: Record<string, unknown>): string; te(key: string): boolean }
  return { t: (k, p) => (p ? g.t(k, p) : g.t(k)), te: (k) => g.te(k) }
}
