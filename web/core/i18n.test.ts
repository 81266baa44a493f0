import { describe, it, expect, beforeEach, vi } from 'vitest'
import { normalizeLocale } from './i18n'
import { brandPlaceholders, substituteBrand } from './brand'

describe('normalizeLocale', () => {
  it.each([
    ['', 'zh-CN'],
    [undefined, 'zh-CN'],
    ['zh-CN', 'zh-CN'],
    ['en-US', 'en-US'],
    ['zh', 'zh-CN'],
    ['en', 'en-US'],
    ['zh-Hans', 'zh-CN'],
    ['zh-Hant', 'zh-CN'],
    ['zh-TW', 'zh-CN'],
    ['zh-HK', 'zh-CN'],
    ['en-GB', 'en-US'],
    ['EN-au', 'en-US'],
    ['zh-SG', 'zh-CN'],
    ['fr', 'zh-CN'],
    ['de-DE', 'zh-CN'],
  ])('%s → %s', (input, expected) => {
    expect(normalizeLocale(input)).toBe(expected)
  })
})

// Each case evaluates the catalogues afresh, which takes seconds on a busy machine.
describe('initial locale', { timeout: 30_000 }, () => {
  beforeEach(() => {
    localStorage.clear()
    vi.resetModules()
  })

  it('corrects a stored alias in place and sets the document language', async () => {
    localStorage.setItem('velnor_locale', 'en')
    const mod = await import('./i18n')
    expect(mod.getLocale()).toBe('en-US')
    expect(localStorage.getItem('velnor_locale')).toBe('en-US')
    expect(document.documentElement.lang).toBe('en')
  })

  it('falls back to zh-CN for an unknown stored value and rewrites it', async () => {
    localStorage.setItem('velnor_locale', 'fr')
    const mod = await import('./i18n')
    expect(mod.getLocale()).toBe('zh-CN')
    expect(localStorage.getItem('velnor_locale')).toBe('zh-CN')
    expect(document.documentElement.lang).toBe('zh-CN')
  })

  it('takes the browser language when nothing is stored, and stores it', async () => {
    vi.spyOn(navigator, 'language', 'get').mockReturnValue('en-GB')
    const mod = await import('./i18n')
    expect(mod.getLocale()).toBe('en-US')
    expect(localStorage.getItem('velnor_locale')).toBe('en-US')
  })
})

