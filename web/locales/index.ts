// Catalogue loader: every web/locales/<locale>/<namespace>.json is one namespace of that locale.
// Features add their namespace files; nothing here needs to change.
export const SUPPORTED_LOCALES = ['zh-CN', 'en-US'] as const
export type AppLocale = (typeof SUPPORTED_LOCALES)[number]

export type CatalogueTree = Record<string, unknown>

const files = import.meta.glob<CatalogueTree>('./*/*.json', { eager: true, import: 'default' })

/** Groups a glob result ("./<locale>/<namespace>.json" → tree) into one tree per locale. */
export function buildCatalogues(entries: Record<string, CatalogueTree>): Record<AppLocale, CatalogueTree> {
  const out: Record<AppLocale, CatalogueTree> = { 'zh-CN': {}, 'en-US': {} }
  for (const [path, tree] of Object.entries(entries)) {
    const m = /^\.\/([^/]+)\/([^/]+)\.json$/.exec(path)
    if (!m) continue
    const locale = m[1] as AppLocale
    if (!(locale in out)) continue
    out[locale][m[2]] = tree
  }
  return out
}

export const rawCatalogues = buildCatalogues(files)
