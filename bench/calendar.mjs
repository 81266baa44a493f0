// The Calendar page in Chromium with 10,000 kept events over a year beside 100 events, in the same
// run: the month view painted after the route change to it, and a change of month.
//
//   node bench/calendar.mjs [runs]
//
// Target: both within 2x of the 100-event runs.
import { benchResult, median, servePage } from './support/page-bench.mjs'

const runs = Number(process.argv[2] ?? process.env.BENCH_RUNS ?? 5)
const server = await servePage('calendar')
const results = { 100: [], 10000: [] }
try {
  for (let i = 0; i < runs; i++) {
    for (const n of [100, 10000]) {
      const r = await benchResult(`${server.base}?events=${n}`)
      results[n].push(r)
      console.log(`run ${i + 1}, ${n} events: month painted ${r.monthMs.toFixed(1)} ms, month change ${r.monthChangeMs.toFixed(1)} ms`)
    }
  }
} finally {
  server.close()
}

const med = (n, k) => median(results[n].map((r) => r[k]))
const open = med(10000, 'monthMs') / med(100, 'monthMs')
const change = med(10000, 'monthChangeMs') / med(100, 'monthChangeMs')
console.log(
  `calendar (median of ${runs}): month painted ${med(10000, 'monthMs').toFixed(1)} ms = ${open.toFixed(2)}x the 100-event run; month change ${med(10000, 'monthChangeMs').toFixed(1)} ms = ${change.toFixed(2)}x (target <= 2 each)`,
)
console.log(open > 2 || change > 2 ? 'calendar: a target was missed' : 'calendar: every target met')
