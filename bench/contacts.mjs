// The contact list in Chromium: grouping 10,000 contacts (Chinese and Latin names) by letter and
// pinyin key beside the bare pinyin conversion of the same names, and the real (virtualised)
// Contacts page's first screen beside a plain render of 1,000 rows, in the same run; 1,000
// contacts are run too for the rows in the page.
//
//   node bench/contacts.mjs [runs]
//
// Targets: grouping at most 2x the bare conversion; the same number of rows in the page at 1,000
// and 10,000 contacts.
import { benchResult, median, servePage } from './support/page-bench.mjs'

const runs = Number(process.argv[2] ?? process.env.BENCH_RUNS ?? 5)
const server = await servePage('contacts')
const once = (n) => benchResult(`${server.base}?contacts=${n}`)

const results = { 1000: [], 10000: [] }
try {
  for (let i = 0; i < runs; i++) {
    for (const n of [1000, 10000]) {
      const r = await once(n)
      results[n].push(r)
      console.log(
        `run ${i + 1}, ${n} contacts: grouping ${r.groupingMs.toFixed(1)} ms, bare pinyin ${r.bareMs.toFixed(1)} ms, ${r.letters} letters; first screen ${r.firstScreenMs.toFixed(1)} ms with ${r.rowsInDom} rows; plain ${r.plainRows} rows ${r.plainMs.toFixed(1)} ms`,
      )
    }
  }
} finally {
  server.close()
}

const rs = results[10000]
const ratio = median(rs.map((r) => r.groupingMs / r.bareMs))
const rows1 = median(results[1000].map((r) => r.rowsInDom))
const rows10 = median(rs.map((r) => r.rowsInDom))
console.log(
  `10,000 contacts (median of ${rs.length}): grouping ${median(rs.map((r) => r.groupingMs)).toFixed(1)} ms = ${ratio.toFixed(2)}x the bare conversion (target <= 2); first screen ${median(rs.map((r) => r.firstScreenMs)).toFixed(1)} ms beside ${median(rs.map((r) => r.plainMs)).toFixed(1)} ms for 1,000 plain rows`,
)
console.log(`rows in the page: ${rows1} at 1,000 and ${rows10} at 10,000 (target: equal)`)
const failed = ratio > 2 || rows1 !== rows10
console.log(failed ? 'contacts: a target was missed' : 'contacts: every target met')
