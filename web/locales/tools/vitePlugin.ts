// Build plugin: splits the catalogues by namespace according to the plan of namespaceGraph.ts.
//
//   virtual:catalogues          eagerCatalogues  empty in the build (every namespace in the unit tests)
//                               eagerLocales     per locale, a loader of its start-up namespaces
//                               lazyNamespaces   per other namespace, a loader of its chunk
//                               besideNamespaces the lazy namespaces the frame loads beside the first screen
//                               pageNamespaces   per page module (web/-relative), the lazy namespaces it needs
//   virtual:catalogue-locale/<locale>  one chunk per locale: its start-up namespaces
//   virtual:catalogue/<ns>      one chunk per lazy namespace: { 'zh-CN': tree, 'en-US': tree }
//
// The entry carries no texts: a start loads its own locale's chunk before the application mounts,
// and the default locale's (every other one's fallback) beside the first screen when it is not the
// start's.
// With `allEager` (the unit tests) every namespace of every locale is in eagerCatalogues, so a page
// mounted on its own shows its texts; the loaders themselves are tested with their own fixtures.
import { readdirSync } from 'node:fs'
import { join } from 'node:path'
import type { Plugin } from 'vite'
import { planNamespaces, type NamespacePlan } from './namespaceGraph.ts'

const MAIN_ID = 'virtual:catalogues'
const NS_PREFIX = 'virtual:catalogue/'
const LOCALE_PREFIX = 'virtual:catalogue-locale/'
const LOCALES = ['zh-CN', 'en-US'] as const

/** Whether a chunk's facade module is a locale's start-up texts. */
export const isLocaleChunk = (facadeModuleId: string | null | undefined): boolean => !!facadeModuleId?.startsWith(`\0${LOCALE_PREFIX}`)

export interface CatalogueSplitOptions {
  /** The web sources folder (web/). */
  webDir: string
  allEager?: boolean
}

export function catalogueSplit({ webDir, allEager = false }: CatalogueSplitOptions): Plugin {
  const localesDir = join(webDir, 'locales')
  let plan: NamespacePlan | null = null

  const namespaces = () =>
    readdirSync(join(localesDir, 'zh-CN'))
      .filter((f) => f.endsWith('.json'))
      .map((f) => f.slice(0, -'.json'.length))
      .sort()
  const file = (locale: string, ns: string) => JSON.stringify(join(localesDir, locale, `${ns}.json`))

  const eagerNamespaces = (): string[] => {
    const all = namespaces()
    if (allEager) return all
    plan ??= planNamespaces(webDir, new Set(all))
    const eagerSet = new Set(plan.eager)
    return all.filter((n) => eagerSet.has(n))
  }

  const mainModule = (): string => {
    const all = namespaces()
    const eager = eagerNamespaces()
    const eagerSet = new Set(eager)
    const lazy = all.filter((n) => !eagerSet.has(n))
    const inEntry: string[] = allEager ? [...LOCALES] : []
    const lines: string[] = []
    const trees: Record<string, string[]> = Object.fromEntries(LOCALES.map((l) => [l, []]))
    eager.forEach((ns, i) => {
      inEntry.forEach((locale, l) => {
        lines.push(`import c${i}_${l} from ${file(locale, ns)}`)
        trees[locale].push(`${JSON.stringify(ns)}: c${i}_${l}`)
      })
    })
    lines.push(`export const eagerCatalogues = { ${LOCALES.map((l) => `${JSON.stringify(l)}: { ${trees[l].join(', ')} }`).join(', ')} }`)
    const later = LOCALES.filter((l) => !inEntry.includes(l))
    lines.push(`export const eagerLocales = { ${later.map((l) => `${JSON.stringify(l)}: () => import(${JSON.stringify(LOCALE_PREFIX + l)})`).join(', ')} }`)
    lines.push(
      `export const lazyNamespaces = { ${lazy.map((ns) => `${JSON.stringify(ns)}: () => import(${JSON.stringify(NS_PREFIX + ns)})`).join(', ')} }`,
    )
    lines.push(`export const besideNamespaces = ${JSON.stringify(plan && !allEager ? plan.beside : [])}`)
    lines.push(`export const pageNamespaces = ${JSON.stringify(plan && !allEager ? plan.pages : {})}`)
    return lines.join('\n')
  }

  const localeModule = (locale: string): string => {
    const eager = eagerNamespaces()
    const lines = eager.map((ns, i) => `import c${i} from ${file(locale, ns)}`)
    lines.push(`export default { ${eager.map((ns, i) => `${JSON.stringify(ns)}: c${i}`).join(', ')} }`)
    return lines.join('\n')
  }

  return {
    name: 'catalogue-split',
    resolveId(id) {
      if (id === MAIN_ID || id.startsWith(NS_PREFIX) || id.startsWith(LOCALE_PREFIX)) return `\0${id}`
      return null
    },
    load(id) {
      if (id === `\0${MAIN_ID}`) return mainModule()
      if (id.startsWith(`\0${LOCALE_PREFIX}`)) return localeModule(id.slice(1 + LOCALE_PREFIX.length))
      if (id.startsWith(`\0${NS_PREFIX}`)) {
        const ns = id.slice(1 + NS_PREFIX.length)
        return [
          `import zh from ${file('zh-CN', ns)}`,
          `import en from ${file('en-US', ns)}`,
          `export default { 'zh-CN': zh, 'en-US': en }`,
        ].join('\n')
      }
      return null
    },
    // A source edit may change which namespaces a page uses: plan again on the next load.
    handleHotUpdate({ file: changed, server }) {
      if (!/\.(ts|vue|json)$/.test(changed)) return
      plan = null
      const mod = server.moduleGraph.getModuleById(`\0${MAIN_ID}`)
      if (mod) server.moduleGraph.invalidateModule(mod)
    },
  }
}
