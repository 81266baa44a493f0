// The web sources whose evaluation does something beyond defining exports: targets of a bare
// `import './x'`, of an eager `import.meta.glob`, the entry, and every script with a top-level
// statement that is not a declaration (a call, an assignment, an `if`). The build treats every
// other module of web/ as free of side effects, so a module reached only through a feature's
// index.ts and never used (a component re-exported beside a store, say) stays out of the bundle.
// The bundler drops such a module's top-level statements that no used export needs, so a module
// that registers itself or wires a service at load must be in this set.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs'
import { dirname, join, resolve } from 'node:path'

const SOURCE = /\.(ts|vue)$/
const isTest = (f) => /\.test\.ts$/.test(f) || f.includes(`${join('/', '__tests__', '/')}`)

function walk(dir, out = []) {
  for (const name of readdirSync(dir)) {
    if (name === 'node_modules') continue
    const p = join(dir, name)
    if (statSync(p).isDirectory()) walk(p, out)
    else if (SOURCE.test(name) && !isTest(p)) out.push(p)
  }
  return out
}

function resolveSpec(webDir, from, spec) {
  let base
  if (spec.startsWith('@/')) base = join(webDir, spec.slice(2))
  else if (spec.startsWith('.')) base = resolve(dirname(from), spec)
  else return null
  for (const cand of [base, `${base}.ts`, `${base}.vue`, join(base, 'index.ts')]) {
    if (SOURCE.test(cand) && existsSync(cand) && statSync(cand).isFile()) return cand
  }
  return null
}

// Only the forms the sources use: `*` inside one path segment.
function expandGlob(webDir, from, pattern, files) {
  const abs = pattern.startsWith('@/') ? join(webDir, pattern.slice(2)) : resolve(dirname(from), pattern)
  const re = new RegExp(`^${abs.replace(/[.+^$()|[\]\\]/g, '\\$&').replace(/\*/g, '[^/]*')}$`)
  return files.filter((f) => re.test(f))
}

// What may start a line at the top level of a script that only declares: imports, exports,
// declarations, closing brackets of a declaration, comments.
const DECLARATION = /^(?:import\b|export\b|const\b|let\b|var\b|function\b|async\s+function\b|class\b|abstract\s+class\b|interface\b|type\b|declare\b|enum\b|[}\])]|\/\/|\/\*|\*|$)/

/** Whether a script has a top-level statement that is not a declaration (its evaluation acts). */
export function actsAtLoad(text) {
  const blank = (c) => c.replace(/[^\n]/g, ' ')
  // Block comments and template literals (CSS kept in a string, say) can start a line anywhere.
  const code = text.replace(/\/\*[\s\S]*?\*\//g, blank).replace(/`(?:\\[\s\S]|[^`\\])*`/g, blank)
  return code.split('\n').some((line) => line.length > 0 && !/^\s/.test(line) && !DECLARATION.test(line))
}

/** Absolute paths of the web/ modules whose evaluation the app relies on. */
export function sideEffectModules(webDir) {
  const files = walk(webDir)
  const keep = new Set([join(webDir, 'main.ts')])
  for (const file of files) {
    const text = readFileSync(file, 'utf8')
    if (file.endsWith('.ts') && actsAtLoad(text)) keep.add(file)
    for (const m of text.matchAll(/(?:^|[;\n])\s*import\s*['"]([^'"]+)['"]/g)) {
      const target = resolveSpec(webDir, file, m[1])
      if (target) keep.add(target)
    }
    for (const m of text.matchAll(/import\.meta\.glob\(\s*(['"][^'"]+['"]|\[[^\]]*\])\s*,\s*\{[^}]*\beager\s*:\s*true/g)) {
      const patterns = [...m[1].matchAll(/['"]([^'"]+)['"]/g)].map((p) => p[1])
      const excluded = new Set(patterns.filter((p) => p.startsWith('!')).flatMap((p) => expandGlob(webDir, file, p.slice(1), files)))
      for (const p of patterns.filter((p) => !p.startsWith('!'))) {
        for (const f of expandGlob(webDir, file, p, files)) if (!excluded.has(f)) keep.add(f)
      }
    }
  }
  return keep
}

/** The build's side-effect verdict for one module id: false for a web/ source nobody imports bare. */
export function sideEffectsOf(webDir, keep) {
  const prefix = webDir.endsWith('/') ? webDir : `${webDir}/`
  return (id) => {
    if (!id.startsWith(prefix) || id.includes('?') || id.includes('/node_modules/') || !SOURCE.test(id)) return undefined
    return keep.has(id) ? undefined : false
  }
}
