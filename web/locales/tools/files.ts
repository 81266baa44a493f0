// Reading the catalogue files and the web sources from disk, for the checks that run under Node.
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { dirname, join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'
import type { Tree } from './catalogueRules'

// A string, not a URL object: under happy-dom the global URL is not Node's.
export const WEB_DIR = join(dirname(fileURLToPath(import.meta.url)), '..', '..')
export const LOCALES_DIR = join(WEB_DIR, 'locales')

/** One tree per locale, a namespace per `<locale>/<namespace>.json`, exactly as stored (before brand substitution). */
export function readCatalogues(dir = LOCALES_DIR): { zh: Tree; en: Tree } {
  const read = (locale: string): Tree => {
    const tree: Tree = {}
    for (const f of readdirSync(join(dir, locale)).sort()) {
      if (!f.endsWith('.json')) continue
      tree[f.slice(0, -'.json'.length)] = JSON.parse(readFileSync(join(dir, locale, f), 'utf8'))
    }
    return tree
  }
  return { zh: read('zh-CN'), en: read('en-US') }
}

const isTestFile = (path: string) => /\.(test|spec)\.ts$/.test(path) || path.includes('/__tests__/') || path.endsWith('/test-setup.ts')

/** Every `.ts` and `.vue` source under web/ except tests and these checks, as paths relative to the repository root. */
export function webSources(dir = WEB_DIR): { file: string; text: string }[] {
  const out: { file: string; text: string }[] = []
  const walk = (d: string) => {
    for (const name of readdirSync(d).sort()) {
      const p = join(d, name)
      if (statSync(p).isDirectory()) {
        // The checks themselves name keys as data, not as uses.
        if (name !== 'node_modules' && name !== 'public' && p !== join(LOCALES_DIR, 'tools')) walk(p)
      } else if ((name.endsWith('.ts') || name.endsWith('.vue')) && !name.endsWith('.d.ts') && !isTestFile(p)) {
        out.push({ file: relative(join(WEB_DIR, '..'), p), text: readFileSync(p, 'utf8') })
      }
    }
  }
  walk(dir)
  return out
}
