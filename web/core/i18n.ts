import { createI18n } from 'vue-i18n'
import {
  besideNamespaces,
  eagerCatalogues,
  eagerLocales,
  lazyNamespaces,
  pageNamespaces,
  SUPPORTED_LOCALES,
  type AppLocale,
  type CatalogueTree,
  type NamespaceChunk,
  type NamespaceSource,
} from '@/locales'
import { substituteBrand } from './brand'

export type { AppLocale } from '@/locales'
export const DEFAULT_LOCALE: AppLocale = 'zh-CN'
export const LOCALE_STORAGE_KEY = 'velnor_locale'

const ALIASES: Record<string, AppLocale> = {
  zh: 'zh-CN',
  en: 'en-US',
  'zh-Hans': 'zh-CN',
  'zh-Hant': 'zh-CN',
  'zh-TW': 'zh-CN',
  'zh-HK': 'zh-CN',
}

export function normalizeLocale(value: unknown): AppLocale {
  if (typeof value !== 'string' || !value) return DEFAULT_LOCALE
  if ((SUPPORTED_LOCALES as readonly string[]).includes(value)) return value as AppLocale
  if (ALIASES[value]) return ALIASES[value]
  const lower = value.toLowerCase()
  if (lower.startsWith('zh')) return 'zh-CN'
  if (lower.startsWith('en')) return 'en-US'
  return DEFAULT_LOCALE
}

export const htmlLangOf = (locale: AppLocale): string => (locale === 'en-US' ? 'en' : 'zh-CN')

function readStorage(key: string): string | null {
  try {
    return localStorage.getItem(key)
  } catch {
    return null
  }
}
function writeStorage(key: string, value: string): void {
  try {
    localStorage.setItem(key, value)
  } catch {
    /* storage is best effort */
  }
}

/** The locale at start: the stored one (corrected in place), else the browser's, which is then stored. */
export function resolveInitialLocale(): AppLocale {
  const stored = readStorage(LOCALE_STORAGE_KEY)
  if (stored) {
    const normalized = normalizeLocale(stored)
    if (normalized !== stored) writeStorage(LOCALE_STORAGE_KEY, normalized)
    return normalized
  }
  const nav = typeof navigator !== 'undefined' ? navigator : undefined
  const browser = nav?.language || nav?.languages?.[0] || DEFAULT_LOCALE
  const normalized = normalizeLocale(browser)
  writeStorage(LOCALE_STORAGE_KEY, normalized)
  return normalized
}

/** Brand-substituted catalogues, as registered; lazily loaded namespaces are added as they arrive. */
export const catalogues: Record<AppLocale, CatalogueTree> = {
  'zh-CN': substituteBrand(eagerCatalogues['zh-CN']),
  'en-US': substituteBrand(eagerCatalogues['en-US']),
}

const initialLocale = resolveInitialLocale()
if (typeof document !== 'undefined') document.documentElement.lang = htmlLangOf(initialLocale)

export const i18n = createI18n({
  legacy: false,
  globalInjection: true,
  locale: initialLocale,
  fallbackLocale: DEFAULT_LOCALE,
  messages: catalogues as unknown as Record<AppLocale, Record<string, string>>,
  missingWarn: false,
  fallbackWarn: false,
  warnHtmlMessage: false,
})

/** Registers one namespace in every locale, brand substituted. */
export function registerNamespace(namespace: string, chunk: NamespaceChunk): void {
  for (const locale of SUPPORTED_LOCALES) {
    const tree = substituteBrand(chunk[locale] ?? {})
    catalogues[locale][namespace] = tree
    i18n.global.mergeLocaleMessage(locale, { [namespace]: tree })
  }
}

export interface NamespaceLoader {
  /** Resolves once every named namespace is registered; never rejects (a failed one is retried on the next call). */
  load(names: readonly string[]): Promise<void>
  isLoaded(name: string): boolean
}

/**
 * Loads namespaces from their sources, each once, both locales together: the fallback needs
 * zh-CN whatever the locale, and a language switch then has nothing left to fetch.
 */
export function createNamespaceLoader(
  sources: Record<string, NamespaceSource>,
  register: (namespace: string, chunk: NamespaceChunk) => void = registerNamespace,
): NamespaceLoader {
  const loaded = new Set<string>()
  const pending = new Map<string, Promise<void>>()
  const loadOne = (name: string): Promise<void> => {
    let p = pending.get(name)
    if (!p) {
      p = sources[name]()
        .then((mod) => {
          register(name, mod.default)
          loaded.add(name)
        })
        .catch((err: unknown) => {
          console.warn(`[i18n] texts of "${name}" failed to load`, err)
        })
        .finally(() => pending.delete(name))
      pending.set(name, p)
    }
    return p
  }
  return {
    async load(names) {
      await Promise.all(names.filter((n) => !loaded.has(n) && n in sources).map(loadOne))
    },
    isLoaded: (name) => loaded.has(name),
  }
}

const namespaceLoader = createNamespaceLoader(lazyNamespaces)

