// The long conversation as a user lives it, in the real shell beside Chromium on the same web build
// and the same devservice, and whether memory comes back afterwards.
//
//   node bench/long-conversation.mjs <test build folder> [messages] [received]
//
// Run under a display and a session bus (bench/run.sh wraps it). devservice is seeded through its
// test hooks with a user, a conversation of 5,000 messages (both sides writing) and a short one per
// host. Each host (the shell's test build under WebKitWebDriver, rendering as a user's window does,
// and Chromium in app mode driven over its debugging port) signs in and then:
//   scroll    opens the long conversation from the list and sets the message list's scroll top to 0
//             every 16 ms, as a reader holding the wheel up, until the oldest message's row is in
//             the page: time to it, pages of history per second, the longest gap between the ticks
//             of a 4 ms timer meanwhile (WebKitGTK reports no long tasks), and whether the UI
//             process lived through it.
//   leave     memory of the process tree (USS, RSS, PSS) on the conversation list before opening it
//             (the chat page's code already loaded by opening the short conversation once) and
//             10 s after scrolling through it and going back. Target: PSS within 10 % of before.
//   receive   in the open short conversation, 1,000 messages sent by its peer through the hooks
//             (each pushed to the client as it is sent): the tree's growth 10 s after the last one
//             is drawn, beside the messages' own records (their JSON as the service hands them
//             out). Target: no growth beyond those records.
// Chromium's page garbage is collected (over its debugging protocol) before each memory reading;
// WebKit offers no such call from outside, so the shell's readings include garbage not yet
// collected. The scroll gives up after 300 s (BENCH_LONG_LIMIT_MS) and says so.
import { spawn } from 'node:child_process'
import { createServer } from 'node:http'
import { createServer as netServer } from 'node:net'
import { mkdtempSync, readFileSync, rmSync, existsSync, statSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, extname, resolve } from 'node:path'
import { chromium } from 'playwright-core'
import { treeMemory, tree, sleep } from './support/processes.mjs'
import { buildServiceUrl, startDevService, BENCH_PASSWORD } from './support/devservice.mjs'
import { openShellSession } from './support/shell-driver.mjs'
import { jsHeap, heapByConstructor, heapGrowth } from './support/heap-snapshot.mjs'

const [buildArg, messagesArg, receivedArg] = process.argv.slice(2)
if (!buildArg) {
  console.error('usage: node bench/long-conversation.mjs <test build folder> [messages] [received]')
  process.exit(2)
}
const build = resolve(buildArg)
const N = Number(messagesArg ?? 5000)
const RECEIVED = Number(receivedArg ?? 1000)
const PAGE = 50
const SCROLL_LIMIT_MS = Number(process.env.BENCH_LONG_LIMIT_MS ?? 300_000)
const SETTLE_MS = Number(process.env.BENCH_LONG_SETTLE_MS ?? 10_000)
// BENCH_LONG_SNAPSHOT=1: a heap snapshot of Chromium's page before and after the received
// messages, summed by constructor, to see what the page keeps.
const SNAPSHOT = process.env.BENCH_LONG_SNAPSHOT === '1'
const TARGET_TIME_RATIO = 1.2
const TARGET_PSS_RETURN = 0.1
const WINDOW = { width: 1280, height: 800 }
const USER = 'benchlong'

// ---- seeding ------------------------------------------------------------------------------------
// Texts of varied length, some over several lines, as a real history has.
const textOf = (i) => `${i}: ` + 'lorem ipsum dolor '.repeat(1 + (i * 7) % 12) + (i % 5 === 0 ? '\nsecond line\nthird line' : '')

