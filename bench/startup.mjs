// Start-up and idle memory of the shell beside Chromium in app mode, on the same web build and the
// same devservice.
//
//   node bench/startup.mjs <release build folder> <test build folder> <web build folder> [runs]
//
// Run under a display and a session bus (bench/run.sh wraps it). Two starts are measured:
//   list     a user with 50 conversations and a saved session (seeded through devservice's test
//            hooks, signed in once per host before the runs): from spawning the program to the
//            conversation list's first rows on screen, the page's `conversation-list-painted`
//            mark (set once the first row is in the DOM and a frame has passed)
//   sign-in  a fresh profile: from spawning the program to the sign-in page's load event
// For each: medians, min and max over the runs, and the idle memory of the whole process tree
// (USS, the private pages that the program really adds; RSS; PSS, which moves with whatever else
// maps the same libraries) 10 s after the list was painted (5 s after the sign-in page loaded),
// per process with whether it maps Mesa's LLVM and software rasteriser. Requests per path are
// counted in both hosts for the list start.
//
// Timing in the shell comes from its test build started directly with --report-load (no WebDriver
// session; it prints the page's load time, the mark and every asset request); the release build,
// which reads no arguments, is started the same way in the same folders for the memory reading.
import { spawn } from 'node:child_process'
import { createServer } from 'node:http'
import { mkdtempSync, readFileSync, rmSync, existsSync, statSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, extname, resolve } from 'node:path'
import { chromium } from 'playwright-core'
import { treeMemory, describeTree, median, sleep } from './support/processes.mjs'
import { buildServiceUrl, startDevService, seedUserWithConversations, BENCH_PASSWORD } from './support/devservice.mjs'
import { signInShell } from './support/shell-driver.mjs'

const [releaseArg, buildArg, webArg, runsArg] = process.argv.slice(2)
if (!releaseArg || !buildArg || !webArg) {
  console.error('usage: node bench/startup.mjs <release build folder> <test build folder> <web build folder> [runs]')
  process.exit(2)
}
const releaseBin = resolve(releaseArg, 'shell', 'velnor-app')
const shellBin = resolve(buildArg, 'shell', 'velnor-app')
const web = resolve(webArg)
const runs = Number(runsArg ?? 5)
const LIST_IDLE_MS = 10_000
const SIGNIN_IDLE_MS = 5000
const CONVERSATIONS = 50
const MARK = 'conversation-list-painted'
const TARGET_START = 0.5
const TARGET_USS = 0.5
// BENCH_TIMING_ONLY=1: the list start's timing and timeline alone (no memory, no sign-in page),
// for trying a change quickly.
const TIMING_ONLY = process.env.BENCH_TIMING_ONLY === '1'

// Epoch milliseconds, sub-millisecond. /proc's start times count from a boot time given in whole
// seconds, which would shift both programs by up to a second and pull the ratio towards 1.
const now = () => performance.timeOrigin + performance.now()

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
  '.svg': 'image/svg+xml', '.png': 'image/png', '.woff2': 'font/woff2', '.mp3': 'audio/mpeg', '.ico': 'image/x-icon' }

// The loopback server Chromium loads the build from. index.html reports its load event and the
// list's mark back; every request is counted by path.
async function serveWeb() {
  let reports = []
  let requests = new Map()
  const beacon = `<script>(()=>{const send=(k,t)=>navigator.sendBeacon('/__bench',JSON.stringify({kind:k,at:performance.timeOrigin+t}));` +
    `addEventListener('load',()=>setTimeout(()=>send('load',performance.getEntriesByType('navigation')[0].loadEventEnd)));` +
    `const end=Date.now()+60000;const check=()=>{const m=performance.getEntriesByName('${MARK}')[0];` +
    `if(m){send('mark',m.startTime);sendPage()}else if(Date.now()<end)setTimeout(check,5)};` +
    // The page's steps and its service requests for the timeline, in epoch milliseconds.
    `const sendPage=()=>{const o=performance.timeOrigin,n=performance.getEntriesByType('navigation')[0]||{},steps={navigation:o},requests=[];` +
    `for(const k of ['responseStart','responseEnd','domInteractive','domContentLoadedEventStart','domContentLoadedEventEnd','loadEventEnd'])if(n[k]>0)steps[k]=o+n[k];` +
    `for(const m of performance.getEntriesByType('mark'))steps[m.name]=o+m.startTime;` +
    `for(const p of performance.getEntriesByType('paint'))steps[p.name]=o+p.startTime;` +
    `for(const r of performance.getEntriesByType('resource'))requests.push({url:r.name,start:o+r.startTime,end:o+r.responseEnd});` +
    `navigator.sendBeacon('/__bench',JSON.stringify({kind:'page',at:0,steps,requests}))};check()})()</script>`
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://x')
    if (url.pathname === '/__bench') {
      let body = ''
      req.on('data', (d) => (body += d))
      req.on('end', () => {
        reports.push(JSON.parse(body))
        res.end()
      })
      return
    }
    requests.set(url.pathname, (requests.get(url.pathname) ?? 0) + 1)
    let file = join(web, decodeURIComponent(url.pathname))
    if (!file.startsWith(web) || !existsSync(file) || statSync(file).isDirectory()) file = join(web, 'index.html')
    let data = readFileSync(file)
    if (file.endsWith('index.html')) data = Buffer.from(data.toString().replace('<head>', '<head>' + beacon))
    res.setHeader('content-type', TYPES[extname(file)] ?? 'application/octet-stream')
    res.end(data)
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  return {
    server,
    origin: `http://127.0.0.1:${server.address().port}`,
    reset() { reports = []; requests = new Map() },
    report: (kind) => reports.find((r) => r.kind === kind),
    requests: () => requests,
  }
}

