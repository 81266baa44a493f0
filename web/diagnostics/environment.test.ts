import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ShellBridge } from '@/platform/host'
import { CLIENT_DESKTOP, CLIENT_MOBILE, CLIENT_WEB, PLUGIN_NAMES, detectEnvironment, probePlugins, type EnvironmentSources } from './environment'

type Answer = 'ok' | 'missing' | 'refused' | 'never' | number
/** A bridge whose answer per plug-in is fixed; records every command it was given. */
function fakeBridge(answers: Partial<Record<string, Answer>>, fallback: Answer = 'missing') {
  const calls: string[] = []
  const bridge = {
    invoke: (cmd: string): Promise<unknown> => {
      calls.push(cmd)
      const name = /^plugin:([^|]+)\|/.exec(cmd)![1]
      const a = answers[name] ?? fallback
      if (a === 'never') return new Promise(() => {})
      if (typeof a === 'number') return new Promise((r) => setTimeout(() => r('late'), a))
      if (a === 'ok') return Promise.resolve('linux')
      if (a === 'refused') return Promise.reject(new Error(`${name}.__probe__ not allowed: window main`))
      return Promise.reject(new Error(`plugin ${name} not found`))
    },
  } as unknown as ShellBridge
  return { bridge, calls }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('plug-in probe', () => {
  it('counts any answer but "plugin … not found" as found, in probing order', async () => {
    const { bridge, calls } = fakeBridge({ os: 'ok', http: 'refused', fs: 'refused', notification: 'refused' })
    const found = probePlugins(bridge)
    await vi.runAllTimersAsync()
    expect(await found).toEqual(['os', 'http', 'fs', 'notification'])
    expect(calls.map((c) => c.split('|')[0].slice(7))).toEqual([...PLUGIN_NAMES])
    // Only the OS query reaches a real operation; the others ask for one no plug-in has.
    expect(calls[0]).toBe('plugin:os|platform')
    expect(calls.slice(1).every((c) => c.endsWith('|__probe__'))).toBe(true)
  })

  it('a plug-in that does not answer within 2 s counts as missing and the probe goes on', async () => {
    const { bridge } = fakeBridge({ os: 'never', http: 1999, websocket: 2001, shell: 'ok' })
    const found = probePlugins(bridge, 2000, 60_000)
    await vi.advanceTimersByTimeAsync(2000)
    await vi.advanceTimersByTimeAsync(60_000)
    expect(await found).toEqual(['http', 'shell'])
  })

  it('stops at 8 s with what it found', async () => {
    const { bridge, calls } = fakeBridge({ os: 'ok', http: 'ok' }, 'never')
    let result: string[] | null = null
    void probePlugins(bridge).then((r) => (result = r))
    await vi.advanceTimersByTimeAsync(7999)
    expect(result).toBeNull()
    await vi.advanceTimersByTimeAsync(1)
    expect(result).toEqual(['os', 'http'])
    // os, http, then websocket/shell/clipboard/opener for 2 s each would pass 8 s: no further calls.
    const count = calls.length
    await vi.advanceTimersByTimeAsync(30_000)
    expect(calls.length).toBe(count)
  })

  it('without a bridge, or with one that throws, nothing is found', async () => {
    expect(await probePlugins(null)).toEqual([])
    const throwing = { invoke: () => { throw new Error('bridge gone') } } as unknown as ShellBridge
    const found = probePlugins(throwing)
    await vi.runAllTimersAsync()
    expect(await found).toEqual([])
  })
})

function sources(over: Partial<EnvironmentSources> = {}): EnvironmentSources {
  return {
    location: { hostname: '127.0.0.1', protocol: 'http:' },
    userAgent: 'Mozilla/5.0 (X11; Linux x86_64) Chrome/120',
    bridge: null,
    hasShellGlobal: false,
    isDesktopShell: () => false,
    isMobileShell: () => false,
    apiBase: () => 'http://127.0.0.1:4100/api/v1',
    socketAddress: () => 'ws://127.0.0.1:4100/ws',
    deviceInfo: async () => ({ platform: 'linux', arch: 'unknown', osDisplay: 'Linux' }),
    probe: async () => [],
    ...over,
  }
}

describe('environment detection', () => {
  it('a browser: the web client, device facts from the user agent, "-" for what is unknown', async () => {
    vi.useRealTimers()
    const env = await detectEnvironment(sources())
    expect(env).toEqual({
      client: CLIENT_WEB,
      platform: 'linux',
      arch: '-',
      osVersion: 'Linux',
      appVersion: 'v1.1.6',
      plugins: [],
      apiUrl: 'http://127.0.0.1:4100/api/v1',
      wsUrl: 'ws://127.0.0.1:4100/ws',
      debug: { hostname: '127.0.0.1', protocol: 'http:', hasShellBridge: false, hasShellGlobal: false },
    })
  })

  it.each([
    ['the desktop shell', { isDesktopShell: (): boolean => true }, CLIENT_DESKTOP],
    ['a mobile shell', { isDesktopShell: (): boolean => true, isMobileShell: (): boolean => true }, CLIENT_MOBILE],
    ['a page not taken for a shell whose plug-ins answer', { probe: async () => ['os'] }, CLIENT_DESKTOP],
    ['the same on an Android agent', { probe: async () => ['os'], userAgent: 'Mozilla/5.0 (Linux; Android 14)' }, CLIENT_MOBILE],
    ['a failing device query and probe', { deviceInfo: async () => Promise.reject(new Error('x')), probe: async () => Promise.reject(new Error('y')) }, CLIENT_WEB],
  ])('%s', async (_name, over, client) => {
    vi.useRealTimers()
    const env = await detectEnvironment(sources(over as Partial<EnvironmentSources>))
    expect(env.client).toBe(client)
  })

  it('addresses are derived again once plug-ins showed a shell', async () => {
    vi.useRealTimers()
    let calls = 0
    const env = await detectEnvironment(sources({ probe: async () => ['http'], socketAddress: () => `ws://svc/ws#${++calls}` }))
    expect(env.wsUrl).toBe('ws://svc/ws#2')
  })
})
