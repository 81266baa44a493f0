// The floor under any client's ingest of a backlog, on a page of its own (not the app), in
// Chromium: the same frames through a real loopback WebSocket from a small server, each parsed,
// one acknowledgement frame sent per message, and one IndexedDB record per message written in
// batched transactions. Beside it: JSON.parse of the frames alone and their delivery alone (each
// only parsed), and the longest task of each.
//
//   node bench/ingest-floor.mjs [runs] [frames]
//
// The server sends the backlog at once in large writes on every connection, as the service sends
// a ready_for_sync backlog, and counts the acknowledgements; a run whose floor did not answer every
// frame fails. The app's own ingest over this socket and server is not measured here yet (the
// store bench times it through a socket stand-in), so app ÷ floor is not printed.
import { createServer } from 'node:http'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { chromium } from 'playwright-core'
import { startBacklogServer } from './support/ws-server.mjs'
import { median } from './support/processes.mjs'

const [runsArg, framesArg] = process.argv.slice(2)
const runs = Number(runsArg ?? process.env.BENCH_RUNS ?? 5)
const N = Number(framesArg ?? 10_000)
const BATCH = 500

// The backlog, built the same way in the page for the parse-alone reading.
const FRAME_SOURCE = `(i) => JSON.stringify({
  type: 'message',
  data: { id: 'm' + i, conversationId: 'c' + (i % 50), senderId: 'u' + (i % 50), messageType: 'text',
    content: 'message ' + i + ' ' + 'x'.repeat(160), createdAt: new Date(1700000000000 + i * 1000).toISOString() },
})`
const makeFrame = eval(FRAME_SOURCE)
const backlog = () => Array.from({ length: N }, (_, i) => makeFrame(i))

const PAGE = `<!doctype html><meta charset="utf-8"><title>ingest floor</title><script>
const makeFrame = ${FRAME_SOURCE}
const q = new URLSearchParams(location.search)
const n = Number(q.get('n')), url = q.get('ws'), batch = Number(q.get('batch'))
let longest = 0
new PerformanceObserver((l) => { for (const e of l.getEntries()) longest = Math.max(longest, e.duration) }).observe({ type: 'longtask', buffered: false })
const idle = () => new Promise((r) => setTimeout(r, 300))
const openDb = () => new Promise((ok, fail) => {
  const r = indexedDB.open('floor', 1)
  r.onupgradeneeded = () => r.result.createObjectStore('messages', { keyPath: 'id' })
  r.onsuccess = () => ok(r.result)
  r.onerror = () => fail(r.error)
})
const written = (tx) => new Promise((ok, fail) => { tx.oncomplete = ok; tx.onerror = tx.onabort = () => fail(tx.error) })

// Frames off one socket: onFrame per text frame until n have come; resolves with the socket.
function receive(onFrame) {
  return new Promise((done, fail) => {
    const ws = new WebSocket(url)
    let got = 0
    ws.onmessage = (e) => { onFrame(e.data, ws); if (++got === n) done(ws) }
    ws.onerror = () => fail(new Error('socket error'))
  })
}

async function timed(run) {
  await idle()
  longest = 0
  const t0 = performance.now()
  const out = await run()
  const ms = performance.now() - t0
  await idle()
  return { ms, longestTaskMs: longest, ...out }
}

;(async () => {
  // Before anything is timed, the page holds itself for 120 ms and fails unless the long-task
  // observer saw it, so a longest task of 0 means none over 50 ms.
  const until = performance.now() + 120
  while (performance.now() < until) {}
  await idle()
  if (longest < 100) throw new Error('the long-task observer did not report')
  const frames = Array.from({ length: n }, (_, i) => makeFrame(i))
  const db = await openDb()
  const parse = await timed(async () => { let k = 0; for (const f of frames) k += JSON.parse(f).data.id.length; return { k } })
  const delivery = await timed(async () => { const ws = await receive((t) => JSON.parse(t)); ws.close(); return {} })
  const floor = await timed(async () => {
    let pending = []
    const txs = []
    const flush = () => {
      if (!pending.length) return
      const tx = db.transaction('messages', 'readwrite')
      const store = tx.objectStore('messages')
      for (const m of pending) store.put(m)
      txs.push(written(tx))
      pending = []
    }
    let acked = 0
    const ws = await receive((t, socket) => {
      const m = JSON.parse(t)
      socket.send(JSON.stringify({ type: 'message.delivered', data: { messageId: m.data.id } }))
      acked++
      pending.push(m.data)
      if (pending.length >= batch) flush()
    })
    flush()
    await Promise.all(txs)
    const count = await new Promise((ok) => { const r = db.transaction('messages').objectStore('messages').count(); r.onsuccess = () => ok(r.result) })
    return { acked, stored: count, socket: ws }
  })
  floor.socket.close()
  delete floor.socket
  window.__bench = { parse, delivery, floor }
})().catch((e) => { window.__bench = { error: String(e && e.message || e) } })
</script>`

