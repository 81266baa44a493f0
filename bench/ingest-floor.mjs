// A 10,000-message backlog taken in by the app beside the floor under any client's ingest, in
// Chromium, through the same loopback WebSocket server.
//
//   node bench/ingest-floor.mjs <test build folder> [runs] [frames]
//
// devservice runs on a port of its own with a user of 50 private conversations seeded through its
// test hooks. A small server of the bench's own listens on the address the build calls: it passes
// every HTTP request to devservice and takes the realtime socket itself, speaking as the service
// does (it greets, answers pings, counts every `message.delivered`) and sending the backlog: the
// same frames as the service's, 10,000 messages from the 50 peers, newest last, in large writes.
//
//   floor   a page of its own (not the app): each frame parsed, one acknowledgement sent per
//           message, one IndexedDB record per message written in batched transactions of 500
//           (no indexes). Beside it: JSON.parse of the frames alone, and their delivery alone
//           (each only parsed). The backlog answers its ready_for_sync.
//   app     the test build's web app signed in (through its sign-in page) with its conversation
//           list on screen; once it is idle the backlog goes out on its open socket, as a backlog
//           arrives on a live connection.
// Both are timed alike, from the server's first write of the backlog until the server has every
// acknowledgement and the page has committed every record to IndexedDB (seen by the same probe in
// the page, support/ingest-probe.mjs): the app holds its socket in a worker, where the probe does
// not reach. The longest task is the longest that overlapped that time. For the app, the probe
// also watches the conversation list (the window is tall enough for all 50 rows) and takes, per
// conversation, the time from the backlog's write to the socket (every frame has arrived by then;
// the page may only get to it later) to the first animation frame whose row shows its newest
// message; beside it, where the page holds the socket itself, the same from the page's taking
// that frame off the socket (its message event).
// Targets: app ≤ 1.1× the floor, no task over 50 ms during the ingest, every conversation's newest
// message shown ≤ 1 s after its frame. A run that does not acknowledge and store every message
// fails.
import { createServer } from 'node:http'
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { extname, join, resolve } from 'node:path'
import { chromium } from 'playwright-core'
import { startBacklogServer } from './support/ws-server.mjs'
import { freePort } from './support/shell-driver.mjs'
import { makeBacklog, newestOf, toDevService, greetingFrame } from './support/backlog.mjs'
import { buildServiceUrl, startDevService, seedUserWithConversations, BENCH_PASSWORD } from './support/devservice.mjs'
import { ingestProbe, longestTaskIn } from './support/ingest-probe.mjs'
import { median, sleep } from './support/processes.mjs'
import { selfTimes, totalTimes } from './cpu-profile.mjs'

const [buildArg, runsArg, framesArg] = process.argv.slice(2)
if (!buildArg) {
  console.error('usage: node bench/ingest-floor.mjs <test build folder> [runs] [frames]')
  process.exit(2)
}
const runs = Number(runsArg ?? process.env.BENCH_RUNS ?? 5)
const N = Number(framesArg ?? 10_000)
const CONVERSATIONS = 50
const BATCH = 500
const TARGET_RATIO = 1.1
const TARGET_TASK_MS = 50
const TARGET_SHOWN_MS = 1000
const MARK = 'conversation-list-painted'
// BENCH_PROFILE=1 prints where the app's time went during its ingest (sampled CPU profile); with
// BENCH_WEB naming an unminified build of the web app (made for the same service address), the
// functions have their names. BENCH_DEBUG=1 prints the app page's console and its timeline.
const profiling = process.env.BENCH_PROFILE === '1'

