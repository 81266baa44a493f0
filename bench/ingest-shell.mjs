// The ingest against its floor in the real shell: the same 10,000-message backlog, the same
// loopback server, the app in the shell's test build (its socket is the WebSocket plug-in) beside
// a floor run in the shell's own page (the page's WebSocket, each frame parsed, one acknowledgement
// per message, one IndexedDB record per message in batched transactions of 500).
//
//   xvfb-run -a -s "-screen 0 1920x4400x24" node bench/ingest-shell.mjs <test build folder> [runs] [frames]
//
// The shell's page cannot be given a script before its own code runs and its frames come over the
// bridge, so both sides are timed alike from outside: from the server's first write of the backlog
// to the last of (every acknowledgement received by the server, every record committed in the
// page). WebKitGTK reports no long tasks: the stall measure is the longest gap between the ticks of
// a 4 ms timer in the page. For the app, each conversation row's newest message is watched from one
// animation frame to the next and timed from the backlog's write.
// Targets: app ≤ 1.1× the floor, no stall over 50 ms, every newest message shown ≤ 1 s after its
// frame. A run that does not acknowledge and store every message fails.
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { buildServiceUrl, startDevService, seedUserWithConversations, BENCH_PASSWORD } from './support/devservice.mjs'
import { makeBacklog, newestOf, toDevService, greetingFrame } from './support/backlog.mjs'
import { freePort, openShellSession, submitSignIn } from './support/shell-driver.mjs'
import { startBacklogServer } from './support/ws-server.mjs'
import { median, sleep } from './support/processes.mjs'

const [buildArg, runsArg, framesArg] = process.argv.slice(2)
if (!buildArg) {
  console.error('usage: node bench/ingest-shell.mjs <test build folder> [runs] [frames]')
  process.exit(2)
}
const runs = Number(runsArg ?? process.env.BENCH_RUNS ?? 3)
const N = Number(framesArg ?? 10_000)
const CONVERSATIONS = 50
const BATCH = 500
const TARGET_RATIO = 1.1
const TARGET_STALL_MS = 50
const TARGET_SHOWN_MS = 1000

// In the page: the gaps between 4 ms ticks over 16 ms, as [end (epoch ms), gap]. Installed once.
const TICKS = `
  if (!window.__benchTicks) {
    const gaps = []
    let last = performance.now()
    setInterval(() => { const t = performance.now(); if (t - last > 16) gaps.push([performance.timeOrigin + t, t - last]); last = t }, 4)
    window.__benchTicks = gaps
  }`

// In the page: the floor on the page's own WebSocket; answers when every record is committed.
const FLOOR = `${TICKS}
  const [url, n, batch] = arguments
  const name = 'bench-floor-' + Math.random().toString(36).slice(2)
  const db = await new Promise((ok, fail) => {
    const r = indexedDB.open(name, 1)
    r.onupgradeneeded = () => r.result.createObjectStore('messages', { keyPath: 'id' })
    r.onsuccess = () => ok(r.result)
    r.onerror = () => fail(r.error)
  })
  await new Promise((r) => setTimeout(r, 300))
  let pending = []
  let committed = 0
  const txs = []
  const flush = () => {
    if (!pending.length) return
    const tx = db.transaction('messages', 'readwrite')
    const store = tx.objectStore('messages')
    for (const m of pending) store.put(m)
    const k = pending.length
    txs.push(new Promise((ok, fail) => { tx.oncomplete = () => { committed += k; ok() }; tx.onerror = tx.onabort = () => fail(tx.error) }))
    pending = []
  }
  const ws = await new Promise((done, fail) => {
    const ws = new WebSocket(url)
    let got = 0
    ws.onopen = () => ws.send(JSON.stringify({ type: 'ready_for_sync', timestamp: Date.now() }))
    ws.onmessage = (e) => {
      const m = JSON.parse(e.data)
      if (m.type !== 'message') return
      ws.send(JSON.stringify({ type: 'message.delivered', data: { messageId: m.data.id, conversationId: m.data.conversationId, senderId: m.data.senderId } }))
      pending.push(m.data)
      if (pending.length >= batch) flush()
      if (++got === n) { flush(); done(ws) }
    }
    ws.onerror = () => fail(new Error('socket error'))
  })
  await Promise.all(txs)
  const storedAt = performance.timeOrigin + performance.now()
  ws.close()
  db.close()
  indexedDB.deleteDatabase(name)
  return { committed, storedAt }`

