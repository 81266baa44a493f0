// The conversation list in Chromium: the real (virtualised) Messages page over 1,000 and 10,000
// conversations beside a plain render of 500 of the same rows in the same run.
//
//   node bench/conversation-list.mjs [runs]
//
// Prints per run and as medians: time to the first screen, rows in the page, and the re-render
// after one new message moves the oldest conversation to the top (from the moment the list
// holds the change; the store's own share is printed apart). Targets: the same number of
// rows in the page at 1,000 and 10,000; first screen at most 0.5x and the update at most 0.25x
// the time of the plain render of 500 rows. The plain list's own update (one keyed row moved) is
// printed beside it for reference.
import { execFileSync } from 'node:child_process'
import { createServer } from 'node:http'
import { mkdtempSync, readFileSync, rmSync, existsSync, statSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, extname, resolve, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..')
const runs = Number(process.argv[2] ?? process.env.BENCH_RUNS ?? 5)
const out = join(root, 'dist-bench', 'conversation-list')

execFileSync('npx', ['vite', 'build', '-c', 'bench/conversation-list/vite.config.ts'], { cwd: root, stdio: ['ignore', 'ignore', 'inherit'] })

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
    await page.goto(`${base}?conversations=${n}`)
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
        `run ${i + 1}, ${n} conversations: first screen ${r.firstScreenMs.toFixed(1)} ms with ${r.rowsInDom} rows, update ${r.updateMs.toFixed(1)} ms (after the store took ${r.storeMs.toFixed(1)} ms); plain ${r.plainRows} rows: first screen ${r.plainFirstScreenMs.toFixed(1)} ms, update ${r.plainUpdateMs.toFixed(1)} ms`,
      )
    }
  }
} finally {
  server.close()
}

let failed = false
const rows = {}
for (const n of [1000, 10000]) {
  const rs = results[n]
  const first = median(rs.map((r) => r.firstScreenMs / r.plainFirstScreenMs))
  const update = median(rs.map((r) => r.updateMs / r.plainFirstScreenMs))
  rows[n] = median(rs.map((r) => r.rowsInDom))
  console.log(
    `${n} conversations (median of ${rs.length}): plain render ${median(rs.map((r) => r.plainFirstScreenMs)).toFixed(1)} ms; first screen ${median(rs.map((r) => r.firstScreenMs)).toFixed(1)} ms = ${first.toFixed(2)}x (target <= 0.5), update ${median(rs.map((r) => r.updateMs)).toFixed(1)} ms = ${update.toFixed(3)}x (target <= 0.25), ${rows[n]} rows in the page`,
  )
  if (first > 0.5 || update > 0.25) failed = true
}
console.log(`rows in the page: ${rows[1000]} at 1,000 and ${rows[10000]} at 10,000 (target: equal)`)
if (rows[1000] !== rows[10000]) failed = true
console.log(failed ? 'conversation list: a target was missed' : 'conversation list: every target met')
