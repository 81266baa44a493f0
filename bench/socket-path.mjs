// The shell's socket path: a 10,000-frame backlog through the shell's WebSocket plug-in beside the
// page's own WebSocket, in the real shell (test build under WebKitWebDriver, on the sign-in page).
//
//   node bench/socket-path.mjs <test build folder> [runs] [frames]
//
// A loopback server of the bench's own listens on the address the build calls and sends the
// backlog at once on each connection. The page parses each frame and sends one acknowledgement
// frame back, as the app does per message. Measured in the page: from the connect call to the last
// frame received, and the longest gap between the ticks of a 4 ms timer during that time (WebKitGTK
// reports no long tasks, so the gap is the stall measure). The server checks that every
// acknowledgement arrived.
//   page          the page's own WebSocket
//   plug-in       the plug-in, acknowledgements sent without a reply (as the app sends them)
//   plug-in+reply the plug-in, each acknowledgement waiting for the bridge's reply (the old way;
//                 only with BENCH_SOCKET_REPLY=1: under heavy load its tens of thousands of
//                 replies were seen to leave the UI process waiting on its own JavaScript heap for
//                 minutes)
// Targets: plug-in delivery ≤ 1.2× the page socket's, no stall over 50 ms.
import { resolve } from 'node:path'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { buildServiceUrl } from './support/devservice.mjs'
import { openShellSession } from './support/shell-driver.mjs'
import { startBacklogServer } from './support/ws-server.mjs'
import { median, sleep } from './support/processes.mjs'

const [buildArg, runsArg, framesArg] = process.argv.slice(2)
if (!buildArg) {
  console.error('usage: node bench/socket-path.mjs <test build folder> [runs] [frames]')
  process.exit(2)
}
const runs = Number(runsArg ?? 3)
const N = Number(framesArg ?? 10_000)
const TARGET_RATIO = 1.2
const TARGET_STALL_MS = 50

const service = buildServiceUrl(resolve(buildArg))
const url = `ws://${service.host}/ws/bench`
const backlog = () => Array.from({ length: N }, (_, i) => JSON.stringify({
  type: 'message',
  data: { id: `m${i}`, conversationId: `c${i % 50}`, senderId: `u${i % 50}`, messageType: 'text',
    content: `message ${i} ${'x'.repeat(160)}`, createdAt: new Date(1_700_000_000_000 + i * 1000).toISOString() },
}))

// Runs in the page: one backlog through the chosen socket; answers {ms, stallMs}.
const RUN = `
  const [mode, url, n] = arguments
  let last = performance.now(), stall = 0
  const tick = setInterval(() => { const t = performance.now(); if (t - last > stall) stall = t - last; last = t }, 4)
  await new Promise((r) => setTimeout(r, 300))
  stall = 0; last = performance.now()
  const t0 = performance.now()
  let got = 0
  const S = window.__VELNOR_SHELL__
  let closeSocket = () => {}
  await new Promise((done, fail) => {
    const onText = (text, send) => {
      const m = JSON.parse(text)
      send(JSON.stringify({ type: 'message.delivered', data: { messageId: m.data.id } }))
      if (++got === n) done()
    }
    if (mode === 'page') {
      const ws = new WebSocket(url)
      ws.onmessage = (e) => onText(e.data, (t) => ws.send(t))
      ws.onerror = () => fail(new Error('page socket error'))
      closeSocket = () => ws.close()
      return
    }
    const event = 'bench-socket-' + Math.random().toString(36).slice(2)
    let id = null
    const early = []
    const send = (t) => {
      if (id === null) return void early.push(t)
      const args = { id, message: { type: 'Text', data: t } }
      if (mode === 'plugin') S.invokeQuiet('plugin:websocket|send', args)
      else S.invoke('plugin:websocket|send', args).catch(() => {})
    }
    S.listen(event, (e) => { if (e.payload.type === 'Text') onText(e.payload.data, send) })
      .then(() => S.invoke('plugin:websocket|connect', { url, event }))
      .then((a) => { id = a.id; early.splice(0).forEach(send) }, fail)
    closeSocket = () => S.invoke('plugin:websocket|send', { id, message: { type: 'Close' } }).catch(() => {})
  })
  const ms = performance.now() - t0
  clearInterval(tick)
  await new Promise((r) => setTimeout(r, 500))
  closeSocket()
  return { ms, stallMs: stall }
`

const server = await startBacklogServer(service.hostname, Number(service.port), backlog)
const home = mkdtempSync(join(tmpdir(), 'velnor-bench-socket-'))
const env = { ...process.env, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'),
  XDG_CONFIG_HOME: join(home, 'config'), VELNOR_CACHE_ROOT: join(home, 'cache') }
const modes = { page: 'page', plugin: 'plug-in', ...(process.env.BENCH_SOCKET_REPLY === '1' ? { reply: 'plug-in+reply' } : {}) }
const results = Object.fromEntries(Object.keys(modes).map((m) => [m, []]))
let shell
try {
  // Rendering as a user's window does (under automation the shell would composite in software GL).
  shell = await openShellSession(resolve(buildArg, 'shell', 'velnor-app'), env, { args: ['--user-rendering'] })
  await shell.until('return document.readyState === "complete" && !!window.__VELNOR_SHELL__ && !!window.__VELNOR_SHELL__.invokeQuiet')
  for (let i = 0; i < runs; i++) {
    for (const mode of Object.keys(modes)) {
      const r = await shell.runAsync(RUN, [mode, url, N])
      for (let end = Date.now() + 20_000; server.acks() < N && Date.now() < end;) await sleep(50)
      results[mode].push({ ...r, acks: server.acks() })
      console.log(`run ${i + 1} ${modes[mode].padEnd(13)} ${r.ms.toFixed(0).padStart(6)} ms, longest stall ${r.stallMs.toFixed(0).padStart(5)} ms, ` +
        `${server.acks()}/${N} acknowledgements at the server`)
      await sleep(300)
    }
  }
} finally {
  await shell?.close()
  await server.close()
  rmSync(home, { recursive: true, force: true })
}

const f = (n) => n.toFixed(0)
console.log(`\nsocket path in the shell: ${N} frames, one acknowledgement each, ${runs} runs (medians)`)
const m = {}
for (const [mode, label] of Object.entries(modes)) {
  m[mode] = { ms: median(results[mode].map((r) => r.ms)), stall: Math.max(...results[mode].map((r) => r.stallMs)),
    acksOk: results[mode].every((r) => r.acks === N) }
  console.log(`  ${label.padEnd(14)} delivery ${f(m[mode].ms).padStart(6)} ms   longest stall (any run) ${f(m[mode].stall).padStart(5)} ms` +
    `${m[mode].acksOk ? '' : '   SOME ACKNOWLEDGEMENTS MISSING'}`)
}
const ratio = m.plugin.ms / m.page.ms
const verdict = (ok) => (ok ? 'met' : 'NOT met')
console.log(`  plug-in ÷ page socket: ${ratio.toFixed(2)} (target ≤ ${TARGET_RATIO}: ${verdict(ratio <= TARGET_RATIO)}); ` +
  `plug-in's longest stall ${f(m.plugin.stall)} ms (target ≤ ${TARGET_STALL_MS}: ${verdict(m.plugin.stall <= TARGET_STALL_MS)})`)