// In the app's page: records committed to its messages store, and when each conversation row
// first shows its newest message.
const WATCH = `${TICKS}
  const [n, expect] = arguments
  const st = { committed: 0, storedAt: 0, seen: expect.map(() => 0) }
  window.__benchIngest = st
  const put = IDBObjectStore.prototype.put
  const puts = new WeakMap()
  IDBObjectStore.prototype.put = function (...args) {
    if (this.name === 'messages') {
      const tx = this.transaction
      const k = puts.get(tx)
      puts.set(tx, (k ?? 0) + 1)
      if (k === undefined) tx.addEventListener('complete', () => {
        st.committed += puts.get(tx)
        if (st.committed >= n && !st.storedAt) st.storedAt = performance.timeOrigin + performance.now()
      })
    }
    return put.apply(this, args)
  }
  const check = () => {
    const previews = new Map()
    for (const row of document.querySelectorAll('[data-conversation-id]')) {
      previews.set(row.dataset.conversationId, row.querySelector('[data-test=conversation-preview]')?.textContent ?? '')
    }
    let left = 0
    expect.forEach((e, k) => {
      if (st.seen[k]) return
      if ((previews.get(e.id) ?? '').includes(e.text)) st.seen[k] = performance.timeOrigin + performance.now()
      else left++
    })
    if (left) requestAnimationFrame(check)
  }
  requestAnimationFrame(check)`

const longestGap = async (shell, from, to) => {
  const gaps = await shell.run('return window.__benchTicks || []')
  let longest = 0
  for (const [end, gap] of gaps) if (end >= from && end - gap <= to) longest = Math.max(longest, gap)
  return longest
}

