// The conversation list in Chromium: the real (virtualised) Messages page over 1,000 and 10,000
// conversations beside a plain render of 500 of the same rows in the same run.
//
//   node bench/conversation-list.mjs [runs]
//
// Prints per run and as medians: time to the first screen, rows in the page, and the re-render
// after one new message moves the oldest conversation to the top (from the moment the list
// holds the change; the store's own share is printed apart). Targets: the same number of
// rows in the page at 1,000 and 10,000; first screen at most 0.5x and the update at most 0.25x
// the time of the plain render of 500 rows. The plain list's own update (one keyed row moved) is
// printed beside it for reference.
import { benchResult, median, servePage } from './support/page-bench.mjs'

const runs = Number(process.argv[2] ?? process.env.BENCH_RUNS ?? 5)
const server = await servePage('conversation-list')
const once = (n) => benchResult(`${server.base}?conversations=${n}`)

const results = { 1000: [], 10000: [] }
try {
  for (let i = 0; i < runs; i++) {
    for (const n of [1000, 10000]) {
      const r = await once(n)
      results[n].push(r)
      console.log(
        `run ${i + 1}, ${n} conversations: first screen ${r.firstScreenMs.toFixed(1)} ms with ${r.rowsInDom} rows, update ${r.updateMs.toFixed(1)} ms (after the store took ${r.storeMs.toFixed(1)} ms); plain ${r.plainRows} rows: first screen ${r.plainFirstScreenMs.toFixed(1)} ms, update ${r.plainUpdateMs.toFixed(1)} ms`,
      )
    }
  }
} finally {
  server.close()
}

let failed = false
const rows = {}
for (const n of [1000, 10000]) {
  const rs = results[n]
  const first = median(rs.map((r) => r.firstScreenMs / r.plainFirstScreenMs))
  const update = median(rs.map((r) => r.updateMs / r.plainFirstScreenMs))
  rows[n] = median(rs.map((r) => r.rowsInDom))
  console.log(
    `${n} conversations (median of ${rs.length}): plain render ${median(rs.map((r) => r.plainFirstScreenMs)).toFixed(1)} ms; first screen ${median(rs.map((r) => r.firstScreenMs)).toFixed(1)} ms = ${first.toFixed(2)}x (target <= 0.5), update ${median(rs.map((r) => r.updateMs)).toFixed(1)} ms = ${update.toFixed(3)}x (target <= 0.25), ${rows[n]} rows in the page`,
  )
  if (first > 0.5 || update > 0.25) failed = true
}
console.log(`rows in the page: ${rows[1000]} at 1,000 and ${rows[10000]} at 10,000 (target: equal)`)
if (rows[1000] !== rows[10000]) failed = true
console.log(failed ? 'conversation list: a target was missed' : 'conversation list: every target met')
