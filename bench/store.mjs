// Message store ingest of a ready_for_sync backlog in Chromium, beside JSON.parse of the same
// frames alone.
//
//   node bench/store.mjs [runs] [messages] [conversations]
//
// Builds bench/store (the page drives the real realtime client, the store's handlers, the store
// and the IndexedDB offline cache), serves it on loopback, opens it in Debian's Chromium with a
// fresh profile per run, and prints the medians: ingest time (from ready_for_sync until every
// message is in the store, acknowledged, counted and written to the cache), the bare parse time,
// their ratio (target: at most 10) and the longest task (target: none over 200 ms). Before the
// ingest the page holds itself for 120 ms once and fails unless the long-task observer saw it, so
// a longest task of 0 means no task went over 50 ms, not an observer that never reported.
//
// The socket stand-in hands the page one frame per task, as a WebSocket does. Like a socket with a
// backlog waiting, it queues the frames a read of 64 KiB holds back to back, and queues the next
// read as soon as the page starts on the current one (never more than two reads waiting).
//
// It also times the delivery alone: the same frames through the same socket stand-in, each only
// parsed. In Chromium every frame is a task of its own, and that dispatch by itself costs several
// times the bare parse, a floor no client goes below. The ingest less that delivery, plus the
// parse, is given as a ratio to the parse too: the page's own work, understated a little, since
// part of the delivery's waiting overlaps that work.
//
// BENCH_PROFILE=1 builds the page unminified and prints, for the first run, where the page's
// time went: the functions with the most time of their own, from a sampled CPU profile.
import { execFileSync } from 'node:child_process'
import { createServer } from 'node:http'
import { mkdtempSync, readFileSync, rmSync, existsSync, statSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, extname, resolve, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { selfTimes } from './cpu-profile.mjs'

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..')
const [runsArg, messagesArg, conversationsArg] = process.argv.slice(2)
const runs = Number(runsArg ?? process.env.BENCH_RUNS ?? 5)
const messages = Number(messagesArg ?? 10_000)
const conversations = Number(conversationsArg ?? 20)
const out = join(root, 'dist-bench', 'store')

const profiling = process.env.BENCH_PROFILE === '1'
execFileSync('npx', ['vite', 'build', '-c', 'bench/store/vite.config.ts'], {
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
const results = []
try {
  for (let i = 0; i < runs; i++) {
    const profile = mkdtempSync(join(tmpdir(), 'velnor-bench-'))
    const context = await chromium.launchPersistentContext(profile, { executablePath: '/usr/bin/chromium', headless: true, args: ARGS })
    try {
      const page = context.pages()[0] ?? (await context.newPage())
      const cdp = profiling && i === 0 ? await context.newCDPSession(page) : null
      if (cdp) {
        await cdp.send('Profiler.enable')
        await cdp.send('Profiler.setSamplingInterval', { interval: 200 })
      }
      // The page brackets the ingest with console.profile, so the profile holds nothing else.
      const ingestProfile = cdp ? new Promise((r) => cdp.once('Profiler.consoleProfileFinished', (e) => r(e.profile))) : null
      await page.goto(`${base}?messages=${messages}&conversations=${conversations}&cache=${process.env.BENCH_CACHE ?? '1'}&profile=${cdp ? 1 : 0}`)
      await page.waitForFunction(() => window.__bench !== undefined, null, { timeout: 180_000, polling: 100 })
      const r = await page.evaluate(() => window.__bench)
      if (cdp) {
        const profile = await ingestProfile
        console.log('self time by function during the ingest, first run (ms):')
        for (const [name, ms] of selfTimes(profile)) console.log(`  ${ms.toFixed(0).padStart(6)}  ${name}`)
      }
      if (r.error) throw new Error(r.error)
      if (r.heldInStore !== messages || r.heldInCache !== messages || r.acknowledged !== messages) {
        throw new Error(`incomplete ingest: ${JSON.stringify(r)}`)
      }
      results.push(r)
      console.log(
        `run ${i + 1}: ingest ${r.ingestMs.toFixed(1)} ms (store ${r.storeMs.toFixed(1)} ms), delivery alone ${r.deliveryMs.toFixed(1)} ms, parse ${r.parseMs.toFixed(1)} ms, ratio ${r.ratio.toFixed(2)}, beyond delivery ${((r.ingestMs - r.deliveryMs + r.parseMs) / r.parseMs).toFixed(2)}, longest task ${r.longestTaskMs.toFixed(0)} ms`,
      )
    } finally {
      await context.close().catch(() => {})
      rmSync(profile, { recursive: true, force: true })
    }
  }
} finally {
  server.close()
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
const m = (k) => median(results.map((r) => r[k]))
const first = results[0]
console.log(`\nmessage store ingest: ${messages} messages in ${conversations} conversations, ${(first.frameBytes / 1024).toFixed(0)} KiB of frames, ${runs} runs (medians)`)
console.log(`  ingest (store + acknowledgements + unread + offline cache)  ${m('ingestMs').toFixed(1)} ms`)
console.log(`  of which into the store                                     ${m('storeMs').toFixed(1)} ms`)
console.log(`  JSON.parse of the same frames alone                         ${m('parseMs').toFixed(1)} ms`)
console.log(`  ratio ingest / parse                                        ${m('ratio').toFixed(2)}  (target ≤ 10)`)
console.log(`  ratio store part / parse                                    ${median(results.map((r) => r.storeMs / r.parseMs)).toFixed(2)}`)
console.log(`  delivery alone (same frames, same socket stand-in, parsed)  ${m('deliveryMs').toFixed(1)} ms  (${median(results.map((r) => r.deliveryMs / r.parseMs)).toFixed(2)} x parse)`)
console.log(`  ratio (parse + page's own work beyond delivery) / parse     ${median(results.map((r) => (r.ingestMs - r.deliveryMs + r.parseMs) / r.parseMs)).toFixed(2)}`)
console.log(`  longest task                                                ${m('longestTaskMs').toFixed(0)} ms  (target ≤ 200; ${m('longTasks')} tasks over 50 ms)`)
