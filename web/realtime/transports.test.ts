import { describe, expect, it, vi } from 'vitest'
import { shellTransport } from './transports'
import type { ShellBridge } from '@/platform/host'

/** A bridge that behaves like the shell's: events arrive as {event, id, payload}; listen answers an unlisten function. */
function fakeShell() {
  const listeners = new Map<number, { event: string; handler: (e: unknown) => void }>()
  let nextId = 1
  const invoke = vi.fn(async (cmd: string, _args?: Record<string, unknown>) => {
    if (cmd === 'plugin:websocket|connect') return { id: 7 }
    return null
  })
  const bridge: ShellBridge = {
    invoke: invoke as ShellBridge['invoke'],
    listen: (event: string, handler: (e: unknown) => void) => {
      const id = nextId++
      listeners.set(id, { event, handler })
      return Promise.resolve(() => {
        listeners.delete(id)
        return Promise.resolve()
      })
    },
  }
  const emit = (payload: unknown) => {
    for (const [id, l] of listeners) l.handler({ event: l.event, id, payload })
  }
  return { bridge, invoke, emit, listeners }
}

describe('shell transport', () => {
  it('listens before connecting, unwraps event payloads and stops listening after the close', async () => {
    const shell = fakeShell()
    const got: unknown[] = []
    const closes: number[] = []
    const t = await shellTransport(shell.bridge)('ws://svc/ws?ticket=x', {
      onOpen: () => {},
      onData: (d) => got.push(d),
      onClose: (c) => closes.push(c),
      onError: () => {},
    })
    const connectArgs = shell.invoke.mock.calls.find(([c]) => c === 'plugin:websocket|connect')![1] as { event: string }
    expect([...shell.listeners.values()].map((l) => l.event)).toEqual([connectArgs.event])

    shell.emit({ type: 'Text', data: '{"type":"connected"}' })
    shell.emit({ type: 'Binary', data: [123, 125] })
    shell.emit({ type: 'Close', data: { code: 4001, reason: '' } })
    shell.emit({ type: 'Text', data: 'after close' })
    expect(got).toEqual(['{"type":"connected"}', [123, 125]])
    expect(closes).toEqual([4001])
    await Promise.resolve()
    expect(shell.listeners.size).toBe(0)
    expect(t.isOpen()).toBe(false)
  })

  it('sends text frames and closes with 1000 by the plug-in', async () => {
    const shell = fakeShell()
    const t = await shellTransport(shell.bridge)('ws://svc/ws', { onOpen() {}, onData() {}, onClose() {}, onError() {} })
    await t.send('{"type":"ping"}')
    await t.close()
    const sends = shell.invoke.mock.calls.filter(([c]) => c === 'plugin:websocket|send').map(([, a]) => a)
    expect(sends).toEqual([
      { id: 7, message: { type: 'Text', data: '{"type":"ping"}' } },
      { id: 7, message: { type: 'Close', data: { code: 1000, reason: 'Disconnected by client' } } },
    ])
  })
  it('hands frames to the quiet call when the shell has one, and refuses them once closed', async () => {
    const shell = fakeShell()
    const quiet = vi.fn()
    const t = await shellTransport({ ...shell.bridge, invokeQuiet: quiet })('ws://svc/ws', { onOpen() {}, onData() {}, onClose() {}, onError() {} })
    await t.send('{"type":"message.delivered"}')
    expect(quiet).toHaveBeenCalledWith('plugin:websocket|send', { id: 7, message: { type: 'Text', data: '{"type":"message.delivered"}' } })
    expect(shell.invoke.mock.calls.some(([c]) => c === 'plugin:websocket|send')).toBe(false)
    shell.emit({ type: 'Close', data: { code: 1006, reason: '' } })
    await expect(t.send('late')).rejects.toThrow('socket not open')
    expect(quiet).toHaveBeenCalledTimes(1)
  })
})
