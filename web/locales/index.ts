// Catalogue files: every web/locales/<locale>/<namespace>.json is one namespace of that locale.
// Features add their namespace files; nothing here needs to change. The build decides which
// namespaces the entry carries and which load with the pages that use them (tools/vitePlugin.ts).
export const SUPPORTED_LOCALES = ['zh-CN', 'en-US'] as const
export type AppLocale = (typeof SUPPORTED_LOCALES)[number]

export type CatalogueTree = Record<string, unknown>

export { besideNamespaces, eagerCatalogues, eagerLocales, lazyNamespaces, pageNamespaces } from 'virtual:catalogues'
export type { NamespaceChunk, NamespaceSource } from 'virtual:catalogues'
