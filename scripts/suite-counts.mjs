#!/usr/bin/env node
// Turns one suite's machine-readable report and its runner's exit status into
// "passed failed skipped". Anything that is not a clean, non-empty run counts as
// a failure: a file that failed in set-up, unhandled errors, a non-zero exit, a
// missing report, a suite that ran no test. Skipped tests are never counted as passed.
import { readFileSync } from 'node:fs'
import { pathToFileURL } from 'node:url'

/** @returns {{passed:number, failed:number, skipped:number, notes:string[]}} */
export function countVitest(reportText, exitCode) {
  const notes = []
  let report
  try {
    report = JSON.parse(reportText)
  } catch {
    return { passed: 0, failed: 1, skipped: 0, notes: ['no readable report'] }
  }
  let passed = 0
  let failed = 0
  let skipped = 0
  for (const file of report.testResults ?? []) {
    let fileFailed = 0
    for (const t of file.assertionResults ?? []) {
      if (t.status === 'passed') passed++
      else if (t.status === 'failed') fileFailed++
      else skipped++
    }
    // A file whose set-up threw reports its tests as skipped or not at all.
    if (file.status === 'failed' && fileFailed === 0) {
      fileFailed = 1
      notes.push(`failed outside its tests: ${file.name}`)
    }
    failed += fileFailed
  }
  if (failed === 0 && report.success === false) {
    failed = 1
    notes.push('the runner reported failure (unhandled errors?)')
  }
  if (failed === 0 && exitCode !== 0) {
    failed = 1
    notes.push(`the runner exited with status ${exitCode}`)
  }
  if (passed + failed === 0) {
    failed = 1
    notes.push('no test ran')
  }
  return { passed, failed, skipped, notes }
}

/** CTest's JUnit report (ctest --output-junit). */
export function countCtest(xmlText, exitCode) {
  const notes = []
  if (!xmlText || !/<testsuite\b/.test(xmlText)) {
    return { passed: 0, failed: 1, skipped: 0, notes: ['no readable report'] }
  }
  let passed = 0
  let failed = 0
  let skipped = 0
  const cases = xmlText.match(/<testcase\b[\s\S]*?(?:\/>|<\/testcase>)/g) ?? []
  for (const c of cases) {
    const status = /\bstatus="([^"]*)"/.exec(c)?.[1] ?? ''
    if (status === 'fail' || /<failure\b|<error\b/.test(c)) failed++
    else if (status === 'run' && !/<skipped\b/.test(c)) passed++
    else skipped++
  }
  if (failed === 0 && exitCode !== 0) {
    failed = 1
    notes.push(`ctest exited with status ${exitCode}`)
  }
  if (passed + failed === 0) {
    failed = 1
    notes.push('no test ran')
  }
  return { passed, failed, skipped, notes }
}

function main(argv) {
  const [kind, file, code] = argv
  let text = ''
  try {
    text = readFileSync(file, 'utf8')
  } catch {
    /* a missing report is judged below */
  }
  const exitCode = Number.parseInt(code ?? '0', 10)
  const r = kind === 'ctest' ? countCtest(text, exitCode) : countVitest(text, exitCode)
  for (const n of r.notes) process.stderr.write(`  ! ${n}\n`)
  process.stdout.write(`${r.passed} ${r.failed} ${r.skipped}\n`)
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) main(process.argv.slice(2))