export interface LocaleLoader {
  /** Resolves once the locale's start-up texts are registered; never rejects (a failed load is retried on the next call). */
  load(locale: AppLocale): Promise<void>
  isLoaded(locale: AppLocale): boolean
}

type LocaleSource = () => Promise<{ default: CatalogueTree }>

/**
 * Loads the start-up namespaces of a locale the entry does not carry, once. Until they arrive the
 * fallback locale's texts stand in, so callers that switch wait for them first.
 */
export function createLocaleLoader(
  sources: Partial<Record<AppLocale, LocaleSource>>,
  register: (locale: AppLocale, tree: CatalogueTree) => void = registerLocaleTexts,
): LocaleLoader {
  const loaded = new Set<AppLocale>(SUPPORTED_LOCALES.filter((l) => !sources[l]))
  const pending = new Map<AppLocale, Promise<void>>()
  return {
    load(locale) {
      const source = sources[locale]
      if (loaded.has(locale) || !source) return Promise.resolve()
      let p = pending.get(locale)
      if (!p) {
        p = source()
          .then((mod) => {
            register(locale, mod.default)
            loaded.add(locale)
          })
          .catch((err: unknown) => {
            console.warn(`[i18n] texts of locale "${locale}" failed to load`, err)
          })
          .finally(() => pending.delete(locale))
        pending.set(locale, p)
      }
      return p
    },
    isLoaded: (locale) => loaded.has(locale),
  }
}

function registerLocaleTexts(locale: AppLocale, tree: CatalogueTree): void {
  const texts = substituteBrand(tree)
  Object.assign(catalogues[locale], texts)
  i18n.global.mergeLocaleMessage(locale, texts)
}

const localeLoader = createLocaleLoader(eagerLocales)

/** Loads the start-up texts of a locale (nothing to do for one the entry carries). */
export function loadLocaleTexts(locale: AppLocale): Promise<void> {
  return localeLoader.load(locale)
}

/**
 * Loads what the first screen does not show but the frame may soon: the texts of its overlays and
 * of the stores and handlers that load beside it, and the fallback locale's start-up texts.
 */
export function loadTextsBesideFirstScreen(): Promise<void> {
  return Promise.all([localeLoader.load(DEFAULT_LOCALE), namespaceLoader.load(besideNamespaces)]).then(() => undefined)
}

/** Loads the namespaces the build left out of the entry; eager and unknown names are ignored. */
export function loadNamespaces(names: readonly string[]): Promise<void> {
  return namespaceLoader.load(names)
}

/** The lazily loaded namespaces a page module (web/-relative path) needs. */
export function namespacesOfPage(module: string): readonly string[] {
  return pageNamespaces[module] ?? []
}

export function getLocale(): AppLocale {
  return normalizeLocale(i18n.global.locale.value)
}

/**
 * Switches the locale and stores it. When the locale's start-up texts are still on the way, the
 * switch waits for them, so the page never shows the fallback's texts in between.
 */
export function setLocale(value: string, loader: LocaleLoader = localeLoader): AppLocale {
  const locale = normalizeLocale(value)
  requestedLocale = locale
  writeStorage(LOCALE_STORAGE_KEY, locale)
  if (loader.isLoaded(locale)) applyLocale(locale)
  // A later switch that lands first wins over this one.
  else void loader.load(locale).then(() => requestedLocale === locale && applyLocale(locale))
  return locale
}

let requestedLocale: AppLocale | null = null

function applyLocale(locale: AppLocale): void {
  i18n.global.locale.value = locale
  if (typeof document !== 'undefined') document.documentElement.lang = htmlLangOf(locale)
}

/** Translation outside components (stores, services). */
export function t(key: string, params?: Record<string, unknown>): string {
  return params ? i18n.global.t(key, params) : i18n.global.t(key)
}

function lookup(tree: CatalogueTree, key: string): unknown {
  let node: unknown = tree
  for (const part of key.split('.')) {
    if (!node || typeof node !== 'object') return undefined
    node = (node as Record<string, unknown>)[part]
  }
  return node
}

/**
 * The catalogue value of a key as stored (brand substituted, not compiled): current locale, then zh-CN.
 * For enciphered values and lists, which must not pass the message compiler.
 */
export function rawMessage(key: string, locale: AppLocale = getLocale()): unknown {
  const own = lookup(catalogues[locale], key)
  if (own !== undefined) return own
  return locale === DEFAULT_LOCALE ? undefined : lookup(catalogues[DEFAULT_LOCALE], key)
}

/** The current locale, or empty when the catalogues cannot tell. */
export function currentLocale(): string {
  try {
    return getLocale()
  } catch {
    return ''
  }
}

/** The catalogue text of a key, or the given text when the catalogues lack it. */
export function translate(key: string, fallback: string, params?: Record<string, unknown>): string {
  try {
    const g = i18n.global
    if (!g.te(key) && !g.te(key, 'zh-CN')) return fallback
    const text = params ? g.t(key, params) : g.t(key)
    return text && text !== key ? text : fallback
  } catch {
    return fallback
  }
}