describe('lookup and placeholders', { timeout: 30_000 }, () => {
  beforeEach(() => {
    localStorage.clear()
    vi.resetModules()
  })

  async function load(locale: string) {
    localStorage.setItem('velnor_locale', locale)
    const mod = await import('./i18n')
    return mod
  }

  it('fills named placeholders in English', async () => {
    const { t } = await load('en-US')
    expect(t('tray.tooltipWithUnread', { app: 'Orvane', account: 'alice', count: 3 })).toBe('Orvane · alice · 3 unread')
  })

  it('falls back to zh-CN for a key missing in en-US, and shows the key path when missing in both', async () => {
    const { i18n, t } = await load('en-US')
    i18n.global.mergeLocaleMessage('zh-CN', { probe: { onlyZh: '仅中文' } })
    expect(t('probe.onlyZh')).toBe('仅中文')
    expect(t('probe.nowhere.at.all')).toBe('probe.nowhere.at.all')
  })

  it('shows the zh-CN text of a key the English catalogue leaves out', async () => {
    const { t, catalogues } = await load('en-US')
    expect(catalogues['en-US']).toHaveProperty('approvals')
    expect(catalogues['en-US']).not.toHaveProperty('approvals.dashboardLabel')
    expect(t('approvals.dashboardLabel')).toBe('审批看板')
  })

  it.each(['zh-CN', 'en-US'])('shows the dotted path of a key in neither catalogue (%s)', async (locale) => {
    const { t } = await load(locale)
    expect(t('common.noSuchText')).toBe('common.noSuchText')
    expect(t('noSuchNamespace.group.leaf')).toBe('noSuchNamespace.group.leaf')
  })

  it.each([
    ["{'@'}", {}, '@'],
    ["name{'@'}example.com", {}, 'name@example.com'],
    ["{'@'}{name} 提到了你", { name: 'alice' }, '@alice 提到了你'],
    ["{user}{'@'}{domain}", { user: 'a', domain: 'b.c' }, 'a@b.c'],
    ["{'@'}{'@'}", {}, '@@'],
    ["Mention with {'@'}, e.g. {'@'}{name}", { name: 'Bob' }, 'Mention with @, e.g. @Bob'],
  ])("renders %s as a plain at sign", async (message, params, expected) => {
    const { i18n, t } = await load('en-US')
    i18n.global.mergeLocaleMessage('en-US', { probe: { at: message } })
    expect(t('probe.at', params)).toBe(expected)
  })

  it.each([
    ['zh-CN', 'register.emailHint', '例如 name@example.com'],
    ['en-US', 'register.emailHint', 'e.g. name@example.com'],
    ['zh-CN', 'notifications.onlyMentioned', '仅@我时通知'],
  ])('%s %s renders its at sign from the catalogue', async (locale, key, part) => {
    const { t } = await load(locale)
    expect(t(key)).toContain(part)
  })

  it('setLocale normalises, stores and updates the document language', async () => {
    const { setLocale, getLocale, t } = await load('zh-CN')
    expect(t('common.refresh')).toBe('刷新')
    setLocale('en')
    expect(getLocale()).toBe('en-US')
    expect(localStorage.getItem('velnor_locale')).toBe('en-US')
    expect(document.documentElement.lang).toBe('en')
    expect(t('common.refresh')).toBe('Refresh')
  })

  it('the two catalogues hold the same keys for every namespace they share', async () => {
    const { catalogues } = await load('zh-CN')
    const keys = (tree: unknown, prefix = ''): string[] =>
      tree && typeof tree === 'object' && !Array.isArray(tree)
        ? Object.entries(tree as Record<string, unknown>).flatMap(([k, v]) => keys(v, prefix ? `${prefix}.${k}` : k))
        : [prefix]
    const zh = new Set(keys(catalogues['zh-CN']))
    const en = new Set(keys(catalogues['en-US']))
    const frameNamespaces = ['common', 'nav', 'tray', 'notFound', 'message', 'moderation', 'settings']
    for (const ns of frameNamespaces) {
      const z = [...zh].filter((k) => k.startsWith(`${ns}.`))
      const e = [...en].filter((k) => k.startsWith(`${ns}.`))
      expect(e.sort(), ns).toEqual(z.sort())
    }
  })
})

describe('brand substitution', () => {
  it('replaces every placeholder, all occurrences, deep in objects and arrays', () => {
    const tree = {
      a: '__APP_NAME__ / __APP_NAME__',
      nested: { zh: '欢迎使用__APP_NAME_ZH__', full: '__APP_NAME_FULL__' },
      list: ['__APP_NAME__', 3, null],
      mail: '__SUPPORT_EMAIL__|__HOMEPAGE__',
      cipher: 'U2FsdGVkX1+abc',
    }
    const out = substituteBrand(tree, brandPlaceholders({ name: 'Orvane', nameZh: '奥帆', supportEmail: 'help@x.test', homepage: '' }))
    expect(out).toEqual({
      a: 'Orvane / Orvane',
      nested: { zh: '欢迎使用奥帆', full: 'Orvane 奥帆' },
      list: ['Orvane', 3, null],
      mail: 'help@x.test|',
      cipher: 'U2FsdGVkX1+abc',
    })
    expect(tree.a).toBe('__APP_NAME__ / __APP_NAME__')
  })

  it.each([
    ['奥帆', 'Orvane 奥帆', '奥帆'],
    ['', 'Orvane', 'Orvane'],
    ['Orvane', 'Orvane', 'Orvane'],
  ])('nameZh %j gives full name %j and Chinese name %j', (nameZh, full, zh) => {
    const out = substituteBrand(['__APP_NAME_FULL__', '__APP_NAME_ZH__'], brandPlaceholders({ name: 'Orvane', nameZh, supportEmail: '', homepage: '' }))
    expect(out).toEqual([full, zh])
  })
})