async function waitFor(get, what, ms = 60_000) {
  for (let end = Date.now() + ms; ;) {
    const v = get()
    if (v) return v
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await sleep(20)
  }
}

async function stop(child) {
  if (child.exitCode === null && child.signalCode === null) {
    child.kill('SIGTERM')
    await new Promise((r) => child.once('exit', r))
  }
}

// WebKit's and Chromium's helpers may still be writing their caches for a moment after exit.
async function removeLater(dir) {
  for (let i = 0; i < 20; i++) {
    try { rmSync(dir, { recursive: true, force: true }); return } catch { await sleep(100) }
  }
}

const CHROMIUM_ARGS = ['--no-sandbox', '--no-first-run', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--disable-quic', '--window-size=430,900']

async function runChromium(srv, profile, kind, idleMs) {
  srv.reset()
  const t0 = now()
  const child = spawn('/usr/bin/chromium', [`--app=${srv.origin}/`, `--user-data-dir=${profile}`, ...CHROMIUM_ARGS], { stdio: 'ignore' })
  try {
    const r = await waitFor(() => srv.report(kind), `Chromium's ${kind}`)
    const page = kind === 'mark' ? await waitFor(() => srv.report('page'), `Chromium's page steps`) : null
    await sleep(idleMs)
    const timeline = page ? chromiumTimeline(page, t0) : null
    return { startMs: r.at - t0, ...treeMemory(child.pid), requests: new Map(srv.requests()), timeline }
  } finally {
    await stop(child)
  }
}

function shellEnv(home) {
  return { ...process.env, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'), VELNOR_CACHE_ROOT: join(home, 'cache') }
}

// The test build started directly, as users start the release build (no WebDriver session, which
// would switch on GL and attach an automation session).
async function runShellTiming(home, kind) {
  const t0 = now()
  const child = spawn(shellBin, ['--report-load'], { stdio: ['ignore', 'pipe', 'ignore'], env: shellEnv(home) })
  const requests = new Map()
  const traces = []
  let page = null
  let out = ''
  let at = 0
  child.stdout.on('data', (d) => {
    out += d
    const lines = out.split('\n')
    out = lines.pop()
    for (const line of lines) {
      const [word, value] = line.split(' ')
      if (word === 'asset') requests.set(value, (requests.get(value) ?? 0) + 1)
      else if (word === 'trace') traces.push(line.split(' ').slice(1))
      else if (word === 'page') page = { steps: JSON.parse(line.slice(5)) }
      else if (word === kind && Number(value) > 0) at = Number(value)
    }
  })
  try {
    await waitFor(() => at || (child.exitCode !== null ? -1 : 0), `the shell's ${kind}`)
    if (at < 0) throw new Error(`the shell exited (${child.exitCode}) before its ${kind}`)
    // A build without the timeline prints no steps: its start is timed all the same.
    if (kind === 'mark' && traces.length) await waitFor(() => page, `the shell's page steps`)
    return { startMs: at - t0, requests, timeline: kind === 'mark' && page ? shellTimeline(traces, page, t0) : null }
  } finally {
    await stop(child)
  }
}

// The release shell as users run it: no automation, no arguments. It cannot report its timing, so
// it is given the test build's measured start-up time before the idle time.
async function runReleaseMemory(home, startMs, idleMs) {
  const child = spawn(releaseBin, [], { stdio: 'ignore', env: shellEnv(home) })
  try {
    await sleep(startMs + idleMs)
    return treeMemory(child.pid)
  } finally {
    await stop(child)
  }
}

async function signInChromium(srv, profile, termsVersion, username) {
  const context = await chromium.launchPersistentContext(profile, { executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS })
  try {
    await context.addInitScript((v) => localStorage.setItem('agreed_terms_version', v), termsVersion)
    const page = context.pages()[0] ?? (await context.newPage())
    await page.goto(`${srv.origin}/login`)
    await page.locator('[data-test=username] input').fill(username)
    await page.locator('[data-test=password] input').fill(BENCH_PASSWORD)
    await page.locator('button[data-test=submit]').click()
    await page.waitForFunction((m) => performance.getEntriesByName(m).length > 0, MARK, { timeout: 60_000 })
  } finally {
    await context.close()
  }
}

// ---- the timeline -----------------------------------------------------------------------------
// Each step of a start, in ms from spawning the program. Service requests are named by their path
// ("→" sent, "←" answered); the shell makes them through its HTTP plug-in (fetch, sent at once
// with the body's start, then any rest of the body read until done), Chromium from the page (its
// resource entries).
const apiPath = (url) => {
  try {
    const u = new URL(url)
    return u.pathname.startsWith('/api/') ? u.pathname : null
  } catch {
    return null
  }
}

function pageSteps(page, t0) {
  const steps = {}
  for (const [k, v] of Object.entries(page.steps)) steps[`page ${k}`] = v - t0
  return steps
}

function firstRequest(steps, path, start, end) {
  if (!path || steps[`→ ${path}`] !== undefined) return
  steps[`→ ${path}`] = start
  steps[`← ${path}`] = end
}

function chromiumTimeline(page, t0) {
  const steps = pageSteps(page, t0)
  for (const r of page.requests) firstRequest(steps, apiPath(r.url), r.start - t0, r.end - t0)
  return steps
}

function shellTimeline(traces, page, t0) {
  const steps = pageSteps(page, t0)
  const byRid = new Map()
  const bridgeCalls = []
  for (const [at, step, ...rest] of traces) {
    const t = Number(at) - t0
    if (step === 'asset') {
      if (steps[`asset ${rest[0]}`] === undefined) steps[`asset ${rest[0]}`] = t
      if (steps['shell first asset'] === undefined) steps['shell first asset'] = t
    } else if (step === 'call') {
      const [took, cmd, ...args] = rest
      const done = t + Number(took)
      bridgeCalls.push([t, done, cmd, args.join(' ')])
    } else if (steps[`shell ${step}`] === undefined) steps[`shell ${step}`] = t
  }
  for (const [t, done, cmd, args] of bridgeCalls.sort((a, b) => a[0] - b[0])) {
    if (steps['shell first bridge call'] === undefined) steps['shell first bridge call'] = t
    const rid = /rid=(\d+)/.exec(args)?.[1]
    if (cmd === 'plugin:http|fetch') {
      const id = /=> (\d+)/.exec(args)?.[1]
      if (id) byRid.set(id, { path: apiPath(args.split(' ')[0]), start: t, end: done })
    } else if (cmd.startsWith('plugin:http|') && rid && byRid.has(rid)) {
      byRid.get(rid).end = Math.max(byRid.get(rid).end, done)
    } else if (!cmd.startsWith('plugin:http|') && steps[`bridge ${cmd}`] === undefined) {
      steps[`bridge ${cmd}`] = t
    }
  }
  for (const r of [...byRid.values()].sort((a, b) => a.start - b.start)) firstRequest(steps, r.path, r.start, r.end)
  return steps
}

// Medians per step over the runs, in time order; the steps a host lacks are left out.
function printTimeline(name, runsOf) {
  const names = new Set(runsOf.flatMap((t) => Object.keys(t)))
  const rows = [...names].map((n) => {
    const xs = runsOf.map((t) => t[n]).filter((v) => v !== undefined)
    return [n, median(xs), xs.length]
  }).sort((a, b) => a[1] - b[1])
  console.log(`  ${name}, ms from spawning the program (median over the runs that have the step):`)
  for (const [n, v, count] of rows) console.log(`    ${v.toFixed(0).padStart(6)}  ${n}${count < runsOf.length ? ` (${count} runs)` : ''}`)
}

// ---- the runs ---------------------------------------------------------------------------------
const service = buildServiceUrl(resolve(buildArg))
const svc = await startDevService(resolve(buildArg), service)
const srv = await serveWeb()
const homes = []
const home = () => { const d = mkdtempSync(join(tmpdir(), 'velnor-bench-start-')); homes.push(d); return d }
const results = { list: { shell: [], chromium: [] }, signin: { shell: [], chromium: [] } }
try {
  await seedUserWithConversations(svc, 'benchuser', CONVERSATIONS)
  const termsVersion = String((await svc.call('/api/v1/config?keys=termsVersion'))?.termsVersion ?? '')

  const shellHome = home()
  await signInShell(shellBin, shellEnv(shellHome), { username: 'benchuser', password: BENCH_PASSWORD, termsVersion })
  const chromiumProfile = home()
  await signInChromium(srv, chromiumProfile, termsVersion, 'benchuser')

  for (let i = 0; i < runs; i++) {
    const shell = await runShellTiming(shellHome, 'mark')
    const shellMem = TIMING_ONLY ? {} : await runReleaseMemory(shellHome, shell.startMs, LIST_IDLE_MS)
    const chrome = await runChromium(srv, chromiumProfile, 'mark', TIMING_ONLY ? 0 : LIST_IDLE_MS)
    results.list.shell.push({ ...shell, ...shellMem })
    results.list.chromium.push(chrome)
    console.log(`list run ${i + 1}: shell ${shell.startMs.toFixed(0)} ms, USS ${shellMem.ussMiB?.toFixed(0) ?? "—"} MiB; ` +
      `chromium ${chrome.startMs.toFixed(0)} ms, USS ${TIMING_ONLY ? "—" : chrome.ussMiB.toFixed(0)} MiB`)
    if (TIMING_ONLY) continue

    const fresh = home()
    const s = await runShellTiming(fresh, 'load')
    const freshRelease = home()
    const sMem = await runReleaseMemory(freshRelease, s.startMs, SIGNIN_IDLE_MS)
    const freshProfile = home()
    const c = await runChromium(srv, freshProfile, 'load', SIGNIN_IDLE_MS)
    results.signin.shell.push({ ...s, ...sMem })
    results.signin.chromium.push(c)
    for (const d of [fresh, freshRelease, freshProfile]) await removeLater(d)
  }
} finally {
  srv.server.close()
  await svc.stop()
  for (const d of homes) await removeLater(d)
}

// ---- the figures ------------------------------------------------------------------------------
const f = (n) => (Number.isFinite(n) ? n.toFixed(1) : "—")
const stats = (xs) => ({ med: median(xs), min: Math.min(...xs), max: Math.max(...xs) })
function report(title, set, idleS, targets) {
  console.log(`\n${title}, ${runs} runs each (median, min–max)`)
  const s = {}
  for (const [name, rs] of Object.entries(set)) {
    const t = stats(rs.map((r) => r.startMs))
    s[name] = { start: t.med, uss: median(rs.map((r) => r.ussMiB)), rss: median(rs.map((r) => r.rssMiB)), pss: median(rs.map((r) => r.pssMiB)) }
    console.log(`  ${name.padEnd(9)} start ${f(t.med).padStart(7)} ms (${f(t.min)}–${f(t.max)})   idle ${idleS} s after: ` +
      `USS ${f(s[name].uss).padStart(6)}  RSS ${f(s[name].rss).padStart(6)}  PSS ${f(s[name].pss).padStart(6)} MiB`)
  }
  const r = (k) => s.shell[k] / s.chromium[k]
  const verdict = (v, t) => (t === undefined ? '' : v <= t ? ` (target ≤ ${t.toFixed(2)}: met)` : ` (target ≤ ${t.toFixed(2)}: NOT met)`)
  console.log(`  ratio shell/chromium: start-up ${r('start').toFixed(2)}${verdict(r('start'), targets.start)}, ` +
    `USS ${r('uss').toFixed(2)}${verdict(r('uss'), targets.uss)}, RSS ${r('rss').toFixed(2)}, PSS ${r('pss').toFixed(2)}`)
  for (const [name, rs] of Object.entries(set)) {
    if (!rs.at(-1).procs) continue
    console.log(`  ${name}, per process (last run):`)
    for (const line of describeTree(rs.at(-1).procs)) console.log(line)
  }
  return s
}

report(`start-up to the painted conversation list (${CONVERSATIONS} conversations, saved session)`, results.list, LIST_IDLE_MS / 1000,
  { start: TARGET_START, uss: TARGET_USS })
if (!TIMING_ONLY) report('start-up to the sign-in page\'s load event (fresh profile)', results.signin, SIGNIN_IDLE_MS / 1000, {})

console.log('\ntimeline of the list start (BENCH_TIMELINE=all for every asset)')
for (const [name, rs] of Object.entries(results.list)) {
  const all = process.env.BENCH_TIMELINE === 'all'
  printTimeline(name, rs.map((r) => Object.fromEntries(Object.entries(r.timeline ?? {}).filter(([k]) => all || !k.startsWith('asset ')))))
}

// Requests per path in the first list start: a module fetched twice costs its transfer and parse twice.
console.log('\nrequests per path, start to the painted list (first run)')
for (const [name, rs] of Object.entries(results.list)) {
  const req = rs[0].requests
  const twice = [...req].filter(([, n]) => n > 1)
  const total = [...req.values()].reduce((a, b) => a + b, 0)
  console.log(`  ${name.padEnd(9)} ${total} requests for ${req.size} paths; fetched more than once: ` +
    (twice.length ? twice.map(([p, n]) => `${p} ×${n}`).join(', ') : 'none') + ' (target: none)')
}