// ---- the floor page ---------------------------------------------------------------------------
const FLOOR_PAGE = `<!doctype html><meta charset="utf-8"><title>ingest floor</title><script>
const q = new URLSearchParams(location.search)
const n = Number(q.get('n')), url = q.get('ws'), batch = Number(q.get('batch'))
const idle = () => new Promise((r) => setTimeout(r, 300))
const openDb = () => new Promise((ok, fail) => {
  const r = indexedDB.open('floor', 1)
  r.onupgradeneeded = () => r.result.createObjectStore('messages', { keyPath: 'id' })
  r.onsuccess = () => ok(r.result)
  r.onerror = () => fail(r.error)
})
const written = (tx) => new Promise((ok, fail) => { tx.oncomplete = ok; tx.onerror = tx.onabort = () => fail(tx.error) })
const snapshot = () => JSON.parse(JSON.stringify(window.__ingest.state()))

// One backlog off a socket: asks for it as the app does, and calls onMessage per message frame
// until n have come.
function receive(onMessage) {
  return new Promise((done, fail) => {
    const ws = new WebSocket(url)
    let got = 0
    ws.onopen = () => ws.send(JSON.stringify({ type: 'ready_for_sync', timestamp: Date.now() }))
    ws.onmessage = (e) => {
      const m = JSON.parse(e.data)
      if (m.type !== 'message') return
      onMessage(m, e.data, ws)
      if (++got === n) done(ws)
    }
    ws.onerror = () => fail(new Error('socket error'))
  })
}

window.runFloor = async () => {
  const db = await openDb()
  await idle()
  window.__ingest.reset()
  const texts = []
  ;(await receive((m, text) => texts.push(text))).close()
  const delivery = snapshot()
  await idle()

  window.__ingest.reset()
  const t0 = performance.now()
  let k = 0
  for (const f of texts) k += JSON.parse(f).data.id.length
  const parse = { ms: performance.now() - t0, from: t0, k, tasks: [] }
  await idle()
  parse.tasks = snapshot().tasks

  window.__ingest.reset()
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
  const ws = await receive((m, text, socket) => {
    socket.send(JSON.stringify({ type: 'message.delivered', data: { messageId: m.data.id, conversationId: m.data.conversationId, senderId: m.data.senderId } }))
    pending.push(m.data)
    if (pending.length >= batch) flush()
  })
  flush()
  await Promise.all(txs)
  const floor = snapshot()
  ws.close()
  await idle()
  floor.tasks = snapshot().tasks
  return { delivery, parse, floor }
}
</script>`

// ---- servers ----------------------------------------------------------------------------------
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.svg': 'image/svg+xml', '.png': 'image/png', '.mp3': 'audio/mpeg' }

