import { readdirSync, readFileSync } from 'node:fs'
import { gzipSync } from 'node:zlib'
import { NamespaceGraph, ENTRY, EAGER_PAGES, importsOf } from '/work/wt/perf/web/locales/tools/namespaceGraph.ts'
const web = '/work/wt/perf/web'
const all = new Set(readdirSync(web + '/locales/zh-CN').filter(f => f.endsWith('.json')).map(f => f.slice(0, -5)))
const g: any = new NamespaceGraph(web, all)
// static-only: patch next() to drop dynamic refs
const orig = g.next.bind(g)
g.next = (abs: string) => { const text = g.read(abs); const dyn = new Set(importsOf(abs, text).filter((r: any) => r.dynamic).map((r: any) => g.resolveSpec(r.spec, abs))); const statics = new Set(importsOf(abs, text).filter((r: any) => !r.dynamic).map((r: any) => g.resolveSpec(r.spec, abs))); return orig(abs).filter((t: string) => !dyn.has(t) || statics.has(t) ) }
const files = g.closure([ENTRY, ...EAGER_PAGES])
const by = new Map<string, string[]>()
for (const f of files) for (const n of g.namespacesOf(f)) { const a = by.get(n) ?? []; a.push(g.rel(f)); by.set(n, a) }
let tot = 0
for (const [n, fs] of [...by].sort()) { const z = gzipSync(readFileSync(`${web}/locales/zh-CN/${n}.json`)).length; tot += z; console.log(n.padEnd(24), String(z).padStart(6), fs.slice(0, 6).join(' ')) }
console.log('total', tot, 'files', files.length)
