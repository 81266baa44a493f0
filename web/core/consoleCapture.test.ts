import { describe, it, expect, beforeEach, vi } from 'vitest'
import { appendCapturedLog, clearCapturedLogs, formatLogArgs, getCapturedLogs, MAX_CAPTURED_LOGS, redactSecrets, subscribeCapturedLogs } from './consoleCapture'

describe('console capture', () => {
  beforeEach(() => clearCapturedLogs())

  it('keeps the newest 500 entries in order', () => {
    for (let i = 1; i <= MAX_CAPTURED_LOGS + 1; i++) appendCapturedLog('log', [`line ${i}`])
    const logs = getCapturedLogs()
    expect(logs).toHaveLength(500)
    expect(logs[0].text).toBe('line 2')
    expect(logs[499].text).toBe('line 501')
  })

  it('turns arguments into text: null, undefined, JSON, cycles, errors', () => {
    const cyclic: Record<string, unknown> = { a: 1 }
    cyclic.self = cyclic
    expect(formatLogArgs([null, undefined, { a: 1 }, 3, 'x'])).toBe('null undefined {"a":1} 3 x')
    expect(formatLogArgs([cyclic])).toBe('[object Object]')
    const err = new TypeError('bad thing')
    const text = formatLogArgs(['failed:', err])
    expect(text).toContain('TypeError: bad thing')
    expect(text).toContain('consoleCapture.test.ts')
    expect(text).not.toContain('{}')
  })

  it.each([
    ['Authorization: Bearer eyJhbGciOi.abc-def_1', 'Authorization: Bearer [redacted]'],
    ['wss://h/ws?ticket=t0k3n&x=1', 'wss://h/ws?ticket=[redacted]&x=1'],
    ['{"access_token":"aaa","refresh_token":"bbb","n":1}', '{"access_token":"[redacted]","refresh_token":"[redacted]","n":1}'],
    ['refreshToken=xyz; next', 'refreshToken=[redacted]; next'],
    ['nothing secret here', 'nothing secret here'],
    ['{"username":"a","password":"p w\\"x"}', '{"username":"a","password":"[redacted]"}'],
    ["{ oldPassword: 'a', newPassword: 'b', pwd: 'c' }", "{ oldPassword: '[redacted]', newPassword: '[redacted]', pwd: '[redacted]' }"],
    ['{"data":{"ticket":"abc123","expiresIn":60}}', '{"data":{"ticket":"[redacted]","expiresIn":60}}'],
    ['{"PushToken":"p","csrf_TOKEN":"q","tokens":3,"tokenType":"x"}', '{"PushToken":"[redacted]","csrf_TOKEN":"[redacted]","tokens":3,"tokenType":"x"}'],
    ['Authorization: Basic dXNlcjpwYXNz', 'Authorization: Basic [redacted]'],
    ['{"authorization":"Digest abc, realm=x"}', '{"authorization":"Digest [redacted]"}'],
    ['authorization=opaque-value', 'authorization=[redacted]'],
    ['jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI3In0.c2ln-_x done', 'jwt [redacted] done'],
    // A JSON body logged as a string and then put into JSON once more.
    ['{"msg":"{\\"password\\":\\"a b\\",\\"n\\":1}"}', '{"msg":"{\\"password\\":\\"[redacted]\\",\\"n\\":1}"}'],
    ['{\n  "refreshToken": "r"\n}', '{\n  "refreshToken": "[redacted]"\n}'],
  ])('redacts %j', (input, expected) => {
    expect(redactSecrets(input)).toBe(expected)
    // Outgoing forms redact again: a second pass changes nothing.
    expect(redactSecrets(expected)).toBe(expected)
  })

  it('redacts secrets inside logged objects and strings as they are captured, and notifies listeners', () => {
    const listener = vi.fn()
    const stop = subscribeCapturedLogs(listener)
    appendCapturedLog('warn', ['token', { accessToken: 'secret-a' }, 'Bearer secret-b'])
    const [entry] = getCapturedLogs()
    expect(entry.text).not.toContain('secret-a')
    expect(entry.text).not.toContain('secret-b')
    expect(entry.args[2]).toBe('Bearer [redacted]')
    expect(listener).toHaveBeenCalledTimes(1)
    clearCapturedLogs()
    expect(listener).toHaveBeenCalledTimes(2)
    stop()
  })
})
