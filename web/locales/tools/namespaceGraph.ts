// Which catalogue namespaces each part of the app needs, read from the sources at build time.
//
// The frame (everything the entry module reaches through static imports and globs) and the sign-in
// pages get their namespaces in the start-up texts. What the frame reaches only through dynamic
// imports (overlays, stores and handlers that load beside the first screen) gets its namespaces
// loaded beside the first screen too. Every other page module gets the
// namespaces that it and the modules it reaches use, minus the eager ones; the route loads them
// with the page. A glob over page modules (the route table's) is not followed: a page reached only
// that way is not part of the frame.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs'
import { dirname, join, relative, resolve, sep } from 'node:path'
import { scanSource, tokenize, codeRegions } from './keyScan.ts'

/** The pages a signed-out user meets first (sign-in, sign-up, recovery, account state). */
export const EAGER_PAGES = [
  'account/pages/Login.vue',
  'account/pages/Register.vue',
  'account/pages/ForgotPassword.vue',
  'account/pages/LoginVerification.vue',
  'account/pages/PendingApproval.vue',
  'account/pages/InitialSetup.vue',
]

export const ENTRY = 'main.ts'

/** A page module: `<folder>/pages/<Name>.vue`, relative to web/. */
export const isPageModule = (rel: string) => /^[^/]+\/pages\/[^/]+\.vue$/.test(rel)

export interface ImportRef {
  spec: string
  /** A glob pattern of import.meta.glob (negated patterns start with "!"). */
  glob?: boolean
  /** An `import(…)` expression: the module loads when that code runs, not with its importer. */
  dynamic?: boolean
}

/** Import specifiers of one source: static and type-free imports and re-exports, dynamic imports, globs. */
export function importsOf(file: string, text: string): ImportRef[] {
  const out: ImportRef[] = []
  for (const region of codeRegions(file, text)) {
    const tk = tokenize(region.code)
    for (let i = 0; i < tk.length; i++) {
      const t = tk[i]
      if (t.type !== 'ident') continue
      const next = tk[i + 1]
      if (t.value === 'import' && next?.type === 'str') out.push({ spec: next.value })
      else if (t.value === 'import' && next?.value === '(' && tk[i + 2]?.type === 'str') out.push({ spec: tk[i + 2].value, dynamic: true })
      else if (t.value === 'from' && next?.type === 'str') {
        // Skip `import type …` / `export type …`: erased from the build.
        let j = i - 1
        while (j >= 0 && !(tk[j].type === 'ident' && (tk[j].value === 'import' || tk[j].value === 'export'))) j--
        if (!(tk[j + 1]?.type === 'ident' && tk[j + 1].value === 'type' && tk[j + 2]?.value !== 'from' && tk[j + 2]?.value !== ',')) {
          out.push({ spec: next.value })
        }
      } else if (t.value === 'import' && next?.value === '.' && tk[i + 2]?.value === 'meta' && tk[i + 4]?.value === 'glob') {
        let j = i + 5
        if (tk[j]?.value === '<') while (j < tk.length && tk[j].value !== '(') j++
        if (tk[j]?.value !== '(') continue
        const depth = tk[j].depth
        j++
        if (tk[j]?.type === 'str') out.push({ spec: tk[j].value, glob: true })
        else if (tk[j]?.value === '[') {
          for (j++; j < tk.length && !(tk[j].value === ']' && tk[j].depth === depth + 1); j++) {
            if (tk[j].type === 'str') out.push({ spec: tk[j].value, glob: true })
          }
        }
      }
    }
  }
  return out
}

/** The names one module imports from each specifier; 'all' when it takes the module whole. */
export type ImportedNames = Map<string, Set<string> | 'all'>

