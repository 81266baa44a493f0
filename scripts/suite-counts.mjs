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

/**
 * One line per failed test of a report, so the end of a long run says which tests broke
 * without its whole log: "<suite>: <file> > <test>: <first line of the error>".
 */
export function failedTests(suite, kind, text) {
  const out = []
  const clip = (s) => (s.length > 160 ? `${s.slice(0, 157)}...` : s)
  const firstLine = (s) => clip(String(s ?? '').replace(/\x1b\[[0-9;]*m/g, '').trim().split('\n')[0] ?? '')
  if (kind === 'ctest') {
    for (const c of text.match(/<testcase\b[\s\S]*?(?:\/>|<\/testcase>)/g) ?? []) {
      const status = /\bstatus="([^"]*)"/.exec(c)?.[1] ?? ''
      if (status === 'fail' || /<failure\b|<error\b/.test(c)) {
        out.push(`${suite}: ${/\bname="([^"]*)"/.exec(c)?.[1] ?? '?'}`)
      }
    }
    return out
  }
  // A timeout's first line does not say what it waited for: add the awaited locator and the
  // test file's own line from the stack, so a CI log's tail is enough to find it.
  const where = (msg) => {
    const plain = String(msg ?? '').replace(/\x1b\[[0-9;]*m/g, '')
    const bits = []
    const waiting = /^\s*-\s*waiting for (.+)$/m.exec(plain)?.[1]
    if (waiting) bits.push(`waiting for ${clip(waiting.trim())}`)
    for (const m of plain.matchAll(/([^\s(]*?)((?:e2e|web|scripts)\/[\w./-]+\.(?:[cm]?[jt]s|vue)):(\d+)/g)) {
      if (m[0].includes('node_modules')) continue
      bits.push(`at ${m[2]}:${m[3]}`)
      break
    }
    return bits.length ? ` (${bits.join(', ')})` : ''
  }
  let report
  try {
    report = JSON.parse(text)
  } catch {
    return out
  }
  for (const file of report.testResults ?? []) {
    const name = String(file.name ?? '').replace(/^.*?\/(?=(?:e2e|web|scripts)\/)/, '')
    let any = false
    for (const t of file.assertionResults ?? []) {
      if (t.status !== 'failed') continue
      any = true
      out.push(`${suite}: ${name} > ${t.fullName ?? t.title}: ${firstLine(t.failureMessages?.[0])}${where(t.failureMessages?.[0])}`)
    }
    if (!any && file.status === 'failed') out.push(`${suite}: ${name}: ${firstLine(file.message)}`)
  }
  return out
}

function main(argv) {
  if (argv[0] === 'failures') {
    // failures <suite>:<kind>:<report> ...
    const lines = []
    for (const spec of argv.slice(1)) {
      const [suite, kind, ...rest] = spec.split(':')
      let text = ''
      try {
        text = readFileSync(rest.join(':'), 'utf8')
      } catch {
        continue
      }
      lines.push(...failedTests(suite, kind, text))
    }
    if (lines.length) {
      process.stdout.write(`failed tests (${lines.length}):\n`)
      for (const l of lines.slice(0, 20)) process.stdout.write(`  - ${l}\n`)
      if (lines.length > 20) process.stdout.write(`  ... and ${lines.length - 20} more\n`)
    }
    return
  }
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
