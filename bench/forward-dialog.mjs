// The forward dialog in Chromium over 1,000 and 10,000 conversations, beside the conversation
// list's first screen on the same data in the same run.
//
//   node bench/forward-dialog.mjs [runs]
//
// Targets: the dialog's first screen at most 1.5x the list's; the same number of rows in the page
// at 1,000 and 10,000; user-record requests on opening no more than the rows drawn.
import { benchResult, median, servePage } from './support/page-bench.mjs'

const runs = Number(process.argv[2] ?? process.env.BENCH_RUNS ?? 5)
const server = await servePage('forward-dialog')
const results = { 1000: [], 10000: [] }
try {
  for (let i = 0; i < runs; i++) {
    for (const n of [1000, 10000]) {
      const r = await benchResult(`${server.base}?conversations=${n}`)
      results[n].push(r)
      console.log(
        `run ${i + 1}, ${n} conversations: dialog ${r.dialogFirstScreenMs.toFixed(1)} ms with ${r.dialogRows} rows and ${r.nameRequests} name requests; list ${r.listFirstScreenMs.toFixed(1)} ms with ${r.listRows} rows`,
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
  const ratio = median(rs.map((r) => r.dialogFirstScreenMs / r.listFirstScreenMs))
  rows[n] = median(rs.map((r) => r.dialogRows))
  const requests = Math.max(...rs.map((r) => r.nameRequests - r.dialogRows))
  console.log(
    `${n} conversations (median of ${rs.length}): dialog ${median(rs.map((r) => r.dialogFirstScreenMs)).toFixed(1)} ms, list ${median(rs.map((r) => r.listFirstScreenMs)).toFixed(1)} ms = ${ratio.toFixed(2)}x (target <= 1.5); ${rows[n]} rows, name requests beyond rows drawn: ${Math.max(0, requests)} (target 0)`,
  )
  if (ratio > 1.5 || requests > 0) failed = true
}
console.log(`dialog rows in the page: ${rows[1000]} at 1,000 and ${rows[10000]} at 10,000 (target: equal)`)
if (rows[1000] !== rows[10000]) failed = true
console.log(failed ? 'forward dialog: a target was missed' : 'forward dialog: every target met')