async function seed(svc, hosts) {
  await svc.call('/__test/token-ttl', { method: 'POST', body: { accessSeconds: 24 * 3600, refreshSeconds: 7 * 24 * 3600 } })
  const users = [{ username: USER, nickname: 'Bench Long' }, { username: `${USER}peer`, nickname: 'Long Peer' },
    ...hosts.map((h) => ({ username: `${USER}short${h}`, nickname: `Short ${h}` }))]
  // Both sides write: every third message is the user's own.
  const chats = Array.from({ length: N }, (_, i) => {
    const own = i % 3 === 0
    return { from: own ? USER : `${USER}peer`, to: own ? `${USER}peer` : USER, texts: [textOf(i)] }
  })
  for (const h of hosts) chats.push({ from: `${USER}short${h}`, to: USER, texts: Array.from({ length: 10 }, (_, i) => `short ${i}`) })
  const r = await svc.call('/__test/seed', { method: 'POST', body: { password: BENCH_PASSWORD, users, chats } })
  const token = r.users.find((u) => u.username === USER).token
  return { longId: r.chats[0].id, oldestId: r.chats[0].messageIds[0], token }
}

// The records of the messages as the service hands them to the client, in bytes of JSON.
async function recordBytes(svc, token, conversationId, ids) {
  const want = new Set(ids.map(String))
  let bytes = 0
  let found = 0
  for (let page = 1; found < want.size && page < 1000; page++) {
    const data = await svc.call(`/api/v1/messages/history?conversationId=${conversationId}&page=${page}&limit=100`, { token })
    const items = data?.messages ?? data?.items ?? data?.list ?? (Array.isArray(data) ? data : [])
    if (!items.length) break
    for (const m of items) {
      if (!want.has(String(m.id ?? m._id))) continue
      bytes += Buffer.byteLength(JSON.stringify(m))
      found++
    }
  }
  return { bytes, found }
}

// ---- scripts run in the page (bodies of an async function; `arguments` are the script's) ---------
const SIGN_IN = `
  const [user, password] = arguments
  const fill = (sel, v) => { const el = document.querySelector(sel); el.value = v; el.dispatchEvent(new Event('input', { bubbles: true })) }
  fill('[data-test=username] input', user)
  fill('[data-test=password] input', password)
  // The button is enabled once the page has drawn the filled form.
  await new Promise((r) => setTimeout(r, 100))
  document.querySelector('button[data-test=submit]').click()`
const OPEN = `
  const [name] = arguments
  const row = [...document.querySelectorAll('[data-test=conversation-item]')]
    .find((r) => r.querySelector('[data-test=conversation-name]')?.textContent?.trim() === name)
  if (!row) return false
  row.click()
  return true`
const SCROLL_TO_OLDEST = `
  const [oldestId, limitMs] = arguments
  let last = performance.now(), stall = 0
  const tick = setInterval(() => { const t = performance.now(); if (t - last > stall) stall = t - last; last = t }, 4)
  const t0 = performance.now()
  let loads = 0, wasLoading = false, reached = false
  try {
    while (performance.now() - t0 < limitMs) {
      if (document.getElementById('message-' + oldestId)) { reached = true; break }
      const el = document.querySelector('[data-test=message-list]')
      if (!el) throw new Error('the message list is gone')
      const loading = !!el.querySelector('[data-test=list-loading-more]')
      if (loading && !wasLoading) loads++
      wasLoading = loading
      el.scrollTop = 0
      await new Promise((r) => setTimeout(r, 16))
    }
  } finally {
    clearInterval(tick)
  }
  const el = document.querySelector('[data-test=message-list]')
  const top = el?.querySelector('.message-list__row')
  return { reached, ms: performance.now() - t0, stallMs: stall, loads, scrollTop: el?.scrollTop + ' of ' + el?.scrollHeight + ' in ' + el?.clientHeight, noMore: !!el?.querySelector('[data-test=list-no-more]'),
    topRow: top ? top.dataset.index + ' ' + top.textContent.trim().slice(0, 40) : null }`
const ROWS = `return document.querySelectorAll('[data-test=message-list] .message-list__row').length`