const stripComments = (code: string) => code.replace(/\/\*[\s\S]*?\*\//g, ' ').replace(/^\s*\/\/.*$/gm, '')

/** Value bindings named inside `{ … }` of an import or re-export: [imported, local] pairs, type-only ones left out. */
function braceNames(list: string): [string, string][] {
  const out: [string, string][] = []
  for (const raw of list.split(',')) {
    const item = raw.trim()
    if (!item || /^type\s/.test(item)) continue
    const m = /^([\w$]+)(?:\s+as\s+([\w$]+))?$/.exec(item)
    if (m) out.push([m[1], m[2] ?? m[1]])
  }
  return out
}

export function importedNames(file: string, text: string): ImportedNames {
  const out: ImportedNames = new Map()
  const add = (spec: string, names: string[] | 'all') => {
    const had = out.get(spec)
    if (names === 'all' || had === 'all') return void out.set(spec, 'all')
    const set = had ?? new Set<string>()
    for (const n of names) set.add(n)
    out.set(spec, set)
  }
  for (const region of codeRegions(file, text)) {
    const code = stripComments(region.code)
    for (const m of code.matchAll(/\bimport\s+(type\s+)?([\w$]+\s*,?\s*)?(\{[^}]*\}|\*\s*as\s+[\w$]+)?\s*from\s*['"]([^'"]+)['"]/g)) {
      const [, typeOnly, def, clause, spec] = m
      if (typeOnly) continue
      const names: string[] = def ? ['default'] : []
      if (clause?.startsWith('*')) add(spec, 'all')
      else add(spec, [...names, ...(clause ? braceNames(clause.slice(1, -1)).map(([imported]) => imported) : [])])
    }
    for (const m of code.matchAll(/\bexport\s+(type\s+)?\{([^}]*)\}\s*from\s*['"]([^'"]+)['"]/g)) {
      if (!m[1]) add(m[3], braceNames(m[2]).map(([imported]) => imported))
    }
    for (const m of code.matchAll(/\bexport\s+\*(?:\s+as\s+[\w$]+)?\s+from\s*['"]([^'"]+)['"]/g)) add(m[1], 'all')
    for (const m of code.matchAll(/(?:^|[;\n])\s*import\s*['"]([^'"]+)['"]/g)) add(m[1], 'all')
    for (const m of code.matchAll(/\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)/g)) add(m[1], 'all')
  }
  return out
}

/** A module that only re-exports (an index.ts): exported name → [module specifier, name there]; star re-exports apart. */
export interface Barrel {
  named: Map<string, [string, string]>
  star: string[]
}

export function barrelOf(file: string, text: string): Barrel | null {
  if (!file.endsWith('.ts')) return null
  const code = stripComments(text)
  const named = new Map<string, [string, string]>()
  const star: string[] = []
  let rest = code
  rest = rest.replace(/\bexport\s+(type\s+)?\{([^}]*)\}\s*from\s*['"]([^'"]+)['"];?/g, (_all, typeOnly: string | undefined, list: string, spec: string) => {
    if (!typeOnly) for (const [imported, exported] of braceNames(list)) named.set(exported, [spec, imported])
    return ''
  })
  rest = rest.replace(/\bexport\s+\*\s+from\s*['"]([^'"]+)['"];?/g, (_all, spec: string) => {
    star.push(spec)
    return ''
  })
  rest = rest.replace(/\b(?:import|export)\s+type\s+[^;\n]*(?:\{[^}]*\})?[^;\n]*from\s*['"][^'"]+['"];?/g, '')
  return rest.trim() === '' && (named.size > 0 || star.length > 0) ? { named, star } : null
}

const globToRegExp = (pattern: string) =>
  new RegExp(
    '^' +
      pattern
        .replace(/[.+^$()|[\]\\]/g, '\\$&')
        .replace(/\{([^}]*)\}/g, (_m, alts: string) => `(${alts.split(',').join('|')})`)
        .replace(/\*\*\/?/g, '\u0000')
        .replace(/\*/g, '[^/]*')
        .replace(/\u0000/g, '(?:.*/)?') +
      '$',
  )

