// The group member list and the add-member picker in Chromium: the real (virtualised) pages over
// groups of 500 and 2,000 members beside a plain render of 500 member rows in the same run.
//
//   node bench/groups.mjs [runs]
//
// Prints per run and as medians: each page's time to its first screen and the rows in the page
// (the member list also after scrolling to its end, every page of 30 loaded). Targets: each first
// screen at most 0.5x the plain render of 500 rows; the same number of rows in the page at 500
// and 2,000 members.
import { benchResult, median, servePage } from './support/page-bench.mjs'

const runs = Number(process.argv[2] ?? process.env.BENCH_RUNS ?? 5)
const SIZES = [500, 2000]
const server = await servePage('groups')
const once = (n) => benchResult(`${server.base}?members=${n}`)

const results = Object.fromEntries(SIZES.map((n) => [n, []]))
try {
  for (let i = 0; i < runs; i++) {
    for (const n of SIZES) {
      const r = await once(n)
      results[n].push(r)
      console.log(
        `run ${i + 1}, ${n} members: list first screen ${r.membersFirstScreenMs.toFixed(1)} ms with ${r.membersFirstRows} rows, ${r.membersRowsAtEnd} rows at the end of ${r.membersLoaded} loaded; picker first screen ${r.pickerFirstScreenMs.toFixed(1)} ms with ${r.pickerRows} rows of ${r.pickerCandidates}; plain ${r.plainRows} rows ${r.plainMs.toFixed(1)} ms`,
      )
    }
  }
} finally {
  server.close()
}

let failed = false
const rows = {}
for (const n of SIZES) {
  const rs = results[n]
  const list = median(rs.map((r) => r.membersFirstScreenMs / r.plainMs))
  const picker = median(rs.map((r) => r.pickerFirstScreenMs / r.plainMs))
  rows[n] = { list: median(rs.map((r) => r.membersRowsAtEnd)), picker: median(rs.map((r) => r.pickerRows)) }
  const loaded = median(rs.map((r) => r.membersLoaded))
  const candidates = median(rs.map((r) => r.pickerCandidates))
  console.log(
    `${n} members (median of ${rs.length}): plain render ${median(rs.map((r) => r.plainMs)).toFixed(1)} ms; member list first screen ${median(rs.map((r) => r.membersFirstScreenMs)).toFixed(1)} ms = ${list.toFixed(2)}x, picker first screen ${median(rs.map((r) => r.pickerFirstScreenMs)).toFixed(1)} ms = ${picker.toFixed(2)}x (targets <= 0.5); rows in the page: list ${rows[n].list} of ${loaded}, picker ${rows[n].picker} of ${candidates}`,
  )
  if (list > 0.5 || picker > 0.5 || loaded !== n || candidates !== n) failed = true
}
console.log(`rows in the page at 500 and 2,000 members: list ${rows[500].list} and ${rows[2000].list}, picker ${rows[500].picker} and ${rows[2000].picker} (target: equal)`)
if (rows[500].list !== rows[2000].list || rows[500].picker !== rows[2000].picker) failed = true
console.log(failed ? 'groups: a target was missed' : 'groups: every target met')
