// One session's worth of secrets goes through the console; none may leave through any outgoing form.
import { describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { mount } from '@vue/test-utils'
import { clearCapturedLogs, getCapturedLogs, startConsoleCapture } from '@/core/consoleCapture'
import { copyWithToast, exportLogFile, runNetworkTest, shareReport, uploadReport } from './actions'
import { buildDebugReport, buildTextReport, debugReportJson, environmentJson, logText, type ReportInput } from './report'
import { useSocketDebug, type DebugSocket } from './useSocketDebug'

const ACCESS = 'eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiI3Iiwic2lkIjoiczEifQ.k3yS1gnatur3-Value_x'
const REFRESH = 'rf_9f8e7d6c5b4a39281706f5e4d3c2b1a0'
const TICKET = 'a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718'
const PASSWORD = 'Hunter2 with spaces!'
const NEW_PASSWORD = 'n3w-Pa55'
const BASIC = 'dXNlcjpwYXNzd29yZA=='
const SECRETS = [ACCESS, REFRESH, TICKET, PASSWORD, NEW_PASSWORD, BASIC, 'Hunter2', 'k3yS1gnatur3']

function logSession(): void {
  // Silenced first, so capture wraps the silent functions.
  for (const l of ['log', 'warn', 'error'] as const) vi.spyOn(console, l).mockImplementation(() => {})
  startConsoleCapture()
  clearCapturedLogs()
  console.log('[auth] POST /auth/login', { username: 'alice', password: PASSWORD })
  console.log('[auth] change', JSON.stringify({ oldPassword: PASSWORD, newPassword: NEW_PASSWORD, pwd: PASSWORD }))
  console.log('[ws] ticket reply', { data: { ticket: TICKET, expiresIn: 60 } })
  console.log(`[ws] connecting wss://svc/ws?ticket=${TICKET}`)
  console.warn('[auth] refresh reply', { code: 200, data: { accessToken: ACCESS, refresh_token: REFRESH, expiresIn: 900 } })
  console.error('[http] 401 with headers', { Authorization: `Bearer ${ACCESS}`, 'X-Other': 'ok' })
  console.error(`Authorization: Basic ${BASIC}`)
  console.log('token is', ACCESS)
}

function input(): ReportInput {
  return {
    brand: 'Orvane',
    env: { client: '网页版', platform: 'linux', arch: '-', osVersion: 'Linux', appVersion: 'v1.1.6', plugins: [], apiUrl: '/api/v1', wsUrl: 'ws://h/ws', debug: null },
    permissions: [],
    network: { isOnline: true, connectionType: 'wifi', quality: 'good' },
    ws: { connected: true, reconnectAttempts: 0 },
    logs: getCapturedLogs(),
    userAgent: 'UA',
    screen: { w: 1, h: 1, dpr: 1 },
    now: 0,
    user: { id: '7', username: 'alice' },
  }
}

function expectClean(form: string, text: string): void {
  for (const s of SECRETS) expect(text, `${form} leaks ${s}`).not.toContain(s)
}

describe('secrets in the captured log', () => {
  it('reach no outgoing form', async () => {
    logSession()
    const logs = getCapturedLogs()
    expect(logs).toHaveLength(8)
    for (const e of logs) expectClean('the ring', e.text)
    // The lines are still useful: what happened stays readable.
    expect(logs[2].text).toContain('"expiresIn":60')
    expect(logs[5].text).toContain('Bearer [redacted]')

    const out: Record<string, string> = {}
    out.text = buildTextReport(input())
    out.json = debugReportJson(buildDebugReport(input()))
    out.env = environmentJson(input().env, input().network, input().ws)
    out.log = logText(getCapturedLogs())

    const sent: string[] = []
    const clipboard = { bridge: null, writeText: async (t: string) => void sent.push(t) }
    await shareReport(out.text, 't', { ...clipboard, share: async (d) => void sent.push(d.text) }, () => {})
    await copyWithToast(out.env, clipboard, () => {})
    await copyWithToast(out.log, clipboard, () => {})
    await uploadReport('http://svc/api/v1/debug-report', out.json, debugReportJson(buildDebugReport(input()), true), {
      ...clipboard,
      inShell: false,
      fetch: async (_u, init) => {
        sent.push(String(init.body))
        throw new TypeError('Failed to fetch')
      },
    }, () => {})
    await exportLogFile(out.log, 1, { bridge: null, download: (_n, text) => void sent.push(text) }, () => {})
    // The service echoing a secret back shows redacted in the network test.
    const test = await runNetworkTest('u', async () => new Response(JSON.stringify({ accessToken: ACCESS, ticket: TICKET })), () => 0, () => {})
    sent.push(test.body)

    // The debug page's own log lines.
    const socket: DebugSocket = {
      on: () => {}, off: () => {}, connect: async () => Promise.reject(new Error(`ticket=${TICKET} refused`)), disconnect: async () => {},
      sendMessage: () => {}, getConnectionStatus: () => ({ connected: false, reconnecting: false, reconnectAttempts: 0 }), pongCount: 0, lastPongAt: 0,
    }
    let page!: ReturnType<typeof useSocketDebug>
    const toasts: string[] = []
    mount(defineComponent({ setup() { page = useSocketDebug({ client: socket, hasToken: () => true, t: (k) => k, toast: { success: () => {}, info: () => {}, error: (t: string) => toasts.push(t) } }); return () => h('div') } }))
    await page.connect()
    page.log('frame', `Bearer ${ACCESS}`)
    sent.push(...page.lines.value.map((l) => l.text), ...toasts)

    expect(sent.length).toBeGreaterThanOrEqual(9)
    for (const [form, text] of Object.entries(out)) expectClean(form, text)
    sent.forEach((text, i) => expectClean(`sent #${i}`, text))
    expect(JSON.parse(out.json).logs).toHaveLength(8)
  })
})
