// Uploads in Chromium: 200 MiB through the resumable upload (40 parts of 5 MiB, each part signed,
// stored and listed on the service) beside one plain signed PUT of the same bytes, in the same
// page and run; with the devservice's peak memory growth over each run.
//
//   node bench/upload.mjs [build-dir] [runs]
//
// The side that goes second in a page tends to run slower (the first one's 200 MiB is still being
// written out), so runs alternate which side goes first, come in pairs (an odd count is rounded up) and the
// figure is the median over pairs of (both resumable times) ÷ (both plain times).
//
// Targets: the resumable upload at most 1.5x the plain PUT's time; devservice grows less than
// 64 MiB while 200 MiB pass through it.
import { execFileSync } from 'node:child_process'
import { createHash } from 'node:crypto'
import { readFileSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:net'
import { join, resolve } from 'node:path'
import { benchResult, median, root } from './support/page-bench.mjs'
import { startDevService, BENCH_PASSWORD } from './support/devservice.mjs'

const buildDir = resolve(root, process.argv[2] ?? 'build-test')
const asked = Number(process.argv[3] ?? process.env.BENCH_RUNS ?? 3)
const runs = asked + (asked % 2)
const MiB = 1024 * 1024

const port = await new Promise((ok) => {
  const s = createServer()
  s.listen(0, '127.0.0.1', () => {
    const p = s.address().port
    s.close(() => ok(p))
  })
})
const url = new URL(`http://127.0.0.1:${port}`)
execFileSync('npx', ['vite', 'build', '-c', 'bench/upload/vite.config.ts'], {
  cwd: root,
  stdio: ['ignore', 'ignore', 'inherit'],
  env: { ...process.env, API_URL: `${url.origin}/api/v1` },
})
const svc = await startDevService(buildDir, url, ['--web', join(root, 'dist-bench', 'upload')])

const kib = (field) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(readFileSync(`/proc/${svc.pid}/status`, 'utf8'))?.[1] ?? 0)
const results = []
try {
  await svc.call('/__test/token-ttl', { method: 'POST', body: { accessSeconds: 24 * 3600, refreshSeconds: 7 * 24 * 3600 } })
  await svc.call('/__test/users', { method: 'POST', body: { username: 'benchup', password: BENCH_PASSWORD, nickname: 'Bench' } })
  const sha = createHash('sha256').update(BENCH_PASSWORD, 'utf8').digest('hex')
  const token = (await svc.call('/api/v1/auth/login', { method: 'POST', body: { username: 'benchup', password: sha } })).tokens.accessToken
  for (let i = 0; i < runs; i++) {
    // The peak resident size starts again from the current one ("5" resets VmHWM).
    writeFileSync(`/proc/${svc.pid}/clear_refs`, '5')
    const before = kib('VmRSS')
    const r = await benchResult(`${svc.baseUrl}/?token=${encodeURIComponent(token)}&mib=200&first=${i % 2 ? 'plain' : 'resumable'}`)
    const growth = (kib('VmHWM') - before) / 1024
    results.push({ ...r, growth })
    const rate = (ms) => r.bytes / MiB / (ms / 1000)
    console.log(
      `run ${i + 1}: resumable ${r.parts} parts ${(r.resumableMs / 1000).toFixed(2)} s (${rate(r.resumableMs).toFixed(0)} MiB/s), plain PUT ${(r.plainMs / 1000).toFixed(2)} s (${rate(r.plainMs).toFixed(0)} MiB/s), ratio ${(r.resumableMs / r.plainMs).toFixed(2)}x (parts ${(r.partsMs / 1000).toFixed(2)} s, completion ${(r.completeMs / 1000).toFixed(2)} s, signing ${(r.signMs / 1000).toFixed(2)} s); devservice grew ${growth.toFixed(1)} MiB`,
    )
  }
} finally {
  await svc.stop()
}

const pairs = []
for (let i = 0; i + 1 < results.length; i += 2)
  pairs.push((results[i].resumableMs + results[i + 1].resumableMs) / (results[i].plainMs + results[i + 1].plainMs))
const ratio = median(pairs)
const growth = Math.max(...results.map((r) => r.growth))
console.log(`pairs: ${pairs.map((p) => p.toFixed(2)).join(', ')}`)
console.log(`200 MiB upload (median of ${pairs.length} pairs of runs): resumable ${ratio.toFixed(2)}x the plain PUT (target <= 1.5); devservice peak growth ${growth.toFixed(1)} MiB (target < 64)`)
console.log(ratio <= 1.5 && growth < 64 ? 'upload: every target met' : 'upload: a target was missed')