function listFiles(dir: string): string[] {
  const out: string[] = []
  const walk = (d: string) => {
    for (const name of readdirSync(d)) {
      if (name === 'node_modules') continue
      const p = join(d, name)
      if (statSync(p).isDirectory()) walk(p)
      else out.push(p)
    }
  }
  if (existsSync(dir)) walk(dir)
  return out
}

export class NamespaceGraph {
  private readonly texts = new Map<string, string>()
  private readonly edges = new Map<string, string[]>()
  private readonly staticEdges = new Map<string, string[]>()
  private readonly ownNamespaces = new Map<string, Set<string>>()
  private readonly barrels = new Map<string, Barrel | null>()

  /** `webDir`: the folder of the sources (web/); `namespaces`: the catalogue's namespace names. */
  constructor(
    private readonly webDir: string,
    private readonly namespaces: ReadonlySet<string>,
  ) {}

  private read(abs: string): string {
    let text = this.texts.get(abs)
    if (text === undefined) {
      text = readFileSync(abs, 'utf8')
      this.texts.set(abs, text)
    }
    return text
  }

  private resolveSpec(spec: string, from: string): string | null {
    const clean = spec.split('?')[0]
    let base: string
    if (clean.startsWith('@/')) base = join(this.webDir, clean.slice(2))
    else if (clean.startsWith('.')) base = resolve(dirname(from), clean)
    else return null
    for (const cand of [base, `${base}.ts`, `${base}.vue`, join(base, 'index.ts')]) {
      if (/\.(ts|vue)$/.test(cand) && existsSync(cand) && statSync(cand).isFile()) return cand
    }
    return null
  }

