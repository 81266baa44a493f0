// Start-up and idle memory of the shell beside Chromium in app mode on the same web build.
//
//   node bench/startup.mjs <release build folder> <test build folder> <web build folder> [runs]
//
// Run under a display (bench/run.sh wraps it in xvfb-run). For each program and run:
//   start   time from spawning the program to the page's load event, read from
//           the page's navigation timing (WebKitGTK reports no paint entries, so both programs are
//           measured at the same point: the load event of index.html)
//           (the shell's test build, started directly with --report-load, prints that timing)
//   memory  after the page loaded and 5 s idle, the proportional set size (PSS) and RSS summed
//           over the program's whole process tree (the release shell, started directly, with its
//           WebKit web and network processes; Chromium with its renderer, GPU and utility processes)
// Prints medians and the ratios shell / Chromium.
import { spawn, execFileSync } from 'node:child_process'
import { createServer } from 'node:http'
import { mkdtempSync, readFileSync, rmSync, existsSync, statSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, extname, resolve } from 'node:path'

const [releaseArg, buildArg, webArg, runsArg] = process.argv.slice(2)
if (!releaseArg || !buildArg || !webArg) {
  console.error('usage: node bench/startup.mjs <release build folder> <test build folder> <web build folder> [runs]')
  process.exit(2)
}
const releaseBin = resolve(releaseArg, 'shell', 'velnor-app')
const shellBin = resolve(buildArg, 'shell', 'velnor-app')
const web = resolve(webArg)
const runs = Number(runsArg ?? 5)
const IDLE_MS = 5000
const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

// Epoch milliseconds, sub-millisecond. /proc's start times count from a boot time given in whole
// seconds, which would shift both programs by up to a second and pull the ratio towards 1.
const now = () => performance.timeOrigin + performance.now()

function tree(pid) {
  const out = [pid]
  for (let i = 0; i < out.length; i++) {
    try {
      const kids = execFileSync('pgrep', ['-P', String(out[i])]).toString().trim().split('\n').filter(Boolean)
      out.push(...kids.map(Number))
    } catch {}
  }
  return out
}

function memoryOf(pid) {
  let pss = 0
  let rss = 0
  for (const p of tree(pid)) {
    try {
      const t = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8')
      pss += Number(/^Pss:\s+(\d+)/m.exec(t)[1])
      rss += Number(/^Rss:\s+(\d+)/m.exec(t)[1])
    } catch {}
  }
  return { pssMiB: pss / 1024, rssMiB: rss / 1024 }
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
  '.svg': 'image/svg+xml', '.png': 'image/png', '.woff2': 'font/woff2', '.mp3': 'audio/mpeg', '.ico': 'image/x-icon' }

// The loopback server Chromium loads the build from; index.html reports its load event back.
async function serveWeb() {
  let report = null
  const beacon = `<script>addEventListener('load',()=>setTimeout(()=>{const n=performance.getEntriesByType('navigation')[0];` +
    `navigator.sendBeacon('/__bench',JSON.stringify({load:performance.timeOrigin+n.loadEventEnd}))}))</script>`
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://x')
    if (url.pathname === '/__bench') {
      let body = ''
      req.on('data', (d) => (body += d))
      req.on('end', () => {
        report = JSON.parse(body)
        res.end()
      })
      return
    }
    let file = join(web, decodeURIComponent(url.pathname))
    if (!file.startsWith(web) || !existsSync(file) || statSync(file).isDirectory()) file = join(web, 'index.html')
    let data = readFileSync(file)
    if (file.endsWith('index.html')) data = Buffer.from(data.toString().replace('<head>', '<head>' + beacon))
    res.setHeader('content-type', TYPES[extname(file)] ?? 'application/octet-stream')
    res.end(data)
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  return { server, port: server.address().port, take: () => { const r = report; report = null; return r } }
}

async function runChromium(srv) {
  const dir = mkdtempSync(join(tmpdir(), 'velnor-bench-chromium-'))
  const t0 = now()
  const child = spawn('/usr/bin/chromium', [
    `--app=http://127.0.0.1:${srv.port}/`, `--user-data-dir=${dir}`, '--no-sandbox', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-quic',
    '--window-size=430,900',
  ], { stdio: 'ignore' })
  try {
    const end = Date.now() + 30_000
    let r
    while (!(r = srv.take())) {
      if (Date.now() > end) throw new Error('Chromium did not report its load event')
      await sleep(20)
    }
    await sleep(IDLE_MS)
    return { startMs: r.load - t0, ...memoryOf(child.pid) }
  } finally {
    child.kill('SIGTERM')
    await new Promise((r) => child.once('exit', r))
    await removeLater(dir)
  }
}


