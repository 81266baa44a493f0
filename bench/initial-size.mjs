// Initial download of the web build: the JS and CSS that index.html loads before the first screen,
// gzip-compressed, summed, beside the size before the catalogues were split by page.
//
//   node bench/initial-size.mjs [web build folder]      (default dist/web)
//
// Counted: the module scripts, modulepreload links and stylesheets of index.html, and every module
// those import statically (a static import is fetched before the entry runs, preloaded or not).
// Dynamic imports (pages, lazily loaded catalogue namespaces) are not counted, except a locale's
// start-up texts (assets/texts-<locale>-*.js): a start in that locale loads them before it mounts,
// so that start is printed as well and the target holds for the heaviest start.
import { readFileSync, existsSync, readdirSync } from 'node:fs'
import { join, resolve, posix } from 'node:path'
import { gzipSync } from 'node:zlib'

const REFERENCE_KB = 175
const TARGET_KB = 200

const dist = resolve(process.argv[2] ?? 'dist/web')
const indexPath = join(dist, 'index.html')
if (!existsSync(indexPath)) {
  console.error(`initial-size: ${indexPath} not found; build the web app first (make web)`)
  process.exit(2)
}
const html = readFileSync(indexPath, 'utf8')

const attr = (tag, name) => new RegExp(`\\b${name}\\s*=\\s*["']([^"']+)["']`).exec(tag)?.[1]
const initial = new Set()
for (const [tag] of html.matchAll(/<script\b[^>]*>/g)) {
  const src = attr(tag, 'src')
  if (src && /type\s*=\s*["']module["']/.test(tag)) initial.add(src)
}
for (const [tag] of html.matchAll(/<link\b[^>]*>/g)) {
  const rel = attr(tag, 'rel')
  const href = attr(tag, 'href')
  if (href && (rel === 'modulepreload' || rel === 'stylesheet')) initial.add(href)
}

const local = (url) => join(dist, url.replace(/^\//, ''))
// Static imports of a built module: `import … from "./x.js"`, `import "./x.js"`, `export … from "./x.js"`.
// Dynamic `import("./x.js")` has a parenthesis after the keyword and is left out.
const staticImports = (code) => [...code.matchAll(/(?:\bimport|\bexport)\s*(?:[\w$*{}\s,]*?\bfrom\s*)?["']([^"']+\.js)["']/g)].map((m) => m[1])

/** Every file a set of start files loads before the entry runs: themselves and their static imports. */
function staticClosure(starts) {
  const seen = new Set()
  const queue = starts.map((u) => (u.startsWith('/') ? u : `/${u}`))
  while (queue.length) {
    const url = queue.shift()
    if (seen.has(url)) continue
    const path = local(url)
    if (!existsSync(path)) continue
    seen.add(url)
    if (url.endsWith('.js')) {
      for (const spec of staticImports(readFileSync(path, 'utf8'))) {
        if (spec.startsWith('.')) queue.push(posix.join(posix.dirname(url), spec))
        else if (spec.startsWith('/')) queue.push(spec)
      }
    }
  }
  return seen
}

const sizes = (urls) => {
  let raw = 0
  let gz = 0
  const rows = []
  for (const url of [...urls].sort()) {
    const buf = readFileSync(local(url))
    const z = gzipSync(buf).length
    raw += buf.length
    gz += z
    rows.push([url, buf.length, z])
  }
  return { raw, gz, rows: rows.sort((a, b) => b[2] - a[2]) }
}

const seen = staticClosure([...initial])
const { raw, gz, rows } = sizes(seen)
const kb = (n) => (n / 1024).toFixed(1)
console.log(`Initial web load from ${indexPath}: ${rows.length} files`)
for (const [url, r, z] of rows) console.log(`  ${url.padEnd(48)} ${kb(r).padStart(8)} KB  ${kb(z).padStart(7)} KB gzip`)

// The other locales' start-up texts, with whatever they import that the entry did not bring.
let heaviest = gz
const localeStarts = readdirSync(join(dist, 'assets')).filter((f) => /^texts-.+\.js$/.test(f)).sort()
for (const file of localeStarts) {
  // The hash may hold a '-' itself: the locale is the two-part tag after "texts-".
  const locale = /^texts-([A-Za-z]+-[A-Za-z]+)-/.exec(file)?.[1] ?? file
  const extra = [...staticClosure([`/assets/${file}`])].filter((u) => !seen.has(u))
  const add = sizes(extra)
  heaviest = Math.max(heaviest, gz + add.gz)
  console.log(`  a start in ${locale} also loads its texts first: ${kb(add.gz)} KB gzip (${extra.join(', ')}), ${kb(gz + add.gz)} KB in all`)
}
const met = heaviest / 1024 <= TARGET_KB
console.log(
  `initial JS+CSS: ${kb(gz)} KB gzip (${kb(raw)} KB raw)${localeStarts.length ? `, heaviest start ${kb(heaviest)} KB` : ''}; before the split: ${REFERENCE_KB} KB; target: at most ${TARGET_KB} KB (${met ? 'met' : 'NOT met'})`,
)
