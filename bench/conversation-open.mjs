// Opening a conversation of 100,000 held messages beside one of 50, in Chromium.
//
//   node bench/conversation-open.mjs [runs] [messages]
//
// Builds bench/conversation (the real conversation page, message store and IndexedDB offline
// cache; the service's history is answered in the page), serves it on loopback and, in a fresh
// page load per open, times the route change to the first screen (the newest message drawn and
// the load finished) and counts the drawn rows, then again after jumping to the oldest message.
// Prints the medians and their ratio (target: the long history opens within 2x of the short one,
// with the same row count, unchanged at the oldest message).
//
// BENCH_PROFILE=1 builds the page unminified and prints, for the first open of the long history,
// the functions with the most time of their own during the open, from a sampled CPU profile.
import { execFileSync } from 'node:child_process'
import { createServer } from 'node:http'
import { mkdtempSync, readFileSync, rmSync, existsSync, statSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, extname, resolve, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { selfTimes } from './cpu-profile.mjs'

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..')
const [runsArg, messagesArg] = process.argv.slice(2)
const runs = Number(runsArg ?? process.env.BENCH_RUNS ?? 5)
const messages = Number(messagesArg ?? 100_000)
const out = join(root, 'dist-bench', 'conversation')

const profiling = process.env.BENCH_PROFILE === '1'
execFileSync('npx', ['vite', 'build', '-c', 'bench/conversation/vite.config.ts'], {
  cwd: root,
  stdio: ['ignore', 'ignore', 'inherit'],
  env: profiling ? { ...process.env, BENCH_MINIFY: '0' } : process.env,
})

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json' }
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
const results = { big: [], small: [] }
const profile = mkdtempSync(join(tmpdir(), 'velnor-bench-'))
const context = await chromium.launchPersistentContext(profile, { executablePath: '/usr/bin/chromium', headless: true, args: ARGS, viewport: { width: 1280, height: 800 } })
try {
  const page = context.pages()[0] ?? (await context.newPage())
  const cdp = profiling ? await context.newCDPSession(page) : null
  if (cdp) {
    await cdp.send('Profiler.enable')
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 })
  }
  for (let i = 0; i < runs; i++) {
    for (const kind of ['small', 'big']) {
      await page.goto(`${base}?messages=${messages}`)
      await page.waitForFunction(() => window.__ready !== undefined, null, { timeout: 300_000, polling: 100 })
      const ready = await page.evaluate(() => window.__ready)
      if (ready !== true) throw new Error(ready.error)
      // The page brackets the open with console.profile when asked to.
      const profiled = cdp && i === 0 && kind === 'big'
      const opened = profiled ? new Promise((r) => cdp.once('Profiler.consoleProfileFinished', (e) => r(e.profile))) : null
      const r = await page.evaluate(([k, p]) => window.__openChat(k, p), [kind, Boolean(profiled)])
      if (opened) {
        console.log(`self time by function, opening ${messages} messages (ms):`)
        for (const [name, ms] of selfTimes(await opened, 25)) console.log(`  ${ms.toFixed(0).padStart(6)}  ${name}`)
      }
      results[kind].push(r)
      console.log(`run ${i + 1} ${kind}: ${r.messages} held, first screen ${r.firstScreenMs.toFixed(1)} ms, ${r.rows} rows, ${r.rowsAtOldest} at the oldest`)
    }
  }
} finally {
  await context.close().catch(() => {})
  rmSync(profile, { recursive: true, force: true })
  server.close()
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
const big = median(results.big.map((r) => r.firstScreenMs))
const small = median(results.small.map((r) => r.firstScreenMs))
const rows = (k, f) => [...new Set(results[k].map((r) => r[f]))].join('/')
console.log(`\nconversation open: ${messages} held messages beside 50, ${runs} runs (medians)`)
console.log(`  first screen, ${messages} messages   ${big.toFixed(1)} ms`)
console.log(`  first screen, 50 messages        ${small.toFixed(1)} ms`)
console.log(`  ratio                            ${(big / small).toFixed(2)}  (target ≤ 2)`)
console.log(`  rows drawn (long / short)        ${rows('big', 'rows')} / ${rows('small', 'rows')}; at the oldest ${rows('big', 'rowsAtOldest')} / ${rows('small', 'rowsAtOldest')}`)