// The test build started directly, as users start the release build (no WebDriver session, which
// would switch on GL and attach an automation session); --report-load prints the page's load time.
async function runShell() {
  const home = mkdtempSync(join(tmpdir(), 'velnor-bench-shell-'))
  const env = { ...process.env, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'),
    VELNOR_CACHE_ROOT: join(home, 'cache') }
  const t0 = now()
  const child = spawn(shellBin, ['--report-load'], { stdio: ['ignore', 'pipe', 'ignore'], env })
  try {
    const load = await new Promise((ok, fail) => {
      let out = ''
      const timer = setTimeout(() => fail(new Error('the shell did not report its load event')), 30_000)
      child.stdout.on('data', (d) => {
        out += d
        const m = /^load (\d+(?:\.\d+)?)$/m.exec(out)
        if (m && Number(m[1]) > 0) {
          clearTimeout(timer)
          ok(Number(m[1]))
        }
      })
      child.once('exit', (code) => fail(new Error(`the shell exited (${code}) before its load event`)))
    })
    return { startMs: load - t0 }
  } finally {
    child.kill('SIGTERM')
    await new Promise((r) => (child.exitCode !== null || child.signalCode ? r() : child.once('exit', r)))
    await removeLater(home)
  }
}

// WebKit's and Chromium's helpers may still be writing their caches for a moment after exit.
async function removeLater(dir) {
  for (let i = 0; i < 20; i++) {
    try { rmSync(dir, { recursive: true, force: true }); return } catch { await sleep(100) }
  }
}

// The release shell as users run it: no automation, no arguments. It cannot report its load, so it
// gets the test build's measured start-up time and the same idle time before memory is read.
async function runReleaseMemory(startMs) {
  const home = mkdtempSync(join(tmpdir(), 'velnor-bench-release-'))
  const child = spawn(releaseBin, [], { stdio: 'ignore', env: { ...process.env, XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache') } })
  try {
    await sleep(startMs + IDLE_MS)
    return memoryOf(child.pid)
  } finally {
    child.kill('SIGTERM')
    await new Promise((r) => child.once('exit', r))
    await removeLater(home)
  }
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)] }

const srv = await serveWeb()
const results = { shell: [], chromium: [] }
for (let i = 0; i < runs; i++) {
  const shell = await runShell()
  results.shell.push({ ...shell, ...(await runReleaseMemory(shell.startMs)) })
  results.chromium.push(await runChromium(srv))
  const [a, b] = [results.shell.at(-1), results.chromium.at(-1)]
  console.log(`run ${i + 1}: shell ${a.startMs.toFixed(0)} ms ${a.pssMiB.toFixed(0)} MiB PSS, chromium ${b.startMs.toFixed(0)} ms ${b.pssMiB.toFixed(0)} MiB PSS`)
}
srv.server.close()

const summary = {}
for (const [name, rs] of Object.entries(results)) {
  summary[name] = { startMs: median(rs.map((r) => r.startMs)), pssMiB: median(rs.map((r) => r.pssMiB)), rssMiB: median(rs.map((r) => r.rssMiB)) }
}
const f = (n) => n.toFixed(1)
console.log(`runs: ${runs} each, medians`)
for (const [name, s] of Object.entries(summary)) {
  console.log(`${name.padEnd(9)} exec->load ${f(s.startMs).padStart(7)} ms   idle PSS ${f(s.pssMiB).padStart(7)} MiB   idle RSS ${f(s.rssMiB).padStart(7)} MiB`)
}
const start = summary.shell.startMs / summary.chromium.startMs
const pss = summary.shell.pssMiB / summary.chromium.pssMiB
// The target names resident memory; PSS, which splits shared pages between processes, is shown too.
console.log(`ratio shell/chromium: start-up ${start.toFixed(2)} (target <= 1.00), resident memory ${(summary.shell.rssMiB / summary.chromium.rssMiB).toFixed(2)} (target <= 0.50), PSS ${pss.toFixed(2)}`)