const ws = await startBacklogServer('127.0.0.1', 0, backlog)
const http = createServer((req, res) => {
  if (new URL(req.url, 'http://x').pathname !== '/') return void res.writeHead(404).end()
  res.writeHead(200, { 'Content-Type': 'text/html' }).end(PAGE)
})
await new Promise((r) => http.listen(0, '127.0.0.1', r))
const pageUrl = `http://127.0.0.1:${http.address().port}/?n=${N}&batch=${BATCH}&ws=${encodeURIComponent(`ws://127.0.0.1:${ws.port}/`)}`

const ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
const results = []
try {
  for (let i = 0; i < runs; i++) {
    const profile = mkdtempSync(join(tmpdir(), 'velnor-bench-floor-'))
    const context = await chromium.launchPersistentContext(profile, { executablePath: '/usr/bin/chromium', headless: true, args: ARGS })
    try {
      const page = context.pages()[0] ?? (await context.newPage())
      await page.goto(pageUrl)
      await page.waitForFunction(() => window.__bench !== undefined, null, { timeout: 180_000, polling: 100 })
      const r = await page.evaluate(() => window.__bench)
      if (r.error) throw new Error(r.error)
      if (r.floor.acked !== N || r.floor.stored !== N || ws.acks() !== N) {
        throw new Error(`incomplete floor run: ${r.floor.acked} acknowledged, ${r.floor.stored} stored, ${ws.acks()} acknowledgements at the server`)
      }
      results.push(r)
      console.log(`run ${i + 1}: parse ${r.parse.ms.toFixed(1)} ms, delivery ${r.delivery.ms.toFixed(1)} ms, floor ${r.floor.ms.toFixed(1)} ms; longest tasks ${r.parse.longestTaskMs.toFixed(0)} / ${r.delivery.longestTaskMs.toFixed(0)} / ${r.floor.longestTaskMs.toFixed(0)} ms`)
    } finally {
      await context.close().catch(() => {})
      rmSync(profile, { recursive: true, force: true })
    }
  }
} finally {
  http.close()
  await ws.close()
}

const m = (part, key) => median(results.map((r) => r[part][key]))
console.log(`\ningest floor: ${N} frames through a loopback WebSocket, ${runs} runs (medians), IndexedDB batches of ${BATCH}`)
console.log(`  JSON.parse alone                                   ${m('parse', 'ms').toFixed(1)} ms  longest task ${m('parse', 'longestTaskMs').toFixed(0)} ms`)
console.log(`  delivery alone (each frame parsed)                 ${m('delivery', 'ms').toFixed(1)} ms  longest task ${m('delivery', 'longestTaskMs').toFixed(0)} ms`)
console.log(`  floor (parse, acknowledgement, IndexedDB record)   ${m('floor', 'ms').toFixed(1)} ms  longest task ${m('floor', 'longestTaskMs').toFixed(0)} ms`)
console.log(`  floor ÷ parse ${median(results.map((r) => r.floor.ms / r.parse.ms)).toFixed(1)}, floor ÷ delivery ${median(results.map((r) => r.floor.ms / r.delivery.ms)).toFixed(2)}`)
console.log('  app over the same socket and server: not measured by this bench yet, so app ÷ floor (target ≤ 1.1) is not given')
