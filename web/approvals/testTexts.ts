// The catalogue texts for rule tests, in Chinese.
import { createI18n } from 'vue-i18n'
import { catalogues } from '@/core/i18n'
import type { Texts } from './records'

export function zhTexts(): Texts {
  const i18n = createI18n({ legacy: false, locale: 'zh-CN', messages: catalogues as never, missingWarn: false, fallbackWarn: false })
  return { t: (k, p) => (p ? i18n.global.t(k, p) : i18n.global.t(k)), te: (k) => i18n.global.te(k) }
}