  private expandGlobs(patterns: string[], from: string): string[] {
    const positive = patterns.filter((p) => !p.startsWith('!'))
    const negative = patterns.filter((p) => p.startsWith('!')).map((p) => p.slice(1))
    const toAbs = (p: string) => (p.startsWith('@/') ? join(this.webDir, p.slice(2)) : resolve(dirname(from), p))
    const out = new Set<string>()
    for (const p of positive) {
      const abs = toAbs(p)
      const staticDir = abs.slice(0, abs.search(/[*{]/) < 0 ? abs.length : abs.search(/[*{]/)).replace(/[^/\\]*$/, '')
      const re = globToRegExp(abs.split(sep).join('/'))
      const neg = negative.map((n) => globToRegExp(toAbs(n).split(sep).join('/')))
      for (const f of listFiles(staticDir)) {
        const posix = f.split(sep).join('/')
        if (/\.(ts|vue)$/.test(f) && re.test(posix) && !neg.some((r) => r.test(posix))) out.add(f)
      }
    }
    return [...out]
  }

  private barrel(abs: string): Barrel | null {
    if (!this.barrels.has(abs)) this.barrels.set(abs, barrelOf(abs, this.read(abs)))
    return this.barrels.get(abs) ?? null
  }

  /**
   * The modules that give the named bindings of a re-exporting module (an index.ts): only those
   * are part of the importer's reach, as only those end up in its bundle.
   */
  private throughBarrel(abs: string, names: Set<string>, depth = 0): string[] {
    const barrel = this.barrel(abs)
    if (!barrel || depth > 8) return [abs]
    const out = new Set<string>()
    let unmatched = false
    const perTarget = new Map<string, Set<string>>()
    for (const name of names) {
      const hit = barrel.named.get(name)
      if (!hit) {
        unmatched = true
        continue
      }
      const target = this.resolveSpec(hit[0], abs)
      if (!target) continue
      const set = perTarget.get(target) ?? new Set<string>()
      set.add(hit[1])
      perTarget.set(target, set)
    }
    for (const [target, wanted] of perTarget) for (const m of this.throughBarrel(target, wanted, depth + 1)) out.add(m)
    // A name from a star re-export: which module gives it is not looked up; every one counts.
    if (unmatched) for (const spec of barrel.star) {
      const target = this.resolveSpec(spec, abs)
      if (target) out.add(target)
    }
    return [...out]
  }

  /** The modules one module reaches directly; a glob's page modules are left out. */
  private next(abs: string, staticOnly = false): string[] {
    const cache = staticOnly ? this.staticEdges : this.edges
    let targets = cache.get(abs)
    if (targets) return targets
    const text = this.read(abs)
    const all = importsOf(abs, text)
    // A module imported both ways comes with its importer.
    const statics = new Set(all.filter((r) => !r.dynamic).map((r) => r.spec))
    const refs = staticOnly ? all.filter((r) => !r.dynamic || statics.has(r.spec)) : all
    const names = importedNames(abs, text)
    targets = []
    for (const r of refs) if (!r.glob) {
      const t = this.resolveSpec(r.spec, abs)
      if (!t) continue
      const wanted = names.get(r.spec)
      if (wanted && wanted !== 'all') targets.push(...this.throughBarrel(t, wanted))
      else targets.push(t)
    }
    const globs = refs.filter((r) => r.glob).map((r) => r.spec)
    if (globs.length) targets.push(...this.expandGlobs(globs, abs).filter((f) => !isPageModule(this.rel(f))))
    cache.set(abs, targets)
    return targets
  }

  rel(abs: string): string {
    return relative(this.webDir, abs).split(sep).join('/')
  }

  /** Namespaces one module's own code names. */
  namespacesOf(abs: string): Set<string> {
    let set = this.ownNamespaces.get(abs)
    if (!set) {
      set = new Set(scanSource(this.rel(abs), this.read(abs), this.namespaces).map((u) => u.key.split('.')[0]).filter((n) => this.namespaces.has(n)))
      this.ownNamespaces.set(abs, set)
    }
    return set
  }

  /**
   * Every module reachable from the given ones (web/-relative paths), themselves included; with
   * `staticOnly`, only through the imports that load with their importer.
   */
  closure(entries: string[], staticOnly = false): string[] {
    const seen = new Set<string>()
    const queue = entries.map((e) => join(this.webDir, e)).filter((f) => existsSync(f))
    while (queue.length) {
      const f = queue.pop()!
      if (seen.has(f)) continue
      seen.add(f)
      queue.push(...this.next(f, staticOnly))
    }
    return [...seen]
  }

  namespacesOfClosure(entries: string[], staticOnly = false): string[] {
    const out = new Set<string>()
    for (const f of this.closure(entries, staticOnly)) for (const n of this.namespacesOf(f)) out.add(n)
    return [...out].sort()
  }

  pageModules(): string[] {
    return listFiles(this.webDir)
      .map((f) => this.rel(f))
      .filter(isPageModule)
      .sort()
  }
}

export interface NamespacePlan {
  /** Namespaces of the start-up texts: the frame's static reach and the sign-in pages. */
  eager: string[]
  /** Namespaces of what the frame loads through dynamic imports, loaded beside the first screen. */
  beside: string[]
  /** Per page module (web/-relative), the namespaces it needs beyond the eager ones. */
  pages: Record<string, string[]>
}

export function planNamespaces(webDir: string, namespaces: ReadonlySet<string>, eagerPages: string[] = EAGER_PAGES): NamespacePlan {
  const graph = new NamespaceGraph(webDir, namespaces)
  const pagesThere = eagerPages.filter((p) => existsSync(join(webDir, p)))
  const eager = graph.namespacesOfClosure([ENTRY, ...pagesThere], true)
  const eagerSet = new Set(eager)
  const beside = graph.namespacesOfClosure([ENTRY]).filter((n) => !eagerSet.has(n))
  const pages: Record<string, string[]> = {}
  for (const page of graph.pageModules()) {
    const own = graph.namespacesOfClosure([page]).filter((n) => !eagerSet.has(n))
    if (own.length) pages[page] = own
  }
  return { eager, beside, pages }
}
