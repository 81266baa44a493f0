// Test-only: a catalogue instance per test file (the app's own instance is disposed with the
// application that installs it, so tests do not share it).
import { createI18n } from 'vue-i18n'
import { catalogues } from '@/core/i18n'

export function makeTestI18n(locale: 'zh-CN' | 'en-US' = 'zh-CN') {
  return createI18n({
    legacy: false,
    globalInjection: true,
    locale,
    fallbackLocale: 'zh-CN',
    messages: catalogues as unknown as Record<'zh-CN' | 'en-US', Record<string, string>>,
    missingWarn: false,
    fallbackWarn: false,
  })
}