async function shellRun(build, server, floorUrl, { username, termsVersion, newest }) {
  const home = mkdtempSync(join(tmpdir(), 'velnor-bench-ingest-shell-'))
  const env = { ...process.env, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'), VELNOR_CACHE_ROOT: join(home, 'cache') }
  // Rendering as a user's window does (under automation the shell would composite in software GL).
  const shell = await openShellSession(join(build, 'shell', 'velnor-app'), env, { args: ['--user-rendering'] })
  try {
    // Tall enough for all 50 rows (the list draws only what is on screen): run under a screen that tall.
    await shell.setRect({ width: 1280, height: 4200 })
    await shell.until('return document.readyState === "complete" && !!document.querySelector("[data-test=username] input")', 60_000)

    // The floor, in the sign-in page.
    server.backlogOnReady(true)
    const f = await shell.runAsync(FLOOR, [floorUrl, N, BATCH])
    for (let end = Date.now() + 20_000; server.acks() < N && Date.now() < end;) await sleep(50)
    if (f.committed !== N || server.acks() !== N) throw new Error(`incomplete floor run: ${f.committed} stored, ${server.acks()} acknowledgements at the server`)
    const floorEnd = Math.max(f.storedAt, server.lastAckAt())
    const floor = { ms: floorEnd - server.sentAt(), stall: await longestGap(shell, server.sentAt(), floorEnd) }
    server.backlogOnReady(false)

    // The app: signed in through its page, its list on screen, then the backlog on its socket.
    await submitSignIn(shell, { username, password: BENCH_PASSWORD, termsVersion })
    await shell.until('return performance.getEntriesByName("conversation-list-painted").length > 0', 120_000)
    const rows = await shell.run('return document.querySelectorAll("[data-conversation-id]").length')
    if (rows < CONVERSATIONS) throw new Error(`only ${rows} of ${CONVERSATIONS} conversation rows in the shell's page`)
    // The sign-in's own requests and renders settle first.
    await sleep(2000)
    await shell.run(`(async () => { ${WATCH} })()`, [N, newest])
    if (process.env.BENCH_DEBUG === '1') console.log('backlog going out')
    if (!server.push()) throw new Error('the app has no open socket')
    const state = () => shell.run('const s = window.__benchIngest; return { committed: s.committed, storedAt: s.storedAt, seen: s.seen }')
    let s = await state()
    for (let end = Date.now() + 300_000; Date.now() < end; s = await state()) {
      if (server.acks() >= N && s.committed >= N && s.seen.every((t) => t > 0)) break
      await sleep(200)
    }
    if (server.acks() !== N || s.committed < N) throw new Error(`incomplete app run: ${s.committed} stored, ${server.acks()} acknowledgements at the server`)
    const appEnd = Math.max(s.storedAt, server.lastAckAt())
    // BENCH_DEBUG=1: when the stalls over 100 ms ended, from the backlog's write, and how long each was.
    if (process.env.BENCH_DEBUG === '1') {
      const gaps = (await shell.run('return window.__benchTicks || []')).filter(([end, gap]) => end >= server.sentAt() && gap > 100)
      console.log(`stalls: ${gaps.map(([end, gap]) => `${(end - server.sentAt()).toFixed(0)}:${gap.toFixed(0)}`).join(' ')}; last ack ${server.lastAckAt() - server.sentAt()} ms, stored ${(s.storedAt - server.sentAt()).toFixed(0)} ms`)
    }
    const shown = s.seen.map((t) => (t ? t - server.sentAt() : Infinity))
    const app = { ms: appEnd - server.sentAt(), stall: await longestGap(shell, server.sentAt(), appEnd), shownWorst: Math.max(...shown),
      neverShown: shown.filter((x) => x === Infinity).length }
    return { floor, app }
  } finally {
    await shell.close()
    rmSync(home, { recursive: true, force: true })
  }
}

const buildDir = resolve(buildArg)
const service = buildServiceUrl(buildDir)
const svc = await startDevService(buildDir, new URL(`http://127.0.0.1:${await freePort()}`))
let backlog = []
const server = await startBacklogServer(service.hostname, Number(service.port), () => backlog,
  { greeting: greetingFrame, backlogOnReady: true, request: toDevService(new URL(svc.baseUrl)) })
const floorUrl = `ws://${service.host}/ws?ticket=floor`

const results = []
try {
  const seeded = await seedUserWithConversations(svc, 'ingestshell', CONVERSATIONS)
  const termsVersion = String((await svc.call('/api/v1/config?keys=termsVersion'))?.termsVersion ?? '')
  backlog = makeBacklog(seeded.userId, seeded.conversations, N)
  const newest = newestOf(seeded.conversations, N)
  for (let i = 0; i < runs; i++) {
    const r = await shellRun(buildDir, server, floorUrl, { username: 'ingestshell', termsVersion, newest })
    results.push(r)
    console.log(`run ${i + 1}: floor ${r.floor.ms.toFixed(0)} ms (longest stall ${r.floor.stall.toFixed(0)} ms), app ${r.app.ms.toFixed(0)} ms ` +
      `(${(r.app.ms / r.floor.ms).toFixed(2)}× floor, longest stall ${r.app.stall.toFixed(0)} ms); newest message shown: worst ` +
      `${Number.isFinite(r.app.shownWorst) ? `${r.app.shownWorst.toFixed(0)} ms` : `never in ${r.app.neverShown} conversations`} after the backlog's write`)
  }
} finally {
  await server.close()
  await svc.stop()
}

const verdict = (ok) => (ok ? 'met' : 'NOT met')
const span = (xs) => `${Math.min(...xs).toFixed(0)}–${Math.max(...xs).toFixed(0)}`
const floorMs = results.map((r) => r.floor.ms)
const appMs = results.map((r) => r.app.ms)
const ratio = median(results.map((r) => r.app.ms / r.floor.ms))
const stall = Math.max(...results.map((r) => r.app.stall))
const shownWorst = Math.max(...results.map((r) => r.app.shownWorst))
console.log(`\ningest against its floor in the shell: ${N} frames in ${CONVERSATIONS} conversations, ${runs} runs (medians, min–max), ` +
  'each from the backlog\'s first write to the last acknowledgement received and the last record committed')
console.log(`  floor (the page's WebSocket, parse, acknowledgement, IndexedDB record, batches of ${BATCH})  ${median(floorMs).toFixed(0)} ms (${span(floorMs)})  ` +
  `longest stall ${Math.max(...results.map((r) => r.floor.stall)).toFixed(0)} ms`)
console.log(`  app (WebSocket plug-in, realtime client, store, list, offline cache)  ${median(appMs).toFixed(0)} ms (${span(appMs)})  longest stall ${stall.toFixed(0)} ms`)
console.log(`  app ÷ floor ${ratio.toFixed(2)} (target ≤ ${TARGET_RATIO}: ${verdict(ratio <= TARGET_RATIO)})`)
console.log(`  longest stall during the app's ingest, any run: ${stall.toFixed(0)} ms (target: none over ${TARGET_STALL_MS} ms: ${verdict(stall <= TARGET_STALL_MS)})`)
console.log(`  newest message of every conversation in the list after the backlog's write, worst of any run: ` +
  `${Number.isFinite(shownWorst) ? `${shownWorst.toFixed(0)} ms` : 'never shown in some conversations'} (target ≤ ${TARGET_SHOWN_MS} ms: ${verdict(shownWorst <= TARGET_SHOWN_MS)})`)