// ---- hosts ----------------------------------------------------------------------------------------
async function freePort() {
  const s = netServer()
  await new Promise((r) => s.listen(0, '127.0.0.1', r))
  const port = s.address().port
  await new Promise((r) => s.close(r))
  return port
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
  '.svg': 'image/svg+xml', '.png': 'image/png', '.woff2': 'font/woff2', '.mp3': 'audio/mpeg', '.ico': 'image/x-icon' }

async function serveWeb(web) {
  const server = createServer((req, res) => {
    let file = join(web, decodeURIComponent(new URL(req.url, 'http://x').pathname))
    if (!file.startsWith(web) || !existsSync(file) || statSync(file).isDirectory()) file = join(web, 'index.html')
    res.setHeader('content-type', TYPES[extname(file)] ?? 'application/octet-stream')
    res.end(readFileSync(file))
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  return { server, origin: `http://127.0.0.1:${server.address().port}` }
}

const isAlive = (pid) => {
  try {
    return !/^\d+ \(.*\) [ZX]/.test(readFileSync(`/proc/${pid}/stat`, 'utf8'))
  } catch {
    return false
  }
}

async function shellHost(home) {
  const env = { ...process.env, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'), VELNOR_CACHE_ROOT: join(home, 'cache') }
  // Rendered in software as a user's window is: under automation the shell otherwise keeps GL
  // for the e2e screenshots, which on a machine without a GPU composites every frame in software
  // GL across all cores (most of the web process's CPU while scrolling).
  const session = await openShellSession(join(build, 'shell', 'velnor-app'), env, { args: ['--user-rendering'] })
  const pid = tree(session.driverPid).find((p) => {
    try { return readFileSync(`/proc/${p}/comm`, 'utf8').trim() === 'velnor-app' } catch { return false }
  })
  if (!pid) throw new Error('the shell process was not found under WebKitWebDriver')
  await session.setRect(WINDOW).catch(() => undefined)
  return {
    name: 'shell',
    pid,
    run: (body, args = []) => session.runAsync(body, args),
    alive: () => isAlive(pid),
    // WebKit offers no collection from outside: its readings include garbage not yet collected.
    collect: async () => {},
    heap: async () => null,
    snapshot: async () => null,
    relieve: async () => false,
    close: () => session.close(),
  }
}

const CHROMIUM_ARGS = ['--no-sandbox', '--no-first-run', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--disable-quic']

async function chromiumHost(home, origin) {
  const port = await freePort()
  const child = spawn('/usr/bin/chromium', [`--app=${origin}/`, `--user-data-dir=${home}`, `--remote-debugging-port=${port}`,
    `--window-size=${WINDOW.width},${WINDOW.height}`, ...CHROMIUM_ARGS], { stdio: 'ignore' })
  let browser
  for (let end = Date.now() + 30_000; !browser;) {
    browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`).catch(() => null)
    if (!browser && Date.now() > end) throw new Error('Chromium did not open its debugging port')
    if (!browser) await sleep(200)
  }
  let page
  for (let end = Date.now() + 30_000; !page; await sleep(100)) {
    page = browser.contexts()[0]?.pages().find((p) => p.url().startsWith(origin))
    if (!page && Date.now() > end) throw new Error('Chromium opened no page')
  }
  const cdp = await page.context().newCDPSession(page)
  return {
    name: 'chromium',
    pid: child.pid,
    run: (body, args = []) => page.evaluate(`(async function () { ${body} }).apply(null, ${JSON.stringify(args)})`),
    alive: () => isAlive(child.pid),
    // The page's garbage is collected before each reading, so a reading shows what is kept.
    collect: () => cdp.send('HeapProfiler.collectGarbage'),
    heap: () => jsHeap(cdp),
    snapshot: () => heapByConstructor(cdp),
    // A critical memory-pressure signal: the engine drops what it keeps only as a cache (decoded
    // fonts and images, raster tiles, allocator free lists), so what stays after it is held.
    relieve: async () => {
      await cdp.send('Memory.simulatePressureNotification', { level: 'critical' })
      return true
    },
    async close() {
      await browser.close().catch(() => undefined)
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM')
        await new Promise((r) => child.once('exit', r))
      }
    },
  }
}

async function reading(host) {
  await host.collect()
  await sleep(500)
  return treeMemory(host.pid)
}

async function until(host, body, what, ms = 60_000, args = []) {
  for (let end = Date.now() + ms; ;) {
    if ((await host.run(body, args).catch(() => false)) === true) return
    if (Date.now() > end) throw new Error(`${host.name}: timed out waiting for ${what}`)
    await sleep(100)
  }
}

async function openConversation(host, name) {
  await until(host, OPEN, `the conversation "${name}" in the list`, 60_000, [name])
  await until(host, `return document.querySelectorAll('[data-test=message-list] .message-list__row').length > 0`, `rows of "${name}"`)
}

async function leaveConversation(host) {
  await host.run('history.back()')
  await until(host, `return !document.querySelector('[data-test=message-list]') && !!document.querySelector('[data-test=conversation-item]')`,
    'the conversation list after going back')
}

// RECEIVED messages sent by the short conversation's peer into the open conversation, the reader
// following them to the newest; the tree's memory SETTLE_MS after the last is drawn.
async function receiveRound(host, svc, seeded) {
  const sent = await svc.call('/__test/seed', { method: 'POST', body: {
    chats: [{ from: `${USER}short${host.name}`, to: USER, texts: Array.from({ length: RECEIVED }, (_, i) => textOf(i)) }] } })
  const ids = sent.chats[0].messageIds
  const lastId = ids.at(-1)
  // The reader follows the conversation to its newest message, as one reading along would.
  await until(host, `const el = document.querySelector('[data-test=message-list]'); if (el) el.scrollTop = el.scrollHeight
    return !!document.getElementById('message-' + arguments[0])`, 'the last received message drawn', 120_000, [lastId])
  await sleep(SETTLE_MS)
  const after = await reading(host)
  const rows = await host.run(ROWS).catch(() => null)
  return { after, rows, records: await recordBytes(svc, seeded.token, sent.chats[0].id, ids) }
}

// ---- one host's run ---------------------------------------------------------------------------------
async function runHost(host, svc, seeded, termsVersion) {
  const r = { name: host.name }
  const signInPage = `return document.readyState === 'complete' && !!document.querySelector('[data-test=username] input')`
  await until(host, signInPage, 'the sign-in page')
  // The terms are taken as agreed, as after a first agreement.
  await host.run(`localStorage.setItem('agreed_terms_version', arguments[0])`, [termsVersion])
  await host.run(SIGN_IN, [USER, BENCH_PASSWORD])
  // A row of the list, rather than the page's painted mark: a loaded machine may take longer than
  // the mark's own wait.
  await until(host, `return !!document.querySelector('[data-test=conversation-item]') && !document.querySelector('[data-test=username] input')`,
    'the conversation list', 180_000)
  const shortName = `Short ${host.name}`

  // The chat page's code and styles load once, on the first open; they are not what is measured.
  await openConversation(host, shortName)
  await leaveConversation(host)
  await sleep(SETTLE_MS)
  r.before = await reading(host)

  await openConversation(host, 'Long Peer')
  try {
    r.scroll = await host.run(SCROLL_TO_OLDEST, [seeded.oldestId, SCROLL_LIMIT_MS])
  } catch (e) {
    r.scrollError = String(e.message ?? e)
  }
  r.survived = host.alive()
  if (!r.survived) return r
  r.rowsAtOldest = await host.run(ROWS).catch(() => null)
  await leaveConversation(host)
  await sleep(SETTLE_MS)
  r.after = await reading(host)

  await openConversation(host, shortName)
  await sleep(SETTLE_MS)
  r.beforeReceive = await reading(host)
  r.heapBeforeReceive = await host.heap()
  // A snapshot leaves the renderer's own buffers behind, so it is taken only when asked for.
  const snapBefore = SNAPSHOT ? await host.snapshot() : null
  const first = await receiveRound(host, svc, seeded)
  r.afterReceive = first.after
  r.rowsAfterReceive = first.rows
  r.records = first.records
  r.heapAfterReceive = await host.heap()
  if (snapBefore) r.heapGrowth = heapGrowth(snapBefore, await host.snapshot(), 12)
  // A second round on top: what the engine keeps once (its heap and allocator high-water, caches
  // of glyphs and tiles) does not grow again, while whatever the page keeps per message does.
  const second = await receiveRound(host, svc, seeded)
  r.secondReceive = { ...second, heap: await host.heap() }
  if (await host.relieve()) {
    await sleep(2000)
    r.afterPressure = await reading(host)
  }
  r.survivedAll = host.alive()
  return r
}

// ---- the runs ----------------------------------------------------------------------------------------
// BENCH_LONG_HOSTS=chromium (or shell) runs one host alone, for a quick look.
const HOSTS = (process.env.BENCH_LONG_HOSTS ?? 'shell,chromium').split(',')
const service = buildServiceUrl(build)
const svc = await startDevService(build, service)
const web = await serveWeb(resolve(process.env.BENCH_LONG_WEB ?? join(build, 'web')))
const homes = []
const home = () => { const d = mkdtempSync(join(tmpdir(), 'velnor-bench-long-')); homes.push(d); return d }
const results = {}
try {
  const seeded = await seed(svc, HOSTS)
  const termsVersion = String((await svc.call('/api/v1/config?keys=termsVersion'))?.termsVersion ?? '')
  for (const name of HOSTS) {
    const host = name === 'shell' ? await shellHost(home()) : await chromiumHost(home(), web.origin)
    try {
      results[name] = await runHost(host, svc, seeded, termsVersion)
    } catch (e) {
      // Where the page stood, to tell a slow service from a changed page.
      const at = await host.run(`return location.pathname + ': ' + document.body.innerText.replace(/\\s+/g, ' ').slice(0, 200)`).catch(() => '')
      results[name] = { name, error: `${e.message ?? e}${at ? ` (page at ${at})` : ''}`, survived: host.alive() }
    } finally {
      await host.close()
    }
    const x = results[name]
    console.log(`${name}: ${x.error ? `FAILED: ${x.error}` : 'done'}${x.survived === false ? ' (THE PROCESS DIED)' : ''}`)
  }
} finally {
  web.server.close()
  await svc.stop()
  for (const d of homes) rmSync(d, { recursive: true, force: true })
}

// ---- the figures -------------------------------------------------------------------------------------
const f1 = (n) => n.toFixed(1)
const verdict = (ok) => (ok ? 'met' : 'NOT met')
const pages = Math.ceil((N - PAGE) / PAGE)
console.log(`\nlong conversation: ${N} messages, scrolled from the newest to the oldest (${pages} pages of ${PAGE} after the first)`)
for (const name of HOSTS) {
  const x = results[name]
  const s = x.scroll
  const lived = x.survived ? 'survived' : 'DID NOT SURVIVE (UI process gone)'
  if (!s) {
    console.log(`  ${name.padEnd(9)} ${lived}; ${x.scrollError ?? x.error ?? 'no result'}`)
    continue
  }
  console.log(`  ${name.padEnd(9)} ${lived}; oldest ${s.reached ? 'reached' : 'NOT reached'} in ${f1(s.ms / 1000)} s, ` +
    `${f1(pages / (s.ms / 1000))} pages/s, longest stall ${s.stallMs.toFixed(0)} ms, ${x.rowsAtOldest ?? '?'} rows drawn at the oldest` +
    (s.reached ? '' : `; stopped with the top row ${s.topRow}, scroll top ${s.scrollTop}, ${s.loads} loads seen, end of history shown: ${s.noMore}`))
}
const sh = results.shell?.scroll
const ch = results.chromium?.scroll
console.log(`  target: the shell survives (${verdict(results.shell?.survived === true && !results.shell?.scrollError)})`)
if (sh?.reached && ch?.reached) {
  const ratio = sh.ms / ch.ms
  console.log(`  shell ÷ chromium, time to the oldest: ${ratio.toFixed(2)} (target ≤ ${TARGET_TIME_RATIO}: ${verdict(ratio <= TARGET_TIME_RATIO)})`)
} else {
  console.log(`  shell ÷ chromium, time to the oldest: not measured (the oldest message was not reached in both; target ≤ ${TARGET_TIME_RATIO}: NOT met)`)
}

const mem = (m) => `USS ${f1(m.ussMiB)} (written ${f1(m.dirtyMiB)})  RSS ${f1(m.rssMiB)}  PSS ${f1(m.pssMiB)} MiB`
const pct = (a, b) => `${a >= b ? '+' : ''}${(((a - b) / b) * 100).toFixed(1)} %`
console.log(`\nmemory holds: the process tree on the conversation list before opening the long conversation, and ${SETTLE_MS / 1000} s after scrolling through it and leaving`)
for (const name of HOSTS) {
  const x = results[name]
  if (!x.before || !x.after) {
    console.log(`  ${name.padEnd(9)} not measured (${x.error ?? x.scrollError ?? 'the process died'})`)
    continue
  }
  const back = Math.abs(x.after.pssMiB - x.before.pssMiB) / x.before.pssMiB
  console.log(`  ${name.padEnd(9)} before ${mem(x.before)}`)
  console.log(`  ${''.padEnd(9)} after  ${mem(x.after)}`)
  console.log(`  ${''.padEnd(9)} PSS ${pct(x.after.pssMiB, x.before.pssMiB)} (target within ${TARGET_PSS_RETURN * 100} %: ${verdict(back <= TARGET_PSS_RETURN)}), ` +
    `USS ${pct(x.after.ussMiB, x.before.ussMiB)}, RSS ${pct(x.after.rssMiB, x.before.rssMiB)}`)
}

console.log(`\nmemory holds: ${RECEIVED} messages received in an open conversation, growth ${SETTLE_MS / 1000} s after the last is drawn`)
for (const name of HOSTS) {
  const x = results[name]
  if (!x.beforeReceive || !x.afterReceive) {
    console.log(`  ${name.padEnd(9)} not measured (${x.error ?? x.scrollError ?? 'the process died'})`)
    continue
  }
  const own = x.records.bytes / 1048576
  const g = (k) => x.afterReceive[k] - x.beforeReceive[k]
  console.log(`  ${name.padEnd(9)} before ${mem(x.beforeReceive)}`)
  console.log(`  ${''.padEnd(9)} after  ${mem(x.afterReceive)}`)
  console.log(`  ${''.padEnd(9)} growth USS ${f1(g('ussMiB'))}  RSS ${f1(g('rssMiB'))}  PSS ${f1(g('pssMiB'))} MiB; the messages' own records ` +
    `${(own * 1024).toFixed(0)} KiB (${x.records.found} records as JSON); beyond them: USS ${f1(g('ussMiB') - own)}, PSS ${f1(g('pssMiB') - own)} MiB ` +
    `(target: none, ≤ 0: USS ${verdict(g('ussMiB') <= own)}, PSS ${verdict(g('pssMiB') <= own)}); the pages the tree wrote (private dirty) ` +
    `${f1(g('dirtyMiB'))} MiB, beyond the records ${f1(g('dirtyMiB') - own)} (${verdict(g('dirtyMiB') <= own)}). USS also counts the clean ` +
    `pages of the program's own files, private only while no other process on the machine maps them: another Chromium starting or ending elsewhere moves it`)
  // Where it grew: each process's change.
  const was = new Map(x.beforeReceive.procs.map((p) => [p.pid, p]))
  for (const p of x.afterReceive.procs) {
    const b = was.get(p.pid) ?? { uss: 0, dirty: 0, rss: 0, pss: 0 }
    const d = (k) => `${p[k] >= b[k] ? '+' : ''}${f1((p[k] - b[k]) / 1024)}`
    console.log(`  ${''.padEnd(9)}   ${p.name.slice(0, 34).padEnd(34)} USS ${d('uss').padStart(6)}  written ${d('dirty').padStart(6)}  RSS ${d('rss').padStart(6)}  PSS ${d('pss').padStart(6)} MiB` +
      ` (USS now ${f1(p.uss / 1024)})`)
  }
  const still = new Set(x.afterReceive.procs.map((p) => p.pid))
  for (const p of x.beforeReceive.procs.filter((q) => !still.has(q.pid))) {
    console.log(`  ${''.padEnd(9)}   ${p.name.slice(0, 34).padEnd(34)} gone since before (it had USS ${f1(p.uss / 1024)}, written ${f1(p.dirty / 1024)}, RSS ${f1(p.rss / 1024)} MiB)`)
  }
  if (x.afterPressure) {
    const p = x.afterPressure
    const byName = (m) => m.procs.reduce((acc, q) => acc.set(q.name, (acc.get(q.name) ?? 0) + q.dirty), new Map())
    const now = byName(p)
    const then = byName(x.beforeReceive)
    console.log(`  ${''.padEnd(9)} after a critical memory-pressure signal: ${mem(p)}; growth from before USS ${f1(p.ussMiB - x.beforeReceive.ussMiB)}, ` +
      `written ${f1(p.dirtyMiB - x.beforeReceive.dirtyMiB)}, PSS ${f1(p.pssMiB - x.beforeReceive.pssMiB)} MiB; written growth by process kind: ` +
      [...now].map(([n, u]) => `${n} ${f1((u - (then.get(n) ?? 0)) / 1024)}`).join(', '))
  }
  const s2 = x.secondReceive
  if (s2) {
    const g2 = (k) => s2.after[k] - x.afterReceive[k]
    const h2 = s2.heap && x.heapAfterReceive ? `, JS heap ${f1(x.heapAfterReceive.usedMiB)} → ${f1(s2.heap.usedMiB)} MiB (${f1(s2.heap.usedMiB - x.heapAfterReceive.usedMiB)})` : ''
    console.log(`  ${''.padEnd(9)} a second ${RECEIVED} on top of them: growth USS ${f1(g2('ussMiB'))} (written ${f1(g2('dirtyMiB'))})  RSS ${f1(g2('rssMiB'))}  PSS ${f1(g2('pssMiB'))} MiB` +
      ` beside their own records ${(s2.records.bytes / 1024).toFixed(0)} KiB${h2}; message rows in the page ${s2.rows ?? '?'}`)
  }
  const hb = x.heapBeforeReceive
  const ha = x.heapAfterReceive
  if (hb && ha) {
    console.log(`  ${''.padEnd(9)} the page's JS heap after a collection: used ${f1(hb.usedMiB)} → ${f1(ha.usedMiB)} MiB ` +
      `(${ha.usedMiB >= hb.usedMiB ? '+' : ''}${f1(ha.usedMiB - hb.usedMiB)}), reserved ${f1(hb.totalMiB)} → ${f1(ha.totalMiB)} MiB; ` +
      `DOM nodes ${hb.nodes} → ${ha.nodes}, listeners ${hb.listeners} → ${ha.listeners}, documents ${hb.documents} → ${ha.documents}; ` +
      `message rows in the page ${x.rowsAfterReceive ?? '?'}`)
  }
  if (x.heapGrowth) {
    console.log(`  ${''.padEnd(9)} heap snapshot, largest growth by constructor: ` +
      x.heapGrowth.map((g) => `${g.key} ${g.count >= 0 ? '+' : ''}${g.count} (${(g.bytes / 1024).toFixed(0)} KiB)`).join(', '))
  }
}
