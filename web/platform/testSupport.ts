// Test doubles for the two host bridges: a fake desktop shell (the injected call bridge with its
// event listeners, answering like the real one) and a fake mobile host (the native bridge's far
// end). Used by the platform and desktop-client tests only.
import { resetShellProbeForTests, type ShellBridge } from './host'
import { CONSOLE_PREFIX, NativeBridge, type NativeBridgeMessage, type NativePlatform } from './nativeBridge'

export type ShellHandler = (args: Record<string, unknown>) => unknown

export interface FakeShell {
  bridge: ShellBridge
  calls: { cmd: string; args: Record<string, unknown> }[]
  /** Answers `cmd` with `fn` (a value, a promise, or a throw for a refusal). */
  handle(cmd: string, fn: ShellHandler): void
  /** Pushes an event to the page the way the shell does. */
  emit(event: string, payload: unknown): void
  listenerCount(event: string): number
  callsOf(cmd: string): Record<string, unknown>[]
  uninstall(): void
}

export function installFakeShell(handlers: Record<string, ShellHandler> = {}): FakeShell {
  const table = new Map(Object.entries(handlers))
  const listeners = new Map<number, { event: string; handler: (m: unknown) => void }>()
  const calls: FakeShell['calls'] = []
  let nextId = 1
  const bridge: ShellBridge = {
    async invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
      calls.push({ cmd, args })
      const fn = table.get(cmd)
      if (!fn) throw `command ${cmd} not found`
      return (await fn(args)) as T
    },
    listen(event: string, handler: (m: unknown) => void) {
      const id = nextId++
      listeners.set(id, { event, handler })
      calls.push({ cmd: 'plugin:event|listen', args: { event, handler: id } })
      return Promise.resolve(async () => {
        listeners.delete(id)
      })
    },
  }
  window.__VELNOR_SHELL__ = bridge
  resetShellProbeForTests()
  return {
    bridge,
    calls,
    handle: (cmd, fn) => void table.set(cmd, fn),
    emit(event, payload) {
      for (const [id, l] of [...listeners]) if (l.event === event) l.handler({ event, id, payload })
    },
    listenerCount: (event) => [...listeners.values()].filter((l) => l.event === event).length,
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    uninstall() {
      delete window.__VELNOR_SHELL__
      resetShellProbeForTests()
    },
  }
}

export function setUserAgent(ua: string): () => void {
  const desc = Object.getOwnPropertyDescriptor(window.navigator, 'userAgent')
  Object.defineProperty(window.navigator, 'userAgent', { value: ua, configurable: true })
  return () => {
    if (desc) Object.defineProperty(window.navigator, 'userAgent', desc)
    else delete (window.navigator as unknown as Record<string, unknown>).userAgent
  }
}

export const AGENTS = {
  android: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Mobile Safari/537.36',
  iphone: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 Mobile/15E148 Safari/604.1',
  ipad: 'Mozilla/5.0 (iPad; CPU OS 16_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148',
  mac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15',
  windows: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Safari/537.36',
  linux: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15',
} as const

/**
 * The far end of the native bridge: records what the page sends (console lines on Android, the
 * script-message handler on iOS) and answers through the page's receiver.
 */
export interface FakeNativeHost {
  sent: NativeBridgeMessage[]
  bridge: NativeBridge
  /** Answers the last request of `type` (or the given message) through the receiver. */
  reply(type: string, payload?: unknown): void
  deliver(message: unknown): void
  restore(): void
}

export function installFakeNativeHost(platform: NativePlatform): FakeNativeHost {
  const sent: NativeBridgeMessage[] = []
  const info = console.info
  console.info = () => {}
  const bridge = new NativeBridge(platform)
  console.info = info
  const log = console.log
  const consoleSpy = (...args: unknown[]) => {
    const first = args[0]
    if (typeof first === 'string' && first.startsWith(CONSOLE_PREFIX)) sent.push(JSON.parse(first.slice(CONSOLE_PREFIX.length)))
  }
  console.log = consoleSpy
  const w = window as unknown as { webkit?: unknown }
  const hadWebkit = 'webkit' in w
  const oldWebkit = w.webkit
  if (platform === 'ios') {
    w.webkit = { messageHandlers: { nativeBridge: { postMessage: (m: NativeBridgeMessage) => sent.push(JSON.parse(JSON.stringify(m))) } } }
  }
  const previous = window.__NATIVE_BRIDGE_RECEIVE__
  window.__NATIVE_BRIDGE_RECEIVE__ = bridge.receive
  return {
    sent,
    bridge,
    reply(type, payload) {
      const req = [...sent].reverse().find((m) => m.type === type && m.requestId)
      if (!req) throw new Error(`no request of type ${type}`)
      window.__NATIVE_BRIDGE_RECEIVE__?.({ type, requestId: req.requestId, payload })
    },
    deliver: (message) => window.__NATIVE_BRIDGE_RECEIVE__?.(message),
    restore() {
      console.log = log
      if (hadWebkit) w.webkit = oldWebkit
      else delete w.webkit
      window.__NATIVE_BRIDGE_RECEIVE__ = previous
    },
  }
}
