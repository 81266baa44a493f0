// Build plugin: splits the catalogues by namespace according to the plan of namespaceGraph.ts.
//
//   virtual:catalogues          eagerCatalogues  the eager namespaces of both locales (in the entry)
//                               lazyNamespaces   per other namespace, a loader of its chunk
//                               pageNamespaces   per page module (web/-relative), the lazy namespaces it needs
//   virtual:catalogue/<ns>      one chunk per lazy namespace: { 'zh-CN': tree, 'en-US': tree }
//
// With `allEager` (the unit tests) every namespace is in eagerCatalogues, so a page mounted on its
// own shows its texts; the loader itself is tested with its own fixtures.
import { readdirSync } from 'node:fs'
import { join } from 'node:path'
import type { Plugin } from 'vite'
import { planNamespaces, type NamespacePlan } from './namespaceGraph.ts'

const MAIN_ID = 'virtual:catalogues'
const NS_PREFIX = 'virtual:catalogue/'
const LOCALES = ['zh-CN', 'en-US'] as const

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

  const mainModule = (): string => {
    const all = namespaces()
    if (!allEager) plan ??= planNamespaces(webDir, new Set(all))
    const eagerSet = new Set(plan ? plan.eager : all)
    const eager = all.filter((n) => eagerSet.has(n))
    const lazy = all.filter((n) => !eagerSet.has(n))
    const lines: string[] = []
    const trees: Record<string, string[]> = { 'zh-CN': [], 'en-US': [] }
    eager.forEach((ns, i) => {
      LOCALES.forEach((locale, l) => {
        lines.push(`import c${i}_${l} from ${file(locale, ns)}`)
        trees[locale].push(`${JSON.stringify(ns)}: c${i}_${l}`)
      })
    })
    lines.push(`export const eagerCatalogues = { ${LOCALES.map((l) => `${JSON.stringify(l)}: { ${trees[l].join(', ')} }`).join(', ')} }`)
    lines.push(
      `export const lazyNamespaces = { ${lazy.map((ns) => `${JSON.stringify(ns)}: () => import(${JSON.stringify(NS_PREFIX + ns)})`).join(', ')} }`,
    )
    lines.push(`export const pageNamespaces = ${JSON.stringify(plan ? plan.pages : {})}`)
    return lines.join('\n')
  }

  return {
    name: 'catalogue-split',
    resolveId(id) {
      if (id === MAIN_ID || id.startsWith(NS_PREFIX)) return `\0${id}`
      return null
    },
    load(id) {
      if (id === `\0${MAIN_ID}`) return mainModule()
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
