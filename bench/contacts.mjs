// The contact list in Chromium: grouping 10,000 contacts (Chinese and Latin names) by letter and
// pinyin key beside the bare pinyin conversion of the same names, and the real (virtualised)
// Contacts page's first screen beside a plain render of 1,000 rows, in the same run; 1,000
// contacts are run too for the rows in the page.
//
//   node bench/contacts.mjs [runs]
//
// Targets: grouping at most 2x the bare conversion; the same number of rows in the page at 1,000
// and 10,000 contacts.
import { execFileSync } from 'node:child_process'
import { createServer } from 'node:http'
import { mkdtempSync, readFileSync, rmSync, existsSync, statSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, extname, resolve, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..')
const runs = Number(process.argv[2] ?? process.env.BENCH_RUNS ?? 5)
const out = join(root, 'dist-bench', 'contacts')

execFileSync('npx', ['vite', 'build', '-c', 'bench/contacts/vite.config.ts'], { cwd: root, stdio: ['ignore', 'ignore', 'inherit'] })

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.svg': 'image/svg+xml' }
const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://x').pathname)
  const file = resolve(out, `.${path === '/' ? '/index.html' : path}`)
  if (!file.startsWith(out) || !existsSync(file) || !statSync(file).isFile()) {
    res.writeHead(404).end()
    return
  }
  res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' })
  res.end(readFileSync(file))
})
await new Promise((r) => server.listen(0, '127.0.0.1', r))
const base = `http://127.0.0.1:${server.address().port}/`

const ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b)
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2
}

async function once(n) {
  const profile = mkdtempSync(join(tmpdir(), 'velnor-bench-'))
  const context = await chromium.launchPersistentContext(profile, { executablePath: '/usr/bin/chromium', headless: true, args: ARGS, viewport: { width: 1280, height: 800 } })
  try {
    const page = context.pages()[0] ?? (await context.newPage())
    await page.goto(`${base}?contacts=${n}`)
    await page.waitForFunction(() => window.__bench !== undefined, null, { timeout: 180_000, polling: 100 })
    const r = await page.evaluate(() => window.__bench)
    if (r.error) throw new Error(r.error)
    return r
  } finally {
    await context.close()
    rmSync(profile, { recursive: true, force: true })
  }
}

const results = { 1000: [], 10000: [] }
try {
  for (let i = 0; i < runs; i++) {
    for (const n of [1000, 10000]) {
      const r = await once(n)
      results[n].push(r)
      console.log(
        `run ${i + 1}, ${n} contacts: grouping ${r.groupingMs.toFixed(1)} ms, bare pinyin ${r.bareMs.toFixed(1)} ms, ${r.letters} letters; first screen ${r.firstScreenMs.toFixed(1)} ms with ${r.rowsInDom} rows; plain ${r.plainRows} rows ${r.plainMs.toFixed(1)} ms`,
      )
    }
  }
} finally {
  server.close()
}

const rs = results[10000]
const ratio = median(rs.map((r) => r.groupingMs / r.bareMs))
const rows1 = median(results[1000].map((r) => r.rowsInDom))
const rows10 = median(rs.map((r) => r.rowsInDom))
console.log(
  `10,000 contacts (median of ${rs.length}): grouping ${median(rs.map((r) => r.groupingMs)).toFixed(1)} ms = ${ratio.toFixed(2)}x the bare conversion (target <= 2); first screen ${median(rs.map((r) => r.firstScreenMs)).toFixed(1)} ms beside ${median(rs.map((r) => r.plainMs)).toFixed(1)} ms for 1,000 plain rows`,
)
console.log(`rows in the page: ${rows1} at 1,000 and ${rows10} at 10,000 (target: equal)`)
const failed = ratio > 2 || rows1 !== rows10
console.log(failed ? 'contacts: a target was missed' : 'contacts: every target met')