/** The web build, with its routes answered by index.html. */
async function serveWeb(dir) {
  const server = createServer((req, res) => {
    let file = join(dir, decodeURIComponent(new URL(req.url, 'http://x').pathname))
    if (!file.startsWith(dir) || !existsSync(file) || statSync(file).isDirectory()) file = join(dir, 'index.html')
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(readFileSync(file))
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() }
}

// ---- runs -------------------------------------------------------------------------------------
const ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']

async function inChromium(init, use) {
  const profile = mkdtempSync(join(tmpdir(), 'velnor-bench-ingest-'))
  const context = await chromium.launchPersistentContext(profile, { executablePath: '/usr/bin/chromium', headless: true, args: ARGS, viewport: { width: 1280, height: 4200 } })
  try {
    for (const [fn, arg] of init) await context.addInitScript(fn, arg)
    return await use(context.pages()[0] ?? (await context.newPage()))
  } finally {
    await context.close().catch(() => {})
    rmSync(profile, { recursive: true, force: true })
  }
}

/** Holds the page for 120 ms and fails unless the probe saw it, so a longest task of 0 means none over 50 ms. */
async function checkObserver(page) {
  // In a task of the page's own: a script run from outside is not reported as a task.
  await page.evaluate(() => new Promise((r) => setTimeout(() => {
    const until = performance.now() + 120
    while (performance.now() < until) {}
    r()
  })))
  await sleep(300)
  const longest = await page.evaluate(() => Math.max(0, ...window.__ingest.state().tasks.map(([, d]) => d)))
  if (longest < 100) throw new Error('the long-task observer did not report')
}

/**
 * From the backlog's first write to the last acknowledgement at the server and the last record
 * committed in the page (page times are from `origin`); `from` and `to` in page time.
 */
function ingestSpan(server, origin, storedAt) {
  const end = Math.max(server.lastAckAt(), origin + storedAt)
  return { ms: end - server.sentAt(), from: server.sentAt() - origin, to: end - origin }
}

async function floorRun(pageUrl, server) {
  return inChromium([[ingestProbe, { n: N, tail: CONVERSATIONS }]], async (page) => {
    await page.goto(pageUrl)
    await checkObserver(page)
    const r = await page.evaluate(() => window.runFloor())
    if (r.floor.acks !== N || r.floor.committed < N || server.acks() !== N) {
      throw new Error(`incomplete floor run: ${r.floor.acks} acknowledged, ${r.floor.committed} stored, ${server.acks()} acknowledgements at the server`)
    }
    const origin = await page.evaluate(() => performance.timeOrigin)
    const span = ingestSpan(server, origin, r.floor.storedAt)
    return {
      parse: { ms: r.parse.ms, task: longestTaskIn(r.parse.tasks, r.parse.from, r.parse.from + r.parse.ms) },
      delivery: { ms: r.delivery.lastFrame - r.delivery.first, task: longestTaskIn(r.delivery.tasks, r.delivery.first, r.delivery.lastFrame) },
      floor: { ms: span.ms, task: longestTaskIn(r.floor.tasks, span.from, span.to) },
    }
  })
}

async function appRun(web, server, { username, termsVersion, newest }) {
  const terms = (v) => localStorage.setItem('agreed_terms_version', v)
  return inChromium([[ingestProbe, { n: N, tail: CONVERSATIONS }], [terms, termsVersion]], async (page) => {
    if (process.env.BENCH_DEBUG) page.on("console", (m) => console.log("page:", m.type(), m.text().slice(0, 300)))
    await page.goto(`${web.origin}/login`)
    await page.locator('[data-test=username] input').fill(username)
    await page.locator('[data-test=password] input').fill(BENCH_PASSWORD)
    await page.locator('button[data-test=submit]').click()
    await page.waitForFunction((m) => performance.getEntriesByName(m).length > 0, MARK, { timeout: 60_000 })
    const rows = await page.locator('[data-conversation-id]').count()
    if (rows < CONVERSATIONS) throw new Error(`only ${rows} of ${CONVERSATIONS} conversation rows in the page`)
    // The sign-in's own requests and renders settle first.
    await sleep(2000)
    await checkObserver(page)
    await page.evaluate((expect) => {
      window.__ingest.reset()
      window.__ingest.watch(expect)
    }, newest)
    const cdp = profiling ? await page.context().newCDPSession(page) : null
    if (cdp) {
      await cdp.send('Profiler.enable')
      await cdp.send('Profiler.setSamplingInterval', { interval: 200 })
      await cdp.send('Profiler.start')
    }
    // Every frame of the backlog is written to the socket at once: a frame has arrived by then.
    const writtenAt = Date.now()
    if (!server.push()) throw new Error('the app has no open socket')
    const done = async () => server.acks() >= N && (await page.evaluate((n) => {
      const s = window.__ingest.state()
      return s.committed >= n && s.seen.every((t) => t > 0)
    }, N))
    for (const end = Date.now() + 300_000; !(await done());) {
      if (Date.now() > end) break
      await sleep(100)
    }
    if (cdp) {
      const { profile } = await cdp.send('Profiler.stop')
      console.log('self time by function during the app\'s ingest (ms):')
      for (const [name, ms] of selfTimes(profile, 25)) console.log(`  ${ms.toFixed(0).padStart(6)}  ${name}`)
      console.log('total time by function, itself and below (ms):')
      for (const [name, ms] of totalTimes(profile, 60)) console.log(`  ${ms.toFixed(0).padStart(6)}  ${name}`)
    }
    await sleep(300)
    const s = await page.evaluate(() => ({ ...JSON.parse(JSON.stringify(window.__ingest.state())), origin: performance.timeOrigin }))
    if (s.committed < N || server.acks() !== N) {
      throw new Error(`incomplete app run: ${s.committed} stored, ${server.acks()} acknowledgements at the server`)
    }
    const span = ingestSpan(server, s.origin, s.storedAt)
    if (process.env.BENCH_DEBUG) {
      const at = (t) => Math.round(s.origin + t - server.sentAt())
      console.log(JSON.stringify({ lastAck: server.lastAckAt() - server.sentAt(), storedAt: at(s.storedAt), tasks: s.tasks.map(([a, d]) => [at(a), Math.round(d)]) }))
    }
    const shown = newest.map((e, k) => (s.seen[k] ? s.origin + s.seen[k] - writtenAt : Infinity))
    // Only where the page's own socket took the frames.
    const afterDispatch = s.frames ? newest.map((e, k) => (s.seen[k] ? s.seen[k] - s.arrivals[e.tailIndex] : Infinity)) : []
    return { ms: span.ms, task: longestTaskIn(s.tasks, span.from, span.to), shownWorst: Math.max(...shown), shownAfterDispatch: afterDispatch.length ? Math.max(...afterDispatch) : null,
      neverShown: shown.filter((x) => x === Infinity).length }
  })
}

const buildDir = resolve(buildArg)
const service = buildServiceUrl(buildDir)
const svc = await startDevService(buildDir, new URL(`http://127.0.0.1:${await freePort()}`))
const web = await serveWeb(process.env.BENCH_WEB ? resolve(process.env.BENCH_WEB) : join(buildDir, 'web'))
let backlog = []
const floorRoute = (req, res) => {
  if (new URL(req.url, 'http://x').pathname === '/__bench/floor') return void res.writeHead(200, { 'Content-Type': 'text/html' }).end(FLOOR_PAGE)
  toDevService(new URL(svc.baseUrl))(req, res)
}
const server = await startBacklogServer(service.hostname, Number(service.port), () => backlog, {
  greeting: greetingFrame,
  backlogOnReady: true,
  request: floorRoute,
})
const floorUrl = `http://${service.host}/__bench/floor?n=${N}&batch=${BATCH}&ws=${encodeURIComponent(`ws://${service.host}/ws?ticket=floor`)}`

const results = []
try {
  const seeded = await seedUserWithConversations(svc, 'ingestuser', CONVERSATIONS)
  const termsVersion = String((await svc.call('/api/v1/config?keys=termsVersion'))?.termsVersion ?? '')
  backlog = makeBacklog(seeded.userId, seeded.conversations, N)
  const newest = newestOf(seeded.conversations, N)
  for (let i = 0; i < runs; i++) {
    const floor = await floorRun(floorUrl, server)
    server.backlogOnReady(false)
    // Each run a new account state: the messages of the last run are acknowledged in the app's
    // cache only, so the same backlog is new to a fresh profile.
    const app = await appRun(web, server, { username: 'ingestuser', termsVersion, newest })
    server.backlogOnReady(true)
    results.push({ ...floor, app })
    console.log(`run ${i + 1}: parse ${floor.parse.ms.toFixed(1)} ms, delivery ${floor.delivery.ms.toFixed(1)} ms, floor ${floor.floor.ms.toFixed(1)} ms, ` +
      `app ${app.ms.toFixed(1)} ms (${(app.ms / floor.floor.ms).toFixed(2)}× floor); longest tasks ${floor.floor.task.toFixed(0)} / ${app.task.toFixed(0)} ms; ` +
      `newest message shown: worst ${app.shownWorst.toFixed(0)} ms after its frame was written` +
      (app.shownAfterDispatch === null ? '' : `, ${app.shownAfterDispatch.toFixed(0)} ms after the page took it`))
  }
} finally {
  web.close()
  await server.close()
  await svc.stop()
}

// ---- the figures ------------------------------------------------------------------------------
const m = (part, key) => median(results.map((r) => r[part][key]))
const span = (part, key) => { const xs = results.map((r) => r[part][key]); return `${Math.min(...xs).toFixed(0)}–${Math.max(...xs).toFixed(0)}` }
const verdict = (ok) => (ok ? 'met' : 'NOT met')
const line = (label, part) => `  ${label.padEnd(58)} ${m(part, 'ms').toFixed(1).padStart(7)} ms (${span(part, 'ms')})  longest task ${m(part, 'task').toFixed(0)} ms`
console.log(`\ningest against its floor: ${N} frames in ${CONVERSATIONS} conversations through a loopback WebSocket, Chromium, ${runs} runs (medians, min–max)`)
console.log(line('JSON.parse alone', 'parse'))
console.log(line('delivery alone (each frame parsed)', 'delivery'))
console.log(line(`floor (parse, acknowledgement, IndexedDB record, batches of ${BATCH})`, 'floor'))
console.log(line('app (realtime client, store, list, offline cache)', 'app'))
const ratio = median(results.map((r) => r.app.ms / r.floor.ms))
const worstTask = Math.max(...results.map((r) => r.app.task))
const worstShown = Math.max(...results.map((r) => r.app.shownWorst))
console.log(`  app ÷ floor ${ratio.toFixed(2)} (target ≤ ${TARGET_RATIO}: ${verdict(ratio <= TARGET_RATIO)})`)
console.log(`  longest task during the app's ingest, any run: ${worstTask.toFixed(0)} ms (target: none over ${TARGET_TASK_MS} ms: ${verdict(worstTask <= TARGET_TASK_MS)})`)
console.log(`  newest message of every conversation in the list after its frame was written to the socket, worst of any run: ` +
  `${Number.isFinite(worstShown) ? `${worstShown.toFixed(0)} ms` : `never shown in ${Math.max(...results.map((r) => r.app.neverShown))} conversations`} ` +
  `(target ≤ ${TARGET_SHOWN_MS} ms: ${verdict(worstShown <= TARGET_SHOWN_MS)})` +
  (results.some((r) => r.app.shownAfterDispatch === null) ? '' : `; after the page took its frame off the socket ` +
    `(the frame's message event), worst ${Math.max(...results.map((r) => r.app.shownAfterDispatch)).toFixed(0)} ms`))
console.log('  in the shell: bench/ingest-shell.mjs')
