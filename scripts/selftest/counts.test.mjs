// The suite counter must never let a broken run look green.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import { mkdtempSync, readFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { countCtest, countVitest, failedTests } from '../suite-counts.mjs'

const here = fileURLToPath(new URL('.', import.meta.url))

function runFixture(name) {
  const out = join(mkdtempSync(join(tmpdir(), 'counts-')), 'report.json')
  const r = spawnSync(
    'npx',
    ['vitest', 'run', '-c', join(here, 'vitest.config.mjs'), '--reporter=json', `--outputFile.json=${out}`],
    { env: { ...process.env, VELNOR_FIXTURE: name }, encoding: 'utf8' },
  )
  let text = ''
  try {
    text = readFileSync(out, 'utf8')
  } catch {
    /* judged by the counter */
  }
  return countVitest(text, r.status ?? 1)
}

test('a file that throws in beforeAll turns the sum red and its tests are not passed', () => {
  const r = runFixture('setup-fails')
  assert.equal(r.passed, 1)
  assert.ok(r.failed >= 1, `failed=${r.failed}`)
})

test('an unhandled error after the tests fails the suite', () => {
  const r = runFixture('unhandled')
  assert.ok(r.failed >= 1, `failed=${r.failed}`)
})

test('a clean run counts passes and keeps skips apart', () => {
  assert.deepEqual(runFixture('clean'), { passed: 1, failed: 0, skipped: 1, notes: [] })
})

test('vitest reports that are missing, empty or contradicted by the exit status fail', () => {
  const ok = JSON.stringify({ success: true, testResults: [{ status: 'passed', assertionResults: [{ status: 'passed' }] }] })
  const none = JSON.stringify({ success: true, testResults: [] })
  const cases = [
    ['missing report', '', 0, 1],
    ['garbage', '{', 0, 1],
    ['no test ran', none, 0, 1],
    ['non-zero exit', ok, 1, 1],
    ['clean', ok, 0, 0],
  ]
  for (const [label, text, code, failed] of cases) {
    assert.equal(countVitest(text, code).failed, failed, label)
  }
})

test('ctest: skipped and disabled tests are apart, no tests found fails', () => {
  const suite = (cases) => `<testsuite name="x" tests="0">${cases}</testsuite>`
  const run = '<testcase name="a" status="run"><system-out></system-out></testcase>'
  const fail = '<testcase name="b" status="fail"><failure message=""/></testcase>'
  const skip = '<testcase name="c" status="notrun"><skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/></testcase>'
  const disabled = '<testcase name="d" status="disabled"><system-out>Disabled</system-out></testcase>'
  const cases = [
    ['mixed', suite(run + fail + skip + disabled), 8, { passed: 1, failed: 1, skipped: 2 }],
    ['only skipped', suite(skip + disabled), 0, { passed: 0, failed: 1, skipped: 2 }],
    ['no tests were found', '<testsuite name="(empty)" tests="0"/>', 0, { passed: 0, failed: 1, skipped: 0 }],
    ['missing report', '', 0, { passed: 0, failed: 1, skipped: 0 }],
    ['passing run but ctest failed', suite(run), 8, { passed: 1, failed: 1, skipped: 0 }],
    ['clean', suite(run + run), 0, { passed: 2, failed: 0, skipped: 0 }],
  ]
  for (const [label, xml, code, want] of cases) {
    const { passed, failed, skipped } = countCtest(xml, code)
    assert.deepEqual({ passed, failed, skipped }, want, label)
  }
})

test('failed tests are named, from a real vitest report and from ctest', () => {
  const out = join(mkdtempSync(join(tmpdir(), 'counts-')), 'report.json')
  spawnSync('npx', ['vitest', 'run', '-c', join(here, 'vitest.config.mjs'), '--reporter=json', `--outputFile.json=${out}`], {
    env: { ...process.env, VELNOR_FIXTURE: 'setup-fails' },
    encoding: 'utf8',
  })
  const lines = failedTests('web', 'vitest', readFileSync(out, 'utf8'))
  assert.ok(lines.length >= 1, 'the failing fixture is named')
  assert.ok(lines.every((l) => l.startsWith('web: ') && l.includes('setup-fails')), lines.join('\n'))

  // The line of the test file that failed comes along, to find a bare timeout from a CI log's tail.
  spawnSync('npx', ['vitest', 'run', '-c', join(here, 'vitest.config.mjs'), '--reporter=json', `--outputFile.json=${out}`], {
    env: { ...process.env, VELNOR_FIXTURE: 'test-fails' },
    encoding: 'utf8',
  })
  const [failed, ...more] = failedTests('e2e', 'vitest', readFileSync(out, 'utf8'))
  assert.equal(more.length, 0)
  assert.match(failed, /^e2e: scripts\/selftest\/fixtures\/test-fails\/a\.fixture\.mjs > waits for a row: AssertionError: .* \(at scripts\/selftest\/fixtures\/test-fails\/a\.fixture\.mjs:5\)$/)

  const xml = '<testsuite><testcase name="ok" status="run"/><testcase name="Tray.Shows" status="fail"><failure message=""/></testcase></testsuite>'
  assert.deepEqual(failedTests('native', 'ctest', xml), ['native: Tray.Shows'])
  assert.deepEqual(failedTests('web', 'vitest', '{'), [])
})
